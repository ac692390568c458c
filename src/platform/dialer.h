#pragma once
#include <QString>
#include <QStringList>
#include <stdexcept>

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

// The dialer is addressed by dispatch id only. A failing member raises DialError.
class Dialer {
public:
    virtual ~Dialer() = default;
    virtual void setText(int dispId, const QString& value) = 0;
    virtual void call(int dispId) = 0;
};

// Records every member used, for tests. Passwords are recorded as "<secret>"
// unless told otherwise, so test output never shows them.
class RecordingDialer : public Dialer {
public:
    void setText(int dispId, const QString& value) override;
    void call(int dispId) override;
    QStringList calls;          // "set 5 MyConnection", "call 11"
    int failAt = -1;            // dispatch id that raises DialError
    bool showSecrets = true;
};

} // namespace korrin
