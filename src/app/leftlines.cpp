// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/leftlines.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSlider>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "app/datawatch.h"
#include "app/form1.h"
#include "app/linkwatch.h"
#include "app/program.h"
#include "history/historystore.h"
#include "platform/uihost.h"
#include "storage/safefile.h"

namespace korrin {

namespace {

// Anything at all at the path, or a path that cannot be looked at.
bool somethingAt(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
}

} // namespace

LeftUpMarker::Found LeftUpMarker::look() const
{
    if (path_.isEmpty())
        return Found::Absent;
    struct stat st;
    if (::lstat(QFile::encodeName(path_).constData(), &st) != 0)
        return errno == ENOENT ? Found::Absent : Found::Odd;
    return fileio::unusableWhy(st).isEmpty() ? Found::Ours : Found::Odd;
}

bool LeftUpMarker::set()
{
    if (path_.isEmpty())
        return false;
    const QFileInfo info(path_);
    const QByteArray target = QFile::encodeName(path_);
    try {
        // A new file renamed over whatever stands there: a link is replaced,
        // never written through.
        fileio::TempFile temp = fileio::writeTemp(target, QFile::encodeName(info.fileName()) + ".tmp-", QByteArray());
        if (fileio::landTemp(temp.fd.get(), temp.path, target) != 0)
            return false;
        fileio::syncFolder(QFile::encodeName(info.path()));
        return true;
    } catch (...) {
        return false;
    }
}

void LeftUpMarker::clear()
{
    if (path_.isEmpty())
        return;
    const QFileInfo info(path_);
    if (::unlink(QFile::encodeName(path_).constData()) == 0 || errno != EISDIR)
        return;
    // A folder is put aside rather than emptied: what is in it is not ours
    // to remove, and left there it would have every start open the history.
    try {
        fileio::keepAside(QFile::encodeName(info.path()), QFile::encodeName(info.fileName()));
    } catch (...) {
    }
}

bool historyWorkWaiting(const QString& historyPath)
{
    return LeftUpMarker(LeftUpMarker::beside(historyPath)).look() != LeftUpMarker::Found::Absent
        || somethingAt(historyPath + QStringLiteral(".pending"));
}

LeftLine leftLineOf(const HistoryRecord& row)
{
    LeftLine line;
    line.dialer = row.dialer;
    line.process = row.line.process;
    line.uuid = row.line.uuid;
    line.activePath = row.line.activePath;
    return line;
}

HistoryRecord::Line historyLineOf(const LeftLine& line)
{
    return {line.process, line.uuid, line.activePath};
}

QString settledReason(const QString& reason, LeftLineEnd end, const QString& why)
{
    QString what;
    switch (end) {
    case LeftLineEnd::Gone: what = QStringLiteral("it had ended by the next start"); break;
    case LeftLineEnd::Kept: what = QStringLiteral("kept up at the next start"); break;
    case LeftLineEnd::HungUp: what = QStringLiteral("hung up at the next start"); break;
    case LeftLineEnd::NotHungUp:
        what = QStringLiteral("it could not be hung up at the next start");
        if (!why.isEmpty())
            what += QStringLiteral(": ") + why;
        break;
    }
    return reason.isEmpty() ? what : reason + QStringLiteral("; ") + what;
}

QString leftLineQuestion(const HistoryRecord& row)
{
    const QDateTime when = (row.start.isValid() ? row.start : row.end).toLocalTime();
    QString text = QStringLiteral("A connection korrin started on %1").arg(when.toString(QStringLiteral("yyyy-MM-dd 'at' HH:mm")));
    if (!row.entry.isEmpty())
        text += QStringLiteral(" (%1)").arg(row.entry);
    return text + QStringLiteral(" is still up.\n\nkorrin ended without hanging it up: its units were not booked, "
                                 "and nothing ends it at its planned time.");
}

QString leftReason(const LinkFacts& facts)
{
    return facts.outcome == u"up" ? QStringLiteral("korrin ended with the line up")
                                  : QStringLiteral("korrin ended while the line was still being dialled");
}

LeftLines::LeftLines(Platform& platform, Program& program) : p_(platform), program_(program) {}

void LeftLines::leave()
{
    try {
        // With no line up there is nothing to write: a history not opened
        // yet is not opened for it.
        const LeftLine line = p_.dialer.leftLine();
        if (line.isEmpty())
            return;
        HistoryStore* history = program_.history();
        if (!history)
            return;
        // Marked before the row is written: a korrin killed in between has
        // the next start look at the history for nothing, rather than miss it.
        marker_.set();
        Form1& form = program_.form1();
        const LinkFacts facts = program_.link().facts();
        HistoryRecord r = program_.connectionRecord(form.connected() ? form.connectedAt() : QDateTime(),
                                                    form.plannedSeconds(), form.sldTime->value(), facts);
        r.outcome = kLeftRunning;
        r.reason = leftReason(facts);
        r.dialer = line.dialer;
        r.line = historyLineOf(line);
        // The row kept while it ran, if there is one, is the one that says so.
        history->finishRunning(program_.data().takeRunning(), r);
    } catch (...) {
        // The program ends all the same; the running row, if any, is closed
        // as interrupted at the next start.
    }
}

void LeftLines::check()
{
    HistoryStore* history = program_.history();
    if (!history)
        return;
    QList<HistoryRecord> rows;
    try {
        rows = history->leftLines();
    } catch (...) {
        return;
    }
    if (rows.isEmpty() && marker_.look() != LeftUpMarker::Found::Absent)
        marker_.clear();
    for (const HistoryRecord& row : rows) {
        ++probing_;
        QPointer<LeftLines> self(this);
        p_.dialer.probeLeftLine(leftLineOf(row), [self, row](LeftLineState state) {
            if (self)
                self->probed(row, state);
        });
    }
}

void LeftLines::probed(const HistoryRecord& row, LeftLineState state)
{
    --probing_;
    switch (state) {
    case LeftLineState::Up:
        queue_.append(row);
        askNext();
        break;
    case LeftLineState::Gone:
        settle(row, LeftLineEnd::Gone);
        break;
    case LeftLineState::Unknown:
        // Looked at again at the next start.
        break;
    }
    dropMarkerIfDone();
}

void LeftLines::askNext()
{
    if (asking_ || queue_.isEmpty())
        return;
    asking_ = true;
    const HistoryRecord row = queue_.takeFirst();
    QPointer<LeftLines> self(this);
    p_.ui.ask(&program_.form1(), leftLineQuestion(row), QStringLiteral("Connection still up"),
              {QStringLiteral("Disconnect"), QStringLiteral("Keep")}, [self, row](int button) {
                  if (self)
                      self->answered(row, button == 0);
              });
}

void LeftLines::answered(const HistoryRecord& row, bool disconnect)
{
    if (!disconnect) {
        settle(row, LeftLineEnd::Kept);
        asking_ = false;
        askNext();
        dropMarkerIfDone();
        return;
    }
    QPointer<LeftLines> self(this);
    p_.dialer.endLeftLine(leftLineOf(row), [self, row](const QString& why) {
        if (!self)
            return;
        if (why.isEmpty()) {
            self->settle(row, LeftLineEnd::HungUp);
        } else {
            self->settle(row, LeftLineEnd::NotHungUp, why);
            self->p_.ui.message(&self->program_.form1(),
                                QStringLiteral("The connection korrin left up could not be ended: %1.").arg(why),
                                QStringLiteral("Error"), BoxIcon::Warning);
        }
        // The next question only once this line is dealt with.
        self->asking_ = false;
        self->askNext();
        self->dropMarkerIfDone();
    });
}

void LeftLines::settle(const HistoryRecord& row, LeftLineEnd end, const QString& why)
{
    HistoryStore* history = program_.history();
    if (!history)
        return;
    try {
        history->settleLeftLine(row.id, settledReason(row.reason, end, why));
    } catch (...) {
    }
}

void LeftLines::dropMarkerIfDone()
{
    // A line being asked about or ended is still left; so is one that
    // could not be looked at, or settled, and which the next start asks about.
    if (busy() > 0 || marker_.look() == LeftUpMarker::Found::Absent)
        return;
    HistoryStore* history = program_.history();
    if (!history)
        return;
    try {
        if (history->leftLines().isEmpty())
            marker_.clear();
    } catch (...) {
    }
}

} // namespace korrin
