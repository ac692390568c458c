// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include "dial/connectionlist.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace korrin {

// The connections there are, as a test sets them. The peers are those of the
// listing; the listing is handed over from the event loop, as NetworkManager's
// answer comes, or held until release() when hold is set.
class FakeConnectionLister : public ConnectionLister {
public:
    Presence peer(const QString& name) const override
    {
        ++peerLooks;
        if (peersHidden)
            return Presence::Unknown;
        for (const KnownConnection& c : listing.peers)
            if (c.name == name)
                return Presence::Present;
        return Presence::Absent;
    }
    void list(QObject* context, std::function<void(const ConnectionListing&)> done) override
    {
        ++lists;
        held.append({QPointer<QObject>(context), std::move(done)});
        if (!hold)
            QTimer::singleShot(0, context, [this] { release(); });
    }
    // Answers every question held, with the listing as it is now.
    void release()
    {
        const auto answers = std::exchange(held, {});
        for (const auto& a : answers)
            if (a.context)
                a.done(listing);
    }

    static KnownConnection peerNamed(const QString& name)
    {
        return {name, DialerKind::Pppd, QStringLiteral("pppd peer"), {}};
    }
    static KnownConnection profile(const QString& id, const QString& kind, const QString& uuid = QStringLiteral("uuid"))
    {
        return {id, DialerKind::NetworkManager, kind, uuid};
    }

    ConnectionListing listing;
    bool peersHidden = false;   // the peers' folder may not be read
    bool hold = false;
    int lists = 0;
    mutable int peerLooks = 0;

private:
    struct Held {
        QPointer<QObject> context;
        std::function<void(const ConnectionListing&)> done;
    };
    QList<Held> held;
};

} // namespace korrin
