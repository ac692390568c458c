// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QDBusConnection>
#include <memory>
#include <optional>

namespace korrin {

// A D-Bus connection made the first time it is asked for: korrin starts
// without the system bus, which only a dial, a look at NetworkManager's
// profiles or a line NetworkManager was left holding needs. Copies share one
// connection.
class LazyBus {
public:
    // The system bus.
    LazyBus();
    // A connection that is already there (a private bus, in tests); not
    // explicit, so that it stands wherever a connection is given.
    LazyBus(const QDBusConnection& bus);

    // The connection, made now if it was not yet.
    QDBusConnection& get() const;
    bool made() const { return state_->bus.has_value(); }

private:
    struct State {
        std::optional<QDBusConnection> bus;
    };
    std::shared_ptr<State> state_;
};

} // namespace korrin
