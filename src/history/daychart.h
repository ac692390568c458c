// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace korrin {

// A bar chart of one month, a bar per day, painted directly: a chart library
// would bring a scene graph and OpenGL into every start for some 31 bars.
class DayChart : public QWidget {
    Q_OBJECT
public:
    // One figure per day of the month, day 1 first.
    struct Bars {
        QString name;
        QList<double> values;
    };

    explicit DayChart(QWidget* parent = nullptr);

    // Everything at once, so that a month switch lays out and paints once.
    // Several sets stand side by side on each day and are named in a legend.
    void setChart(const QString& title, const QString& valueTitle, QList<Bars> sets);

    QString title() const { return title_; }
    QString valueTitle() const { return valueTitle_; }
    QString dayTitle() const;
    const QList<Bars>& sets() const { return sets_; }
    int days() const;
    QStringList dayLabels() const;
    // The value scale: 0 up to valueMax(), a line at each tick; 0 to 1 with
    // no labels when every figure is 0.
    double valueMax() const { return max_; }
    QList<double> valueTicks() const { return ticks_; }
    bool valueLabelsShown() const { return labelsShown_; }
    QStringList valueLabels() const;
    bool legendShown() const { return sets_.size() > 1; }
    // Where the bar of a set on a day (from 1) is painted at the widget's
    // present size; empty for a figure of 0 or less.
    QRectF barRect(int set, int day) const;
    QRectF plotRect() const;
    // The colour of a set's bars.
    static QColor barColour(int set);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont smallFont() const;
    QRectF barIn(const QRectF& plot, int set, int day) const;

    QString title_;
    QString valueTitle_;
    QList<Bars> sets_;
    double max_ = 1;
    QList<double> ticks_{0, 1};
    bool labelsShown_ = false;
};

// The top of a scale for figures up to top, rounded up to 1, 2 or 5 times a
// power of ten, and its step, for some five lines; 0 to 1 for nothing.
struct Scale {
    double max;
    double step;
};
Scale niceScale(double top);

} // namespace korrin
