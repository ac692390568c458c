// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "history/daychart.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace korrin {

namespace {

// A number of the form 1, 2 or 5 times a power of ten near x: at or above it
// when up, else the nearest.
double niceNumber(double x, bool up)
{
    // power is the largest power of ten not above x, so f lies in [1, 10). For x = 37: f = 3.7,
    // which gives 50 either way. For x = 1.2: up gives 2, nearest gives 1. x must be positive and
    // finite for log10.
    const double power = std::pow(10.0, std::floor(std::log10(x)));
    const double f = x / power;
    double nice;
    if (up)
        nice = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
    else
        nice = f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10;
    return nice * power;
}

constexpr int kInset = 9;        // the widget's own colour around the chart
constexpr int kTick = 4;         // tick marks outside the plot
constexpr int kGap = 4;          // between labels and what they label
constexpr int kLegendGap = 12;   // between the legend's entries
// Inside the chart's area: 4 left, 8 top, 8 right, 4 bottom.
const QMargins kMargins(4, 8, 8, 4);

// Where everything goes at a size, so that painting and barRect() agree.
struct Layout {
    QRect chart;
    QRect title;
    QRect legend;
    // Null when the widget is too small for any bars.
    QRectF plot;
};

QColor blend(const QColor& a, const QColor& b, double t)
{
    // Linear per channel: t = 0 gives a and 1 gives b. Alpha is not carried over.
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

QString tickText(double v)
{
    // Steps of 0.1 add up to 0.30000000000000004; %g keeps six digits.
    return QString::asprintf("%g", v);
}

} // namespace

Scale niceScale(double top)
{
    // Zero, negative, NaN or infinite tops give 0 to 1 in steps of 0.25.
    if (!(top > 0) || !std::isfinite(top))
        return {1, 0.25};
    // A tenth of room above the highest bar, as before on the old chart.
    const double t = top * 1.1;
    // Example: top 37 gives t = 40.7, which rounds up to 50. A quarter of that is 12.5, and the
    // nearest nice number is 10. ceil(4.07) = 5 steps, so the scale is 0 to 50 in steps of 10.
    const double step = niceNumber(niceNumber(t, true) / 4, false);
    // The tolerance keeps 3.0000000000000004 steps at 3.
    const double n = std::ceil(t / step - 1e-9);
    return {n * step, step};
}

DayChart::DayChart(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills its whole rect with the window colour first, so Qt need not clear the
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QColor DayChart::barColour(int set)
{
    static const QRgb colours[] = {0x209fdf, 0x99ca53, 0xf6a625, 0x6d5fd5, 0xbf593e};
    // Five colours; set 5 wraps round to the first.
    return QColor(colours[set % int(std::size(colours))]);
}

QFont DayChart::smallFont() const
{
    // A smaller font keeps 31 day numbers side by side.
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.8);
    return f;
}

QString DayChart::dayTitle() const
{
    return QStringLiteral("Day of the month");
}

int DayChart::days() const
{
    // The longest set decides. Shorter sets just have no bars on the later days.
    int n = 0;
    for (const Bars& b : sets_)
        n = std::max(n, int(b.values.size()));
    return n;
}

QStringList DayChart::dayLabels() const
{
    QStringList labels;
    for (int i = 1; i <= days(); ++i)
        labels.append(QString::number(i));
    return labels;
}

QStringList DayChart::valueLabels() const
{
    QStringList labels;
    // Without labels layoutOf reserves no label width, but the value lines are still drawn.
    if (labelsShown_)
        for (double v : ticks_)
            labels.append(tickText(v));
    return labels;
}

void DayChart::setChart(const QString& title, const QString& valueTitle, QList<Bars> sets)
{
    title_ = title;
    valueTitle_ = valueTitle;
    sets_ = std::move(sets);
    double top = 0;
    for (const Bars& b : sets_)
        for (double v : b.values)
            top = std::max(top, v);
    // Nothing to chart: no scale of 0 to 1 that means nothing.
    labelsShown_ = top > 0;
    const Scale s = niceScale(top);
    max_ = s.max;
    ticks_.clear();
    // lround absorbs a quotient like 4.9999999 from 50 / 10. The loop gives steps + 1 lines, from
    // 0 up to max_.
    const int steps = int(std::lround(s.max / s.step));
    for (int i = 0; i <= steps; ++i)
        ticks_.append(i * s.step);
    update();
}

namespace {

Layout layoutOf(const QRect& all, const QFont& font, const QFont& small, const QStringList& valueLabels,
                bool legend, bool hasDays)
{
    Layout l;
    l.chart = all.adjusted(kInset, kInset, -kInset, -kInset);
    const QRect inner = l.chart.marginsRemoved(kMargins);
    const QFontMetrics fm(font);
    const QFontMetrics sm(small);
    l.title = QRect(inner.left(), inner.top(), inner.width(), fm.height());
    int top = l.title.bottom() + 1 + kGap;
    if (legend) {
        l.legend = QRect(inner.left(), top, inner.width(), sm.height());
        top = l.legend.bottom() + 1 + kGap;
    }
    top += sm.height() / 2; // room for the top value label, centred on its line
    int labelWidth = 0;
    for (const QString& s : valueLabels)
        labelWidth = std::max(labelWidth, sm.horizontalAdvance(s));
    // From the left: the rotated value title (one small line high), a gap, the widest label and a
    // gap after it if there is one, then the tick.
    const int left = inner.left() + sm.height() + kGap + labelWidth + (labelWidth ? kGap : 0) + kTick;
    // From the bottom: the day title, a gap, a row of day numbers when there are days, then the
    // tick.
    const int bottom = inner.bottom() + 1 - sm.height() - kGap - (hasDays ? sm.height() : 0) - kTick;
    l.plot = QRectF(QPointF(left, top), QPointF(inner.right() + 1, bottom));
    if (l.plot.width() < 1 || l.plot.height() < 1)
        l.plot = QRectF();
    return l;
}

} // namespace

QRectF DayChart::plotRect() const
{
    // Built from the same inputs paintEvent uses, so barRect matches the bars as painted.
    return layoutOf(rect(), font(), smallFont(), valueLabels(), legendShown(), days() > 0).plot;
}

QRectF DayChart::barRect(int set, int day) const
{
    return barIn(plotRect(), set, day);
}

QRectF DayChart::barIn(const QRectF& plot, int set, int day) const
{
    const int n = days();
    if (set < 0 || set >= sets_.size() || day < 1 || day > sets_[set].values.size() || plot.isEmpty() || n == 0)
        return {};
    const double v = sets_[set].values[day - 1];
    // Zero, negative and NaN values draw no bar. Values above max_ are clamped to the plot's
    // height below.
    if (!(v > 0))
        return {};
    const double cell = plot.width() / n;
    // Half of each day's width, shared by the sets side by side.
    const double group = cell / 2;
    const double width = group / sets_.size();
    const double height = std::min(v / max_, 1.0) * plot.height();
    // Example: a plot 620 wide with 31 days gives a cell of 20 and a group of 10. With 2 sets each
    // bar is 5 wide, and set 1 of day 3 starts at left + 40 + 5 + 5.
    const double x = plot.left() + (day - 1) * cell + (cell - group) / 2 + set * width;
    return QRectF(x, plot.bottom() - height, width, height);
}

void DayChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor window = palette().color(QPalette::Window);
    const QColor base = palette().color(QPalette::Base);
    const QColor text = palette().color(QPalette::Text);
    const QColor grid = blend(base, text, 0.12);
    const QColor axis = blend(base, text, 0.45);
    const QColor label = blend(base, text, 0.8);
    const QFont small = smallFont();
    const QFontMetrics sm(small);
    const QStringList valueTexts = valueLabels();
    const int n = days();
    const Layout l = layoutOf(rect(), font(), small, valueTexts, legendShown(), n > 0);

