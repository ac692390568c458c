#pragma once
#include <QString>
#include <QtGlobal>

namespace korrin {

// A tariff limit from an "18:00"-style text, in seconds after midnight: the
// hour is what stands before a colon at the second or third place, the minute
// the last two characters; each is read by the leading-number rule.
// OverflowError (textrules.h) when a part does not fit 16 bits.
qint64 tariffLimit(const QString& text);

} // namespace korrin
