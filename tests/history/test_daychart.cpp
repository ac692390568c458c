// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The month's bar chart: its scale, and bars painted where they belong.
#include <QImage>
#include <gtest/gtest.h>

#include "history/daychart.h"

namespace korrin {
namespace {

// The scale rounds up to 1, 2 or 5 steps and keeps a tenth of room above the
// highest bar; nothing at all gets 0 to 1 without labels.
TEST(DayChartScale, RoundsUpToFewEvenSteps)
{
    // Each case puts one value, c.top, as the middle of a three-day set; max and labels are the
    // scale the chart must pick for it, labels joined by spaces.
    const struct {
        double top;
        double max;
        const char* labels;
    } cases[] = {
        {0, 1, ""},
        {-3, 1, ""},
        {240, 300, "0 100 200 300"},
        {1.85, 3, "0 1 2 3"},
        {0.25, 0.3, "0 0.1 0.2 0.3"}, // steps of 0.1 add up to 0.30000000000000004
        {100, 150, "0 50 100 150"},
        {42, 50, "0 10 20 30 40 50"},
        {9.5, 15, "0 5 10 15"},
        {1e6, 1.5e6, "0 500000 1e+06 1.5e+06"},
        {0.004, 0.005, "0 0.001 0.002 0.003 0.004 0.005"},
    };
    // A new chart for every case, so no scale is carried over from the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.top);
        DayChart chart;
        chart.setChart(QStringLiteral("t"), QStringLiteral("v"), {{QStringLiteral("Cost"), {0, c.top, 0}}});
        EXPECT_DOUBLE_EQ(chart.valueMax(), c.max);
        EXPECT_EQ(chart.valueLabels().join(u' '), QString::fromLatin1(c.labels));
        // Numbers on the scale only when some bar rises above zero; the 0 and -3 cases show none
        // and keep the plain 0 to 1 scale.
        EXPECT_EQ(chart.valueLabelsShown(), c.top > 0);
        ASSERT_FALSE(chart.valueTicks().isEmpty());
        EXPECT_EQ(chart.valueTicks().first(), 0);
        EXPECT_DOUBLE_EQ(chart.valueTicks().last(), c.max) << "the top line is the top of the scale";
        // For 240 the scale needs at least 264, and the case wants 300 in steps of 100; the 1e-12
        // slack absorbs rounding in c.top * 1.1.
        EXPECT_GE(chart.valueMax(), c.top * 1.1 - 1e-12) << "the highest bar below the top";
    }
}

// Resizes before grabbing, so plotRect and barRect describe the laid-out widget that the image
// shows.
QImage painted(DayChart& chart, QSize size = {720, 260})
{
    chart.resize(size);
    return chart.grab().toImage();
}

// A fixture month of 30 days: bars on days 5 and 7 (half as high), none on 6.
TEST(DayChartPaint, BarsStandOnTheirDaysAtTheirHeights)
{
    // The list is indexed from 0 while barRect takes days from 1, so days[4] is day 5 and days[6]
    // is day 7.
    QList<double> days(30, 0.0);
    days[4] = 10;
    days[6] = 5;
    DayChart chart;
    chart.setChart(QStringLiteral("Cost per day, June 2026"), QStringLiteral("Cost (Pence)"),
                   {{QStringLiteral("Pence"), days}});
    const QImage image = painted(chart);
    const QRectF plot = chart.plotRect();
    ASSERT_FALSE(plot.isEmpty());
    EXPECT_TRUE(QRectF(chart.rect()).contains(plot));
    EXPECT_EQ(chart.dayLabels().size(), 30);

    const QColor bar = DayChart::barColour(0);
    const QRectF five = chart.barRect(0, 5), seven = chart.barRect(0, 7);
    ASSERT_FALSE(five.isEmpty());
    ASSERT_FALSE(seven.isEmpty());
    EXPECT_TRUE(chart.barRect(0, 6).isEmpty());
    EXPECT_TRUE(chart.barRect(0, 31).isEmpty());
    // A top of 10 gives a scale of 15 (11 rounded up in steps of 5), so day 5's bar is 10/15 of
    // the plot's height, to within a pixel.
    EXPECT_NEAR(five.height(), plot.height() * 10 / 15, 1.0);
    EXPECT_NEAR(seven.height(), five.height() / 2, 1.0);
    EXPECT_NEAR(five.bottom(), plot.bottom(), 0.5) << "standing on the axis";
    // Each bar in its own day's column, left to right.
    const double cell = plot.width() / 30;
    EXPECT_GT(five.left(), plot.left() + 4 * cell);
    EXPECT_LT(five.right(), plot.left() + 5 * cell);
    EXPECT_GT(seven.left(), plot.left() + 6 * cell);

    // Points are rounded to the nearest pixel before they are sampled.
    auto at = [&](QPointF p) { return image.pixelColor(p.toPoint()); };
    EXPECT_EQ(at(five.center()), bar);
    EXPECT_EQ(at(seven.center()), bar);
}

TEST(DayChartPaint, NoBarAboveItsHeightOrOnAnEmptyDay)
{
    // Thirty-one days here, so day 31 is a real, empty column that can be probed.
    QList<double> days(31, 0.0);
    days[4] = 10;
    days[6] = 5;
    DayChart chart;
    chart.setChart(QStringLiteral("t"), QStringLiteral("v"), {{QStringLiteral("Pence"), days}});
    const QImage image = painted(chart);
    const QColor bar = DayChart::barColour(0);
    const QRectF plot = chart.plotRect();
    const QRectF five = chart.barRect(0, 5), seven = chart.barRect(0, 7);
    const double cell = plot.width() / 31;
    // Each probe sits 3 pixels above a bar's top, or 3 above the axis in the middle of an empty
    // column (5.5 cells is the middle of day 6).
    struct Probe {
        const char* what;
        QPointF point;
    } probes[] = {
        {"above day 5's bar", {five.center().x(), five.top() - 3}},
        {"above day 7's bar", {seven.center().x(), seven.top() - 3}},
        {"on day 6", {plot.left() + 5.5 * cell, plot.bottom() - 3}},
        {"on day 31", {plot.left() + 30.5 * cell, plot.bottom() - 3}},
    };
    for (const Probe& p : probes)
        EXPECT_NE(image.pixelColor(p.point.toPoint()), bar) << p.what;
}

// Two currencies: their bars side by side on a day, apart, in two colours,
// and a legend; one set has none.
TEST(DayChartPaint, SetsStandSideBySideWithALegend)
{
    // Index 1 is day 2, where both sets have a bar.
    QList<double> pence(31, 0.0), pounds(31, 0.0);
    pence[1] = 87.5;
    pounds[1] = 60;
    DayChart chart;
    chart.setChart(QStringLiteral("t"), QStringLiteral("Cost"),
                   {{QStringLiteral("Pence"), pence}, {QStringLiteral("Pounds"), pounds}});
    EXPECT_TRUE(chart.legendShown());
    const QImage image = painted(chart);
    const QRectF a = chart.barRect(0, 2), b = chart.barRect(1, 2);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    // The 0.01 allows the bars to touch but not overlap.
    EXPECT_LE(a.right(), b.left() + 0.01) << "not one over the other";
    const double cell = chart.plotRect().width() / 31;
    // Both bars must fit together inside day 2's column.
    EXPECT_GE(a.left(), chart.plotRect().left() + cell);
    EXPECT_LE(b.right(), chart.plotRect().left() + 2 * cell);
    EXPECT_NE(DayChart::barColour(0), DayChart::barColour(1));
    EXPECT_EQ(image.pixelColor(a.center().toPoint()), DayChart::barColour(0));
    EXPECT_EQ(image.pixelColor(b.center().toPoint()), DayChart::barColour(1));

    // Set again with a single set: the legend goes, and the plot can begin near the top.
    chart.setChart(QStringLiteral("t"), QStringLiteral("Cost"), {{QStringLiteral("Pence"), pence}});
    EXPECT_FALSE(chart.legendShown());
    EXPECT_LT(chart.plotRect().top(), chart.rect().top() + 80) << "no room kept for a legend";
}

// Nothing to show: no bars, no numbers on the scale, and still an axis.
TEST(DayChartPaint, EmptyMonthPaintsNoBars)
{
    DayChart chart;
    chart.setChart(QStringLiteral("No connections yet"), QStringLiteral("Cost"),
                   {{QStringLiteral("Cost"), QList<double>(31, 0.0)}});
    const QImage image = painted(chart);
    EXPECT_FALSE(chart.valueLabelsShown());
    EXPECT_TRUE(chart.valueLabels().isEmpty());
    // With no value above zero, the scale falls back to 0 to 1.
    EXPECT_EQ(chart.valueMax(), 1);
    for (int d = 1; d <= 31; ++d)
        EXPECT_TRUE(chart.barRect(0, d).isEmpty()) << "day " << d;
    const QColor bar = DayChart::barColour(0);
    // Scans the whole image and stops at the first pixel in the bar colour.
    bool any = false;
    for (int y = 0; y < image.height() && !any; ++y)
        for (int x = 0; x < image.width() && !any; ++x)
            any = image.pixelColor(x, y) == bar;
    EXPECT_FALSE(any) << "a bar was painted";
}

} // namespace
} // namespace korrin
