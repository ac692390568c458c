// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "history/historywindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "history/daychart.h"
#include "history/historyexport.h"
#include "history/sqlitehistorystore.h"
#include "rules/dataplan.h"
#include "platform/textrules.h"
#include "platform/widgets.h"

namespace korrin {

namespace {

// An invalid time leaves the cell empty; a valid one uses a fixed pattern, not the locale's, so
// every row reads alike and sorts by eye.
QString timeText(const QDateTime& t)
{
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// Hours may run past 99 in a month, so this is not the clock's duration text.
QString hoursText(qint64 secs)
{
    // The width of 2 is only a minimum, so the hours field widens as needed: 360061 seconds gives
    // 100:01:01, and 59 gives 00:00:59.
    return QStringLiteral("%1:%2:%3")
        .arg(secs / 3600, 2, 10, QLatin1Char('0'))
        .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secs % 60, 2, 10, QLatin1Char('0'));
}

// Decimal units, as the month's data and the data plan count them.
QString bytesText(const std::optional<qint64>& b)
{
    // An unknown figure (no value) leaves the cell empty; a known one goes to the namespace's
    // qint64 overload.
    return b ? korrin::bytesText(*b) : QString();
}

// The user's locale, with its thousands separators even where the locale
// leaves them out by default (C): 1234567.5 is hard to read at a glance.
QLocale figureLocale()
{
    QLocale l;
    // Clears only the bit that hides group separators, keeping the locale's other number options.
    l.setNumberOptions(l.numberOptions() & ~QLocale::OmitGroupSeparator);
    return l;
}

// An imported record always reads "imported", whatever its outcome and reason; otherwise outcome
// "failed" with reason "busy" gives "failed: busy".
QString outcomeText(const HistoryRecord& r)
{
    if (r.imported)
        return QStringLiteral("imported");
    if (r.reason.isEmpty())
        return r.outcome;
    return r.outcome + QStringLiteral(": ") + r.reason;
}

// Paints a cell's text from glyphs laid out once per distinct text. Qt's own
// item painting lays every cell's text out three times (its size, its
// elision, its drawing) at each paint: most of a month switch's time went
// there. A text too wide for its cell is left to Qt, so it is elided as ever.
class CellTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the item panel and the text itself only in the plain case; anything else goes to
    // QStyledItemDelegate::paint with the untouched option.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
        // Only a non-empty text is laid out; an empty cell still gets its panel and focus frame
        // below.
        const QStaticText* text = opt.text.isEmpty() ? nullptr : laidOut(opt.text, opt.font);
        // Check boxes, icons, editing and text wider than the cell less its margins all fall back
        // to Qt, which handles them and elides the overflow.
        if (opt.features & (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration)
            || opt.state & QStyle::State_Editing || (text && text->size().width() > textRect.width())) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        painter->save();
        // The clip keeps the panel and the text inside this cell.
        painter->setClipRect(opt.rect);
        // The panel carries the selection and hover background, drawn before the text so the text
        // stays on top.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
        if (text) {
            // Disabled cells use the Disabled group; enabled ones in an inactive window use
            // Inactive, so selection colours dim as Qt's own painting does.
            QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
            if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
                group = QPalette::Inactive;
            painter->setPen(opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                        : QPalette::Text));
            painter->setFont(opt.font);
            const QSizeF size = text->size();
            // alignedRect gives the vertical position of one text line inside the cell. Horizontal
            // placement is worked out below because a static text is drawn from a point: in a
            // 70-pixel cell, a 40-pixel right-aligned text starts 30 pixels in.
            const QRect line = QStyle::alignedRect(opt.direction, opt.displayAlignment,
                                                   QSize(textRect.width(), int(size.height())), textRect);
            // visualAlignment swaps left and right for right-to-left layouts, so the x offset
            // below follows the reading direction.
            const Qt::Alignment h = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
            qreal x = line.left();
            if (h & Qt::AlignRight)
                x += textRect.width() - size.width();
            else if (h & Qt::AlignHCenter)
                x += (textRect.width() - size.width()) / 2;
            painter->drawStaticText(QPointF(x, line.top()), *text);
        }
        // The focus frame is drawn as Qt draws it for view items, so keyboard focus stays visible
        // on the fast path.
        if (opt.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            // Only the QStyleOption base part is copied; the focus option has no item fields.
            focus.QStyleOption::operator=(opt);
            focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, widget);
            focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
            const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal
                                                                                 : QPalette::Disabled;
            focus.backgroundColor =
                opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
        painter->restore();
    }

