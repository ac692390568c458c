#pragma once
#include <QString>

namespace korrin {

// Overwrites a typed password's characters before the text is dropped. Best
// effort: copies that Qt made on the way here are beyond reach.
void wipe(QString& text);

} // namespace korrin
