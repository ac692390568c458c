// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dial/lazybus.h"

namespace korrin {

LazyBus::LazyBus() : state_(std::make_shared<State>()) {}

LazyBus::LazyBus(const QDBusConnection& bus) : state_(std::make_shared<State>())
{
    state_->bus = bus;
}

// The first call makes the system bus connection unless one was given. The state is shared, so
// every copy sees it, even through a const get().
QDBusConnection& LazyBus::get() const
{
    if (!state_->bus)
        state_->bus = QDBusConnection::systemBus();
    return *state_->bus;
}

} // namespace korrin