private:
    // Entries are keyed by text alone, which only holds while every entry was prepared with one
    // font; a font change therefore empties the cache.
    const QStaticText* laidOut(const QString& s, const QFont& font) const
    {
        if (font != font_) {
            cache_.clear();
            font_ = font;
        }
        // Dates are new with every month; the rest (tariffs, outcomes,
        // durations, amounts) come again and again.
        if (cache_.size() > 4096)
            cache_.clear();
        auto it = cache_.find(s);
        if (it == cache_.end()) {
            QStaticText t(s);
            t.setTextFormat(Qt::PlainText);
            t.setPerformanceHint(QStaticText::AggressiveCaching);
            t.prepare(QTransform(), font);
            it = cache_.insert(s, t);
        }
        // The pointer is used only within the same paint call, before any later insert can move
        // the hash's entries.
        return &*it;
    }

    // Mutable because paint() is const, yet it must fill the cache.
    mutable QHash<QString, QStaticText> cache_;
    mutable QFont font_;
};

} // namespace

QString moneyText(double amount, const QString& currency)
{
    // -0.001 would read "-0.00".
    const QString n = figureLocale().toString(std::abs(amount) < 0.005 ? 0.0 : amount, 'f', 2);
    // The table's Cost column passes an empty currency and gets the bare number.
    return currency.isEmpty() ? n : n + u' ' + currency;
}

QString countText(qint64 n)
{
    return figureLocale().toString(n);
}

QString connectionsText(const MonthTotals& t)
{
    QString text = QStringLiteral("Connections: %1").arg(countText(t.connections));
    // The suffix appears only when there are failed dials, with "dial" for exactly one.
    if (t.failedDials > 0)
        text += QStringLiteral(" (%1 failed %2 not counted)")
                    .arg(countText(t.failedDials), t.failedDials == 1 ? QStringLiteral("dial") : QStringLiteral("dials"));
    return text;
}

QString costText(const MonthTotals& t)
{
    QStringList amounts;
    // QMap walks its keys in sorted order, so currencies are listed alphabetically and a cost with
    // no currency name comes first.
    for (auto it = t.cost.cbegin(); it != t.cost.cend(); ++it)
        amounts.append(moneyText(it.value(), it.key()));
    QString text = QStringLiteral("Cost: ");
    if (!amounts.isEmpty())
        text += amounts.join(QStringLiteral(", "));
    else
        text += t.withoutCost > 0 ? QStringLiteral("not known") : QStringLiteral("none");
    if (t.withoutCost > 0)
        text += QStringLiteral(" (%1 %2 without a cost)")
                    .arg(countText(t.withoutCost),
                         t.withoutCost == 1 ? QStringLiteral("connection") : QStringLiteral("connections"));
    return text;
}

