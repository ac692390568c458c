// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <cmath>

#include "platform/textrules.h"

using namespace korrin;

// Leading blanks are skipped, and a sign counts only when it touches the number, so "- 7" gives 0.
// Reading stops at a second point or any other character: "1.2.3" gives 1.2 and "1e3" gives 1,
// since there is no exponent. Text with no leading number gives 0.
TEST(TextRules, LeadingNumber)
{
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"18:00", 18},   {"8:00", 8},     {"-", 0},       {"", 0},        {" 1", 1},
        {"  -3.5x", -3.5}, {"0.5", 0.5}, {".5", 0.5},    {"1.2.3", 1.2}, {"abc", 0},
        {"+7", 7},       {"- 7", 0},      {"12 34", 12},  {" 0", 0},      {"1e3", 1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(leadingNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}

// Halves round to the even neighbour: 2.5 gives 2 and -1.5 gives -2. The range is checked after
// rounding, so 32767.5 rounds to 32768 and throws, and -32768.6 rounds to -32769 and throws. NaN
// throws as well.
TEST(TextRules, RoundInt16HalvesToEvenAndRefusesOutOfRange)
{
    const struct {
        double in;
        int out;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {32767.4, 32767}, {-32768.4, -32768}, {2.4999, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(roundInt16(c.in), c.out) << c.in;
    for (double bad : {32767.5, 40000.0, -32768.6, std::nan("")})
        EXPECT_THROW(roundInt16(bad), OverflowError) << bad;
}

// The blank-led form puts a space where a minus would go, so signs line up. Negative zero prints
// as 0 with the space.
TEST(TextRules, DecimalTexts)
{
    const struct {
        double v;
        const char* plain;
        const char* blankLed;
    } cases[] = {
        {3, "3", " 3"}, {15, "15", " 15"}, {0, "0", " 0"}, {-2, "-2", "-2"}, {0.5, "0.5", " 0.5"},
        {70, "70", " 70"}, {123456789012345.0, "123456789012345", " 123456789012345"},
        {-0.0, "0", " 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decimalText(c.v), QString::fromUtf8(c.plain));
        EXPECT_EQ(blankDecimalText(c.v), QString::fromUtf8(c.blankLed));
    }
    // At most 15 significant digits.
    EXPECT_EQ(decimalText(1.0 / 3.0), QStringLiteral("0.333333333333333"));
}

// Seconds carry and borrow across fields: 1 h, -53 min, -40 s is 3600 - 3180 - 40 = 380 s, which
// is 6:20. A 2.5 s value becomes 2. A total past the 16-bit range throws, while the wide form
// allows it.
TEST(TextRules, TimeValuesCarryAndBorrow)
{
    EXPECT_EQ(timeValue(0, 75, 0), 3600 + 15 * 60);
    EXPECT_EQ(timeValue(1, -53, -40), 6 * 60 + 20);
    EXPECT_EQ(timeValue(10, 50, 30 + 3600), 11 * 3600 + 50 * 60 + 30);
    EXPECT_EQ(timeValue(0, 0, 2.5), 2);
    EXPECT_THROW(timeValue(0, 0, 32768), OverflowError);
    EXPECT_EQ(timeValueWide(0, 59, 59 + 100000), 59 * 60 + 59 + 100000);
}

// The fixed form wraps within a day: 86461 s shows 00:01:01 and -1 s shows 23:59:59. A duration
// clamps negatives to zero and lets hours pass 24.
TEST(TextRules, FixedAndDurationTexts)
{
    EXPECT_EQ(fixedTimeText(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(fixedTimeText(9 * 3600 + 5 * 60 + 3), QStringLiteral("09:05:03"));
    EXPECT_EQ(fixedTimeText(86400 + 61), QStringLiteral("00:01:01"));
    EXPECT_EQ(fixedTimeText(-1), QStringLiteral("23:59:59"));
    EXPECT_EQ(durationText(5 * 60 + 7), QStringLiteral("00:05:07"));
    EXPECT_EQ(durationText(3600), QStringLiteral("01:00:00"));
    EXPECT_EQ(durationText(-5), QStringLiteral("00:00:00"));
    EXPECT_EQ(durationText(25 * 3600), QStringLiteral("25:00:00"));
}

TEST(TextRules, UserTimeTextRoundTripsIn12And24HourForms)
{
    // Each time must read back from its own text in 24-hour form and in both 12-hour forms. The
    // values include midnight, noon and the last second of the day.
    for (const char* fmt : {"%H:%M:%S", "%I:%M:%S %p", "%l:%M:%S %p"}) {
        setUserTimeFormatForTesting(QString::fromLatin1(fmt));
        for (qint64 t : {0LL, 1LL, 11 * 3600 + 59 * 60 + 59LL, 12 * 3600LL, 13 * 3600 + 5LL, 86399LL}) {
            const QString text = userTimeText(t);
            EXPECT_EQ(readUserTime(text), t) << fmt << " " << text.toStdString();
        }
    }
    setUserTimeFormatForTesting(QStringLiteral("%H:%M:%S"));
    // In the 24-hour form, a time past one day wraps: 90000 s shows 01:00:00.
    EXPECT_EQ(userTimeText(86400 + 3600), QStringLiteral("01:00:00"));
    setUserTimeFormatForTesting(QString());
}

// Any date part before the time is ignored, and seconds may be left out. Text with no time, an
// hour of 25 or an empty string gives -1.
TEST(TextRules, ReadUserTimeIgnoresDatePartAndRefusesNonsense)
{
    EXPECT_EQ(readUserTime(QStringLiteral("12/31/1899 10:00:00 PM")), 22 * 3600);
    EXPECT_EQ(readUserTime(QStringLiteral("2026-12-16 07:08:09")), 7 * 3600 + 8 * 60 + 9);
    EXPECT_EQ(readUserTime(QStringLiteral("12:00:00 AM")), 0);
    EXPECT_EQ(readUserTime(QStringLiteral("9:30")), 9 * 3600 + 30 * 60);
    EXPECT_EQ(readUserTime(QStringLiteral("no time")), -1);
    EXPECT_EQ(readUserTime(QStringLiteral("25:00:00")), -1);
    EXPECT_EQ(readUserTime(QString()), -1);
}
