#include "restrict/wipe.h"

#include <sodium.h>

namespace korrin {

void wipe(QString& text)
{
    // Only a text that owns its buffer alone is wiped in place; detaching a
    // shared one would wipe a fresh copy and leave the original.
    if (!text.isEmpty() && !text.isDetached()) {
        text.clear();
        return;
    }
    if (!text.isEmpty())
        sodium_memzero(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

} // namespace korrin
