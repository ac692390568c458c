#include "history/historywindow.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "history/historyexport.h"
#include "rules/dataplan.h"
#include "platform/textrules.h"
#include "platform/widgets.h"

namespace korrin {

namespace {

QString timeText(const QDateTime& t)
{
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// Hours may run past 99 in a month, so this is not the clock's duration text.
QString hoursText(qint64 secs)
{
    return QStringLiteral("%1:%2:%3")
        .arg(secs / 3600, 2, 10, QLatin1Char('0'))
        .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secs % 60, 2, 10, QLatin1Char('0'));
}

QString bytesText(const std::optional<qint64>& b)
{
    return b ? QLocale().formattedDataSize(*b) : QString();
}

QString outcomeText(const HistoryRecord& r)
{
    if (r.imported)
        return QStringLiteral("imported");
    if (r.reason.isEmpty())
        return r.outcome;
    return r.outcome + QStringLiteral(": ") + r.reason;
}

} // namespace

QString moneyText(double amount, const QString& currency)
{
    const QString n = QString::number(amount, 'f', std::abs(amount - std::round(amount)) < 1e-9 ? 0 : 2);
    return currency.isEmpty() ? n : n + u' ' + currency;
}

void HistoryTableModel::setRecords(QList<HistoryRecord> records)
{
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
    sort(sortColumn_, sortOrder_);
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const
{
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
    static const char* const names[] = {"Start", "End", "Duration", "Units", "Tariff",
                                        "Cost", "Entry", "Outcome", "Received", "Sent"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= records_.size())
        return {};
    const HistoryRecord& r = records_[index.row()];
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
    case Duration: return r.start.isValid() ? hoursText(secondsOnline(r)) : QString();
    case Units: return r.units;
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
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::stable_sort(records_.begin(), records_.end(), [&](const HistoryRecord& a, const HistoryRecord& b) {
        return order == Qt::AscendingOrder ? key(a) < key(b) : key(b) < key(a);
    });
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

HistoryWindow::HistoryWindow(HistoryStore& store, UiHost& ui, QWidget* parent)
    : QDialog(parent), store_(store), ui_(ui)
{
    setObjectName(QStringLiteral("frmHistory"));
    chooseFile_ = [](QWidget* p, const QString& suggested) {
        return QFileDialog::getSaveFileName(p, QStringLiteral("Export history"), suggested,
                                            QStringLiteral("CSV files (*.csv);;All files (*)"));
    };
    build();
    reload();
}

void HistoryWindow::build()
{
    setWindowTitle(QStringLiteral("History"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/korrin/icon.png")));
    resize(1000, 640);

    lstMonths = named(new QListWidget, "lstMonths");
    lstMonths->setFixedWidth(150);

    lblConnections = named(new QLabel, "lblConnections");
    lblOnline = named(new QLabel, "lblOnline");
    lblUnits = named(new QLabel, "lblUnits");
    lblCost = named(new QLabel, "lblCost");
    lblData = named(new QLabel, "lblData");
    auto* totals = new QHBoxLayout;
    for (QLabel* l : {lblConnections, lblOnline, lblUnits, lblCost, lblData}) {
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        totals->addWidget(l);
    }
    totals->addStretch();

    bars_ = new QBarSet(QStringLiteral("Cost"));
    auto* series = new QBarSeries;
    series->append(bars_);
    chart_ = new QChart;
    chart_->addSeries(series);
    chart_->legend()->hide();
    chart_->setMargins(QMargins(4, 4, 4, 4));
    chart_->setBackgroundRoundness(0);
    chart_->setDropShadowEnabled(false);
    chart_->setAnimationOptions(QChart::NoAnimation);
    daysAxis_ = new QBarCategoryAxis;
    // Day numbers stay whole; a smaller font keeps 31 of them side by side.
    daysAxis_->setTruncateLabels(false);
    QFont small = daysAxis_->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    daysAxis_->setLabelsFont(small);
    costAxis_ = new QValueAxis;
    costAxis_->setLabelFormat(QStringLiteral("%g"));
    chart_->addAxis(daysAxis_, Qt::AlignBottom);
    chart_->addAxis(costAxis_, Qt::AlignLeft);
    series->attachAxis(daysAxis_);
    series->attachAxis(costAxis_);
    chtDays = named(new QChartView(chart_), "chtDays");
    // Bars and grid are straight lines: no smoothing needed, and a month
    // switch repaints faster without it.
    chtDays->setRenderHint(QPainter::Antialiasing, false);
    chtDays->setMinimumHeight(200);

    model_ = new HistoryTableModel(this);
    tblConnections = named(new QTableView, "tblConnections");
    tblConnections->setModel(model_);
    tblConnections->setSortingEnabled(true);
    tblConnections->sortByColumn(HistoryTableModel::End, Qt::AscendingOrder);
    tblConnections->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblConnections->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblConnections->verticalHeader()->hide();
    tblConnections->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    tblConnections->horizontalHeader()->setStretchLastSection(true);
    const int widths[] = {128, 128, 62, 42, 62, 50, 120, 70, 70, 70};
    for (int c = 0; c < HistoryTableModel::ColumnCount; ++c)
        tblConnections->setColumnWidth(c, widths[c]);

    cmdExportMonth = named(new QPushButton(QStringLiteral("Export month...")), "cmdExportMonth");
    cmdExportAll = named(new QPushButton(QStringLiteral("Export all...")), "cmdExportAll");
    cmdClose = named(new QPushButton(QStringLiteral("Close")), "cmdClose");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdExportMonth);
    buttons->addWidget(cmdExportAll);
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
        if (row >= 0)
            showMonth(lstMonths->item(row)->data(Qt::UserRole).toString());
    });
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
    fillMonths(lstMonths->currentRow() > 0 ? month_ : QString());
}

void HistoryWindow::fillMonths(const QString& keep)
{
    const QStringList months = store_.months();
    const QSignalBlocker block(lstMonths);
    lstMonths->clear();
    for (const QString& m : months) {
        const QDate d = QDate::fromString(m + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
        auto* item = new QListWidgetItem(QLocale().standaloneMonthName(d.month()) + u' ' + QString::number(d.year()));
        item->setData(Qt::UserRole, m);
        lstMonths->addItem(item);
    }
    if (months.isEmpty()) {
        showMonth(QDate::currentDate().toString(QStringLiteral("yyyy-MM")));
        return;
    }
    const int row = std::max(0, static_cast<int>(months.indexOf(keep)));
    lstMonths->setCurrentRow(row);
    showMonth(months[row]);
}

void HistoryWindow::showMonth(const QString& month)
{
    month_ = month;
    QList<HistoryRecord> records = store_.month(month);
    const MonthTotals t = monthTotals(records);
    QString currency;
    for (auto it = records.crbegin(); it != records.crend() && currency.isEmpty(); ++it)
        currency = it->currency;
    lblConnections->setText(QStringLiteral("Connections: %1").arg(t.connections));
    lblOnline->setText(QStringLiteral("Time online: %1").arg(hoursText(t.secondsOnline)));
    lblUnits->setText(QStringLiteral("Units: %1").arg(t.units));
    lblCost->setText(QStringLiteral("Cost: %1").arg(moneyText(t.cost, currency)));
    lblData->setText(QStringLiteral("Data: %1").arg(bytesText(bytesOf(records))));

    const QList<double> days = dailyCost(records, month);
    QStringList labels;
    for (int i = 1; i <= days.size(); ++i)
        labels.append(QString::number(i));
    bars_->remove(0, bars_->count());
    bars_->append(days);
    daysAxis_->setCategories(labels);
    const double top = days.isEmpty() ? 0 : *std::max_element(days.begin(), days.end());
    costAxis_->setRange(0, top > 0 ? top * 1.1 : 1);
    costAxis_->applyNiceNumbers();
    const QDate d = QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    chart_->setTitle(QStringLiteral("Cost per day, %1 %2%3")
                         .arg(QLocale().standaloneMonthName(d.month()))
                         .arg(d.year())
                         .arg(currency.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(currency)));

    model_->setRecords(std::move(records));

    // A file found damaged while reading was put aside: say so, once, after
    // this step has finished.
    const QString notice = store_.takeNotice();
    if (!notice.isEmpty())
        QTimer::singleShot(0, this, [this, notice] {
            ui_.message(this, notice, QStringLiteral("Error"), BoxIcon::Warning);
        });
}

void HistoryWindow::exportCsv(bool wholeHistory)
{
    const QString suggested = wholeHistory ? QStringLiteral("history.csv")
                                           : QStringLiteral("history-%1.csv").arg(month_);
    const QString path = chooseFile_(this, suggested);
    if (path.isEmpty())
        return;
    const QString error = exportHistory(store_, path, wholeHistory ? QString() : month_);
    if (!error.isEmpty())
        ui_.message(this, QStringLiteral("The history could not be exported: %1").arg(error), QStringLiteral("Error"),
                    BoxIcon::Error);
}

HistoryWindow* showHistoryWindow(HistoryStore& store, UiHost& ui, QWidget* owner)
{
    auto* w = new HistoryWindow(store, ui, owner);
    showModal(w, Qt::ApplicationModal);
    return w;
}

} // namespace korrin
