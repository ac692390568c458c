// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QAbstractTableModel>
#include <QDialog>
#include <atomic>
#include <functional>
#include <thread>

#include "history/historyrules.h"
#include "history/historyexport.h"
#include "history/historystore.h"
#include "platform/uihost.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableView;

namespace korrin {

class DayChart;

// A month's connections as table rows, sortable by any column.
class HistoryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Start, End, Duration, Units, Tariff, Cost, Entry, Outcome, Received, Sent, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;

    void setRecords(QList<HistoryRecord> records);
    const QList<HistoryRecord>& records() const { return records_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    QList<HistoryRecord> records_;
    int sortColumn_ = End;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

// Months down one side; the chosen month's totals, its cost per day and its
// connections.
class HistoryWindow : public QDialog {
    Q_OBJECT
public:
    // Asks where to save an export; empty when the user gives up.
    using FileChooser = std::function<QString(QWidget* parent, const QString& suggested)>;

    HistoryWindow(HistoryStore& store, UiHost& ui, QWidget* parent = nullptr);
    // An export still running is stopped and its new file removed.
    ~HistoryWindow() override;

    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    // Reads the months again and shows the newest.
    void reload();
    // Reads the months again after rows were added. A window on the newest
    // month follows to the newest; one on an older month stays there.
    void refresh();
    // Shows a month, "yyyy-MM".
    void showMonth(const QString& month);
    QString currentMonth() const { return month_; }

    QListWidget* lstMonths;
    QLabel* lblConnections;
    QLabel* lblOnline;
    QLabel* lblUnits;
    QLabel* lblCost;
    QLabel* lblData;
    DayChart* chtDays;
    // What the chart shows: the cost per day or the data per day.
    QComboBox* cboChart;
    QTableView* tblConnections;
    QPushButton* cmdExportMonth;
    QPushButton* cmdExportAll;
    QPushButton* cmdClose;
    // Shown while an export runs.
    QLabel* lblExporting;
    bool isExporting() const { return exporter_.joinable(); }

    HistoryTableModel* model() const { return model_; }

    // Closing while an export runs (Close, Escape, the title bar) first asks
    // whether to stop it; the window stays, and the export goes on, unless
    // told to stop.
    void reject() override;

private:
    void build();
    // Fills the list of months and shows keep, or the newest month when keep
    // is empty or not among them.
    void fillMonths(const QString& keep);
    // Draws the chart of the month shown, cost or data as chosen.
    void fillChart();
    void exportCsv(bool wholeHistory);
    void exportEnded(const ExportRun& run, const QString& path, const QString& month);
    // The export on this thread, through the store: it recovers a damaged file.
    void exportHere(const QString& path, const QString& month);
    void setExporting(bool running);
    // True when nothing is being exported or stopping it was agreed; else
    // asks, once at a time.
    bool mayClose();

    HistoryStore& store_;
    UiHost& ui_;
    FileChooser chooseFile_;
    QString month_;
    HistoryTableModel* model_;
    bool empty_ = true; // no month at all yet
    // The export's rows are read and written off the event loop.
    std::thread exporter_;
    std::atomic<bool> cancelExport_{false};
    QString exportPath_;
    bool askingToStop_ = false;
    bool stopAgreed_ = false;
};

// Opens a history window, not modal, centred on the screen, and returns at
// once; it deletes itself when closed.
HistoryWindow* showHistoryWindow(HistoryStore& store, UiHost& ui, QWidget* owner);

// Money for people: two decimals always, the locale's thousands separators,
// the currency word after it ("1,234.50 Pence").
QString moneyText(double amount, const QString& currency);
// A count with the locale's thousands separators ("12,345").
QString countText(qint64 n);
// The month's labels: "Connections: 396 (20 failed dials not counted)",
// "Cost: 12.50 Pounds, 87.63 Pence (3 connections without a cost)".
QString connectionsText(const MonthTotals& t);
QString costText(const MonthTotals& t);

} // namespace korrin
