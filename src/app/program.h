// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "history/historystore.h"
#include "log/connlog.h"
#include "platform/platform.h"
#include "settings/frmoptions.h"

namespace korrin {

class Form1;
class ConnectionChoice;
class ConnectionLister;
class frmStatus;
class frmMenus;
class LinkWatch;
class DataWatch;
class HistoryWindow;
class LeftLines;

// What every korrin does with a history as it opens, before anything reads
// it: the connections that a killed or crashed korrin left marked running
// end as interrupted, with the figures they last saved, and the log's
// records are taken in (once ever). Never throws.
void prepareHistory(HistoryStore& history, const ConnectionLog& log);

// Owns the program's windows for the whole run and hands each of them the
// others and the platform.
class Program : public QObject {
    Q_OBJECT
public:
    explicit Program(Platform& platform);
    ~Program() override;

    // Start-up: the main window's load step, then the main window is shown.
    void start();

    Form1& form1() { return *form1_; }
    frmStatus& status();
    frmMenus& menus();
    LinkWatch& link() { return *link_; }
    DataWatch& data() { return *data_; }
    // Lines left up when korrin ends, and found again at the next start.
    LeftLines& leftLines() { return *leftLines_; }
    ConnectionChoice& choice() { return *choice_; }

    // Where Connect and the options find the connections there are; none by
    // default (tests without one): every entry name is dialled as it stands.
    void setConnections(ConnectionLister* lister);

    // Called by the main window's start-up and clock.
    void showStatus();
    void setStatusText(const QString& text);
    void openOptions(QWidget* parent);
    void openLog(QWidget* parent);

    // The history the program adds to; none by default (tests without one).
    void setHistory(HistoryStore* store) { history_ = store; }
    // The history, opened by `open` when something first needs it. At start
    // it is opened once the main window has first been painted (the first
    // window does not wait for the file), and only if `waiting` says there is
    // work for it then; without `waiting`, always.
    void setHistoryOpener(std::function<HistoryStore*()> open, std::function<bool()> waiting = {})
    {
        opener_ = std::move(open);
        waiting_ = std::move(waiting);
    }
    // The history, opened now if it was not yet; null without one.
    HistoryStore* history();
    bool historyOpened() const { return history_ != nullptr; }
    // A row for the connection that is ending, from the live settings record
    // as it stands before the disconnection refreshes it. start is invalid
    // when no connection was running. Never throws; a failure is told once.
    void recordConnection(const QDateTime& start, qint64 plannedSeconds, int units, const LinkFacts& link = {});
    // The history's record of the connection as it stands now (throws what
    // the live settings throw).
    HistoryRecord connectionRecord(const QDateTime& start, qint64 plannedSeconds, int units, const LinkFacts& link);
    void openHistory(QWidget* owner);

    Platform& platform;
    ConnectionLog log;
    OptionsHolder options;

private:
    void tellHistoryNotice();
    // What the program does with a history as it opens, before anything
    // reads it: rows of korrins that died closed, the log taken in, a notice
    // told, the lines left up looked at.
    void historyStarted();

    HistoryStore* history_ = nullptr;
    std::function<HistoryStore*()> opener_;
    std::function<bool()> waiting_;
    QPointer<HistoryWindow> historyWindow_;
    std::unique_ptr<Form1> form1_;
    std::unique_ptr<frmMenus> menus_;
    std::unique_ptr<frmStatus> status_;
    std::unique_ptr<LinkWatch> link_;
    std::unique_ptr<DataWatch> data_;
    std::unique_ptr<LeftLines> leftLines_;
    std::unique_ptr<ConnectionChoice> choice_;
};

} // namespace korrin
