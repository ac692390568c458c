#include "tariff.h"

#include "textrules.h"

namespace korrin {

qint64 tariffLimit(const QString& t)
{
    QString hour;
    if (t.size() >= 3 && t[2] == u':')
        hour = t.left(2);
    if (t.size() >= 2 && t[1] == u':')
        hour = t.left(1);
    const QString minute = t.right(2);
    return timeValue(roundInt16(leadingNumber(hour)), roundInt16(leadingNumber(minute)), 0);
}

} // namespace korrin