void HistoryTableModel::setRecords(QList<HistoryRecord> records)
{
    // The reset makes views drop every row; the following sort then keeps the column and order the
    // user last chose, so a new month appears sorted the same way.
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
    sort(sortColumn_, sortOrder_);
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: no index has children.
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The order of these names must match the Column enum, since the section number indexes this
    // array.
    static const char* const names[] = {"Start", "End", "Duration", "Units", "Tariff",
                                        "Cost", "Entry", "Outcome", "Received", "Sent"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const
{
    // A view may ask about a row that the last reset already removed.
    if (!index.isValid() || index.row() >= records_.size())
        return {};
    const HistoryRecord& r = records_[index.row()];
    // A long reason does not fit its column: the whole of it on hovering.
    if (role == Qt::ToolTipRole)
        return index.column() == Outcome ? QVariant(outcomeText(r)) : QVariant();
    if (role == Qt::TextAlignmentRole) {
        switch (index.column()) {
        case Duration: case Units: case Cost: case Received: case Sent:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return {};
        }
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Start: return timeText(r.start);
    case End: return timeText(r.end);
    // Without a start there is no duration to show, so the cell stays empty rather than showing a
    // figure from an invalid time.
    case Duration: return r.start.isValid() ? hoursText(secondsOnline(r)) : QString();
    case Units: return countText(r.units);
    case Tariff: return r.tariff;
    case Cost: return r.cost ? moneyText(*r.cost, QString()) : QString();
    case Entry: return r.entry;
    case Outcome: return outcomeText(r);
    case Received: return bytesText(r.bytesReceived);
    case Sent: return bytesText(r.bytesSent);
    default: return {};
    }
}

void HistoryTableModel::sort(int column, Qt::SortOrder order)
{
    sortColumn_ = column;
    sortOrder_ = order;
    // Each column sorts by its value, not by its text; unknown values first.
    auto key = [column](const HistoryRecord& r) -> std::pair<double, QString> {
        switch (column) {
        case Start: return {r.start.isValid() ? double(r.start.toSecsSinceEpoch()) : -1e300, {}};
        case End: return {double(r.end.toSecsSinceEpoch()), {}};
        case Duration: return {r.start.isValid() ? double(secondsOnline(r)) : -1e300, {}};
        case Units: return {double(r.units), {}};
        case Tariff: return {0, r.tariff};
        case Cost: return {r.cost.value_or(-1e300), {}};
        case Entry: return {0, r.entry};
        case Outcome: return {0, outcomeText(r)};
        case Received: return {r.bytesReceived ? double(*r.bytesReceived) : -1e300, {}};
        case Sent: return {r.bytesSent ? double(*r.bytesSent) : -1e300, {}};
        default: return {0, {}};
        }
    };
    // Views are told the rows are reordered, not replaced, so the model is not reset for a sort.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // A stable sort keeps equal rows in their earlier order: sorting by Tariff after End leaves
    // each tariff's rows in end order.
    std::stable_sort(records_.begin(), records_.end(), [&](const HistoryRecord& a, const HistoryRecord& b) {
        // Descending swaps the arguments instead of negating the result, so equal keys still
        // compare false and stay stable.
        return order == Qt::AscendingOrder ? key(a) < key(b) : key(b) < key(a);
    });
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

HistoryWindow::HistoryWindow(HistoryStore& store, UiHost& ui, QWidget* parent)
    : QDialog(parent), store_(store), ui_(ui)
{
    setObjectName(QStringLiteral("frmHistory"));
    // The default asks with the platform's save dialog; setFileChooser can replace it.
    chooseFile_ = [](QWidget* p, const QString& suggested) {
        return QFileDialog::getSaveFileName(p, QStringLiteral("Export history"), suggested,
                                            QStringLiteral("CSV files (*.csv);;All files (*)"));
    };
    // build() must come first, since reload() fills the widgets it creates.
    build();
    reload();
}

HistoryWindow::~HistoryWindow()
{
    // The flag is raised before joining, so the export thread can stop early instead of the
    // destructor waiting for a whole export.
    cancelExport_ = true;
    if (exporter_.joinable())
        exporter_.join();
}

void HistoryWindow::build()
{
    setWindowTitle(QStringLiteral("History"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/korrin/icon.png")));
    // Within a 1024 x 768 screen, frame and all.
    resize(1000, 640);

    lstMonths = named(new QListWidget, "lstMonths");
    lstMonths->setFixedWidth(130);

    lblConnections = named(new QLabel, "lblConnections");
    lblOnline = named(new QLabel, "lblOnline");
    lblUnits = named(new QLabel, "lblUnits");
    lblCost = named(new QLabel, "lblCost");
    lblData = named(new QLabel, "lblData");
    auto* totals = new QHBoxLayout;
    // Totals can be selected and copied with the mouse.
    for (QLabel* l : {lblConnections, lblOnline, lblUnits, lblCost, lblData}) {
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        totals->addWidget(l);
    }
    totals->addStretch();

    chtDays = named(new DayChart, "chtDays");
    // In the chart's top left corner, beside its title: the chart's own
    // choice, in space the chart leaves free.
    cboChart = named(new QComboBox(chtDays), "cboChart");
    cboChart->addItem(QStringLiteral("Cost per day"));
    cboChart->addItem(QStringLiteral("Data per day"));
    cboChart->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cboChart->move(6, 4);

    model_ = new HistoryTableModel(this);
    tblConnections = named(new QTableView, "tblConnections");
    tblConnections->setModel(model_);
    // The delegate is parented to the table, which owns and deletes it.
    tblConnections->setItemDelegate(new CellTextDelegate(tblConnections));
    tblConnections->setSortingEnabled(true);
    // End ascending matches the model's default sort column and order, so the header's indicator
    // agrees with the rows.
    tblConnections->sortByColumn(HistoryTableModel::End, Qt::AscendingOrder);
    tblConnections->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblConnections->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblConnections->verticalHeader()->hide();
    // Row height follows the font, with 6 pixels of room.
    tblConnections->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    tblConnections->horizontalHeader()->setStretchLastSection(true);
    // Ten widths, one for each column of the model.
    const int widths[] = {112, 112, 62, 42, 58, 70, 104, 124, 70, 70};
    for (int c = 0; c < HistoryTableModel::ColumnCount; ++c)
        tblConnections->setColumnWidth(c, widths[c]);

    cmdExportMonth = named(new QPushButton(QStringLiteral("Export month...")), "cmdExportMonth");
    cmdExportAll = named(new QPushButton(QStringLiteral("Export all...")), "cmdExportAll");
    cmdClose = named(new QPushButton(QStringLiteral("Close")), "cmdClose");
    lblExporting = named(new QLabel(QStringLiteral("Exporting...")), "lblExporting");
    lblExporting->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdExportMonth);
    buttons->addWidget(cmdExportAll);
    buttons->addWidget(lblExporting);
    buttons->addStretch();
    buttons->addWidget(cmdClose);

    auto* right = new QVBoxLayout;
    right->addLayout(totals);
    right->addWidget(chtDays, 2);
    right->addWidget(tblConnections, 3);
    auto* top = new QHBoxLayout;
    top->addWidget(lstMonths);
    top->addLayout(right, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addLayout(buttons);

    connect(lstMonths, &QListWidget::currentRowChanged, this, [this](int row) {
        // Each item's UserRole holds the "yyyy-MM" key; its text is only for display. A row of -1
        // (no current item) is ignored.
        if (row >= 0)
            showMonth(lstMonths->item(row)->data(Qt::UserRole).toString());
    });
    // Switching the chart redraws it from the model's records, without reading the store again.
    connect(cboChart, &QComboBox::currentIndexChanged, this, [this] { fillChart(); });
    connect(cmdExportMonth, &QPushButton::clicked, this, [this] { exportCsv(false); });
    connect(cmdExportAll, &QPushButton::clicked, this, [this] { exportCsv(true); });
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
    // Queued: the step that added the row (a disconnection) ends first.
    connect(&store_, &HistoryStore::rowsAdded, this, &HistoryWindow::refresh, Qt::QueuedConnection);
}

void HistoryWindow::reload()
{
    fillMonths(QString());
}

void HistoryWindow::refresh()
{
    // Months run newest first, so row 0 is the newest. A window on row 0, or on no row, passes an
    // empty keep and follows to the newest month; on row 2, say, month_ is kept.
    fillMonths(lstMonths->currentRow() > 0 ? month_ : QString());
}

void HistoryWindow::fillMonths(const QString& keep)
{
    const QStringList months = store_.months();
    empty_ = months.isEmpty();
    // Blocking the list's signals stops clear() and setCurrentRow() from each calling showMonth;
    // showMonth is called once, explicitly, below.
    const QSignalBlocker block(lstMonths);
    lstMonths->clear();
    for (const QString& m : months) {
        // Day 01 is added so that the "yyyy-MM" key parses as a date; the item then reads as the
        // locale's month name and the year, such as "March 2025".
        const QDate d = QDate::fromString(m + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
        auto* item = new QListWidgetItem(QLocale().standaloneMonthName(d.month()) + u' ' + QString::number(d.year()));
        item->setData(Qt::UserRole, m);
        lstMonths->addItem(item);
    }
    if (months.isEmpty()) {
        // With no history, the current month is shown with zero totals, and fillChart gives the
        // chart the "No connections yet" title.
        showMonth(QDate::currentDate().toString(QStringLiteral("yyyy-MM")));
        return;
    }
    // indexOf gives -1 for an empty or vanished keep; max turns that into row 0, the newest month.
    const int row = std::max(0, static_cast<int>(months.indexOf(keep)));
    lstMonths->setCurrentRow(row);
    showMonth(months[row]);
}

void HistoryWindow::showMonth(const QString& month)
{
    // month_ is set first because fillChart reads it to pick the days and the title.
    month_ = month;
    QList<HistoryRecord> records = store_.month(month);
    // Totals and data are worked out before the records move into the model.
    const MonthTotals t = monthTotals(records);
    lblConnections->setText(connectionsText(t));
    lblConnections->setToolTip(t.failedDials > 0 ? QStringLiteral("Failed dials are listed in the table, but count "
                                                                  "neither as connections nor as time online.")
                                                 : QString());
    lblOnline->setText(QStringLiteral("Time online: %1").arg(hoursText(t.secondsOnline)));
    lblUnits->setText(QStringLiteral("Units: %1").arg(countText(t.units)));
    lblCost->setText(costText(t));
    lblCost->setToolTip(t.withoutCost > 0 ? QStringLiteral("Records taken from the connection log keep their units "
                                                          "but no cost; the cost shown leaves them out.")
                                          : QString());
    lblData->setText(QStringLiteral("Data: %1").arg(bytesText(bytesOf(records))));

    // setRecords re-sorts, and fillChart then reads the same list from the model.
    model_->setRecords(std::move(records));
    fillChart();

    // A file found damaged while reading was put aside: say so, once, after
    // this step has finished.
    const QString notice = store_.takeNotice();
    if (!notice.isEmpty())
        QTimer::singleShot(0, this, [this, notice] {
            ui_.message(this, notice, QStringLiteral("Error"), BoxIcon::Warning);
        });
}

void HistoryWindow::fillChart()
{
    const QList<HistoryRecord>& records = model_->records();
    // Index 1 is "Data per day"; any other index shows cost.
    const bool data = cboChart->currentIndex() == 1;
    QList<DayChart::Bars> sets;
    QString unit;
    if (data) {
        const QList<qint64> bytes = dailyBytes(records, month_);
        // One unit for the whole month, chosen by its largest day (0 when there are no days);
        // every day is then divided by that unit's size in bytes.
        const DataUnit u = dataUnitFor(bytes.isEmpty() ? 0 : *std::max_element(bytes.begin(), bytes.end()));
        QList<double> days;
        for (qint64 b : bytes)
            days.append(double(b) / u.bytes);
        sets.append({QStringLiteral("Data"), days});
        unit = u.name;
    } else {
        // One set of bars per currency: side by side, never added up.
        const QStringList currencies = monthTotals(records).cost.keys();
        for (const QString& c : currencies)
            sets.append({c.isEmpty() ? QStringLiteral("Cost") : c, dailyCost(records, month_, c)});
        if (currencies.isEmpty())
            sets.append({QStringLiteral("Cost"), dailyCost(records, month_, QString())});
        if (currencies.size() == 1)
            unit = currencies[0];
    }
    const QString what = data ? QStringLiteral("Data") : QStringLiteral("Cost");
    const QDate d = QDate::fromString(month_ + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    // For example, title "Cost per day, March 2025" and axis "Cost (Pence)".
    chtDays->setChart(empty_ ? QStringLiteral("No connections yet")
                             : QStringLiteral("%1 per day, %2 %3")
                                   .arg(what, QLocale().standaloneMonthName(d.month()))
                                   .arg(d.year()),
                      unit.isEmpty() ? what : QStringLiteral("%1 (%2)").arg(what, unit), std::move(sets));
}

void HistoryWindow::exportCsv(bool wholeHistory)
{
    const QString suggested = wholeHistory ? QStringLiteral("history.csv")
                                           : QStringLiteral("history-%1.csv").arg(month_);
    const QString path = chooseFile_(this, suggested);
    // An empty path means the user gave up; the running check follows the dialog, so a second
    // export never starts over a first.
    if (path.isEmpty() || isExporting())
        return;
    const QString month = wholeHistory ? QString() : month_;
    // Only an open SQLite store is exported off this thread; any other store is exported here,
    // through its own interface.
    const auto* file = dynamic_cast<const SqliteHistoryStore*>(&store_);
    if (!file || !file->isOpen()) {
        exportHere(path, month);
        return;
    }
    // 50,000 rows take a quarter of a second and more: read and written on
    // a thread of their own, the window goes on answering meanwhile.
    const QByteArray history = QFile::encodeName(file->path());
    cancelExport_ = false;
    exportPath_ = path;
    // The buttons are disabled first; isExporting() becomes true when the thread is assigned to
    // exporter_ below.
    setExporting(true);
    // Everything the thread needs is captured by value; this is used only for the cancel flag and
    // to post the result back.
    exporter_ = std::thread([this, history, path, month] {
        // The thread checks cancelExport_ as it goes; raising the flag ends the run with
        // Cancelled.
        const ExportRun run = exportHistoryFile(history, path, month, cancelExport_);
        // Dropped with the window if it goes first: the destructor waits
        // for this thread, so the window is there to post to.
        QMetaObject::invokeMethod(this, [this, run, path, month] { exportEnded(run, path, month); },
                                  Qt::QueuedConnection);
    });
}

void HistoryWindow::exportEnded(const ExportRun& run, const QString& path, const QString& month)
{
    // The thread has already posted this call, so the join returns almost at once and makes
    // isExporting() false before the buttons come back.
    if (exporter_.joinable())
        exporter_.join();
    setExporting(false);
    // Done may still carry an error text; HandBack redoes the export on this thread through the
    // store; Cancelled needs no message.
    switch (run.end) {
    case ExportRun::End::Done:
        if (!run.error.isEmpty())
            ui_.message(this, QStringLiteral("The history could not be exported: %1").arg(run.error),
                        QStringLiteral("Error"), BoxIcon::Error);
        break;
    case ExportRun::End::HandBack:
        exportHere(path, month);
        break;
    case ExportRun::End::Cancelled:
        break;
    }
}

void HistoryWindow::exportHere(const QString& path, const QString& month)
{
    // An empty text means the file was written.
    const QString error = exportHistory(store_, path, month);
    if (!error.isEmpty())
        ui_.message(this, QStringLiteral("The history could not be exported: %1").arg(error), QStringLiteral("Error"),
                    BoxIcon::Error);
}

void HistoryWindow::reject()
{
    // QDialog routes Escape and the title bar's close through reject(), so the question is asked
    // on every path out.
    if (mayClose())
        QDialog::reject();
}

bool HistoryWindow::mayClose()
{
    if (!isExporting() || stopAgreed_)
        return true;
    // While the question is open, further closes are refused without asking again.
    if (askingToStop_)
        return false;
    askingToStop_ = true;
    // Closing the box keeps the export going: the last button.
    ui_.ask(this,
            QStringLiteral("The history is still being exported to %1.\n\nStop the export and close the window?")
                .arg(QDir::toNativeSeparators(exportPath_)),
            QStringLiteral("History"), {QStringLiteral("Stop"), QStringLiteral("Go on")},
            [w = QPointer<HistoryWindow>(this)](int answer) {
                // The window may be gone by the time the user answers.
                if (!w)
                    return;
                w->askingToStop_ = false;
                if (answer != 0)
                    return;
                // stopAgreed_ lets the close() below pass mayClose() while the thread is still
                // stopping; the destructor then waits for it.
                w->stopAgreed_ = true;
                w->cancelExport_ = true;
                w->close();
            });
    // The window stays for now; the answer decides later.
    return false;
}

void HistoryWindow::setExporting(bool running)
{
    cmdExportMonth->setEnabled(!running);
    cmdExportAll->setEnabled(!running);
    lblExporting->setVisible(running);
    // The busy cursor covers the whole window until the export ends.
    if (running)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

HistoryWindow* showHistoryWindow(HistoryStore& store, UiHost& ui, QWidget* owner)
{
    auto* w = new HistoryWindow(store, ui, owner);
    // Not modal: it may stay open beside the strip's menu through a
    // connection. Over a modal owner it is usable all the same, as the
    // owner's own window.
    // Centred at the size its contents give it.
    if (w->layout())
        w->layout()->activate();
    centreWithFrame(w, ui);
    showModal(w, Qt::NonModal);
    return w;
}

} // namespace korrin
