// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The read-back of the user's time text: any text gives -1 or a time of day,
// and the text made for a time reads back as that time, also behind a date.
#include "platform/textrules.h"

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace {
struct Format {
    const char* text;
    bool seconds;
};
const Format kFormats[] = {
    {"%H:%M:%S", true}, {"%I:%M:%S %p", true}, {"%l:%M:%S %p", true}, {"%H.%M.%S", true},
    {"%k:%M:%S", true}, {"%r", true}, {"%T", true}, {"%H:%M", false}, {"%I:%M %p", false},
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const Format format = in.PickValueInArray(kFormats);
    const qint64 t = in.ConsumeIntegralInRange<qint64>(-200000, 200000);
    const std::string prefix = in.ConsumeRandomLengthString(40);
    const std::string rest = in.ConsumeRemainingBytesAsString();

    const qint64 any = korrin::readUserTime(QString::fromUtf8(rest.data(), qsizetype(rest.size())));
    if (any != -1 && (any < 0 || any >= korrin::kSecondsPerDay))
        std::abort();

    korrin::setUserTimeFormatForTesting(QString::fromLatin1(format.text));
    const QString shown = korrin::userTimeText(t);
    qint64 expected = korrin::timeOfDay(t);
    if (!format.seconds)
        expected -= expected % 60;
    if (korrin::readUserTime(shown) != expected)
        std::abort();

    // A date in front: digits and date separators, ended by a blank.
    QString date;
    for (char c : prefix)
        date += QLatin1Char("0123456789/-,"[static_cast<unsigned char>(c) % 13]);
    if (korrin::readUserTime(date + u' ' + shown) != expected)
        std::abort();
    korrin::setUserTimeFormatForTesting(QString());
    return 0;
}