    p.fillRect(rect(), window);
    p.fillRect(l.chart, base);
    p.setPen(label);
    p.drawText(l.title, Qt::AlignCenter, title_);

    p.setFont(small);
    if (legendShown()) {
        // The total width is summed first so the entries can be centred. The gap after the last
        // entry is taken off again.
        const int box = sm.height() * 2 / 3;
        int width = 0;
        for (const Bars& b : sets_)
            width += box + kGap + sm.horizontalAdvance(b.name) + kLegendGap;
        width -= kLegendGap;
        int x = l.legend.center().x() - width / 2;
        for (int i = 0; i < sets_.size(); ++i) {
            p.fillRect(QRect(x, l.legend.center().y() - box / 2, box, box), barColour(i));
            x += box + kGap;
            const int w = sm.horizontalAdvance(sets_[i].name);
            p.drawText(QRect(x, l.legend.top(), w, l.legend.height()), Qt::AlignVCenter | Qt::AlignLeft, sets_[i].name);
            x += w + kLegendGap;
        }
    }
    const QRectF plot = l.plot;
    // The title and legend are still painted when the plot has no room.
    if (plot.isEmpty())
        return;

    // Value lines and their labels.
    const int labelRight = int(plot.left()) - kTick - kGap;
    for (int i = 0; i < ticks_.size(); ++i) {
        const double y = std::round(plot.bottom() - ticks_[i] / max_ * plot.height());
        p.setPen(i == 0 ? axis : grid);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(axis);
        p.drawLine(QPointF(plot.left() - kTick, y), QPointF(plot.left(), y));
        if (i < valueTexts.size()) {
            p.setPen(label);
            p.drawText(QRect(0, int(y) - sm.height() / 2, labelRight, sm.height()), Qt::AlignRight | Qt::AlignVCenter,
                       valueTexts[i]);
        }
    }
    // Day boundaries, ticks below the axis and the day numbers.
    const double cell = n > 0 ? plot.width() / n : plot.width();
    for (int d = 0; d <= n; ++d) {
        const double x = std::round(plot.left() + d * cell);
        p.setPen(d == 0 ? axis : grid);
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(axis);
        p.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + kTick));
        if (d < n) {
            p.setPen(label);
            const QRectF cellRect(plot.left() + d * cell, plot.bottom() + kTick + 1, cell, sm.height());
            // Whole numbers even where they are wider than the day.
            p.drawText(cellRect.adjusted(-cell, 0, cell, 0), Qt::AlignHCenter | Qt::AlignTop, QString::number(d + 1));
        }
    }
    p.setPen(label);
    const int dayTitleTop = int(plot.bottom()) + kTick + 1 + (n > 0 ? sm.height() : 0) + kGap;
    p.drawText(QRectF(plot.left(), dayTitleTop, plot.width(), sm.height()), Qt::AlignHCenter | Qt::AlignTop,
               dayTitle());
    p.save();
    // The origin moves to the left margin at the plot's middle height, and the -90 degree turn
    // makes the text read upwards. The rectangle extends 100 past each end, so a title longer than
    // the plot still centres on it.
    p.translate(l.chart.left() + kMargins.left(), plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-plot.height() / 2 - 100, 0, plot.height() + 200, sm.height()), Qt::AlignHCenter | Qt::AlignTop,
               valueTitle_);
    p.restore();

    // Bars come last, over the grid lines.
    for (int s = 0; s < sets_.size(); ++s)
        for (int d = 1; d <= sets_[s].values.size(); ++d) {
            const QRectF r = barIn(plot, s, d);
            if (!r.isEmpty())
                p.fillRect(r, barColour(s));
        }
}

QSize DayChart::sizeHint() const
{
    return {640, 260};
}

QSize DayChart::minimumSizeHint() const
{
    // Room for 31 day numbers, each as wide as "31" and a little.
    const QFontMetrics sm(smallFont());
    // 31 numbers, each as wide as "31" plus 4 pixels, both insets, and 60 pixels for the value
    // axis.
    return {2 * kInset + 31 * (sm.horizontalAdvance(QStringLiteral("31")) + 4) + 60, 200};
}

} // namespace korrin
