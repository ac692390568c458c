// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// One korrin per session and display: a second start shows the running
// one's main window and ends, so that two never count down, book and dial
// the same line side by side.
//
// The running korrin holds an flock on a file in a private folder of the
// user (under XDG_RUNTIME_DIR, or /tmp/korrin-UID) and listens on a Unix
// stream socket beside it. The lock, not the socket, says who runs: the
// kernel lets go of it when a korrin dies, however it dies, so a socket left
// behind never keeps the next one from starting.
//
// The socket is a plain one, watched by a QSocketNotifier: Qt Network and
// the libraries it pulls in would cost more memory at start than all the
// rest of this.
#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

namespace korrin {

class SingleInstance : public QObject {
public:
    enum Start {
        First,      // this one is the session's korrin: run, and listen()
        Told,       // the running one was asked to show its main window
        NoAnswer,   // one runs but did not answer: problem() says so
        Unguarded,  // no private folder or lock to be had: run all the same
    };

    // The folders to try, in order: XDG_RUNTIME_DIR/korrin, /tmp/korrin-UID.
    static QList<QByteArray> sessionFolders();
    // The display this korrin would show on, as a file name.
    static QByteArray sessionName();

    explicit SingleInstance(QList<QByteArray> folders = sessionFolders(), QByteArray name = sessionName(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Claims the session, or asks the korrin that has it to show its main
    // window, waiting up to waitMs for one that is still starting. Needs no
    // application object and no display.
    Start start(int waitMs = 15000);
    QString problem() const { return problem_; }
    // Where the lock and the socket are (after start): for messages and tests.
    QByteArray socketPath() const { return socketPath_; }

    // After a start that came First, with the application object made:
    // answers a request of this user to show the main window by calling
    // `show`. Anything else that reaches the socket is ignored.
    bool listen(std::function<void()> show);
    // Stops answering; the lock is kept until the program ends.
    void stop();

private:
    bool openLock(const QByteArray& folder, QString& why);
    void accept();

    QList<QByteArray> folders_;
    QByteArray name_;
    QByteArray socketPath_;
    int lockFd_ = -1;
    bool locked_ = false;
    QString problem_;
    int listenFd_ = -1;
    // Holds what listen() made: the listening notifier and the callers.
    QObject* listening_ = nullptr;
    QSocketNotifier* accepting_ = nullptr;
    std::function<void()> show_;
};

} // namespace korrin
