// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

#include "platform/processmark.h"

namespace korrin {

// Dispatch ids of the dialer's members.
namespace dial {
constexpr int EntryName = 5;
constexpr int PhoneNumber = 6;
constexpr int UserName = 2;
constexpr int Password = 3;
constexpr int Domain = 8;
constexpr int Dial = 11;
constexpr int HangUp = 9;
} // namespace dial

struct DialError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a dispatch id names, among the text members and among the methods.
// Every dialer reads its ids through these, so they all take the same ids and
// refuse the others in the same words.
enum class TextMember { EntryName, PhoneNumber, UserName, Password, Domain };
enum class DialMethod { Dial, HangUp };
// DialError "no such dialer property" for an id that is not a text member.
TextMember textMember(int dispId);
// DialError "no such dialer method" for an id that is not a method.
DialMethod dialMethod(int dispId);

enum class LinkState {
    Idle,      // nothing dialled yet
    Dialling,  // the dial has started; the line is not up yet
    Up,        // the line carries traffic
    Down,      // the line was up and has gone, without being asked to
    Failed,    // the dial ended before the line came up
};

// What a dialer knows about the line of its current dial.
struct LinkStatus {
    LinkState state = LinkState::Idle;
    QString target;         // what is dialled: the entry name or the number
    QString reason;         // Down, Failed: a short sentence, lower case, no full stop
    QString interfaceName;  // once known, e.g. "ppp0"
    QString localAddress;   // once known
    int code = -1;          // Down, Failed: the backend's own code (pppd: its exit status)
};

// Bytes through the link; -1 where unknown.
struct LinkCounters {
    qint64 sent = -1;
    qint64 received = -1;
    bool known() const { return sent >= 0 && received >= 0; }
};

// What finds a line again after the korrin that dialled it has ended: it
// outlives korrin on purpose (ending the program does not hang up).
struct LeftLine {
    QString dialer;       // the name() of the dialer that dialled it
    ProcessMark process;  // pppd: its process
    QString uuid;         // NetworkManager: the profile
    QString activePath;   // and its active connection at the time
    bool isEmpty() const { return process.pid <= 0 && uuid.isEmpty(); }
};

enum class LeftLineState { Gone, Up, Unknown };

// The interface's own counters from sysfs; unknown when it does not exist.
LinkCounters interfaceCounters(const QString& interfaceName, const QString& sysNet = QStringLiteral("/sys/class/net"));

// The dialer is addressed by dispatch id only. A failing member raises DialError
// with a sentence a user can read.
//
// Beside the members, a dialer reports the state of the line of its current
// dial to one listener, always from the event loop, never from inside a
// member call. HangUp and a new Dial end the current dial: nothing more is
// reported about it, so a hang-up that was asked for never reads as a drop.
class Dialer {
public:
    using LinkListener = std::function<void(const LinkStatus&)>;

    virtual ~Dialer() = default;
    virtual void setText(int dispId, const QString& value) = 0;
    virtual void call(int dispId) = 0;

    void setLinkListener(LinkListener listener) { listener_ = std::move(listener); }
    // The byte counters of the current dial's line while it is up (read them
    // before HangUp to keep them); unknown otherwise.
    virtual LinkCounters counters() const { return {}; }
    // Which dialer took the current dial, as the history names it.
    virtual QString name() const { return QString(); }

    // What finds the current dial's line again once korrin has ended; empty
    // when nothing was dialled or the dial has ended.
    virtual LeftLine leftLine() const { return {}; }
    // Whether a line an earlier korrin left is still up; Unknown when that
    // cannot be told now (a dialer that cannot say, a service that does not
    // answer in time). done runs once, later, from the event loop.
    virtual void probeLeftLine(const LeftLine& line, std::function<void(LeftLineState)> done);
    // Hangs that line up, and only that one. done(why) runs once, later,
    // from the event loop: why is empty when the line has ended.
    virtual void endLeftLine(const LeftLine& line, std::function<void(const QString& why)> done);

protected:
    void report(const LinkStatus& status)
    {
        if (listener_)
            listener_(status);
    }

private:
    LinkListener listener_;
};

// What a real dialer is told through its members: what to dial and who logs
// on, and the two methods. The later of entry name and phone number is the
// one dialled. The password is wiped when it is replaced and when the dialer
// goes.
class MemberDialer : public Dialer {
public:
    ~MemberDialer() override;
    void setText(int dispId, const QString& value) final;
    void call(int dispId) final;

protected:
    virtual void dial() = 0;
    virtual void hangUp() = 0;

    enum class Target { None, Entry, Phone };
    Target target_ = Target::None;
    QString entry_, phone_, login_, password_, domain_;
};

} // namespace korrin
