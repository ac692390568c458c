// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// Finding classes through the per-user class registry and loading the
// libraries that serve them.
#pragma once

#include "com/entrypoints.h"

#include <QString>

#include <map>

namespace host {

class HostLibrary {
public:
    // One per process: libraries stay loaded for as long as it runs, since
    // objects and code from them may still be alive anywhere in the host.
    static HostLibrary& instance();

    // The class object of a registered class.
    com::ComPtr<com::IClassFactory> classObject(const com::CLSID& clsid, QString* error);

    // An object of the class: registered, or served by a library already loaded
    // (as the standard picture is).
    template <class I>
    com::ComPtr<I> create(const com::CLSID& clsid, QString* error)
    {
        com::ComPtr<I> obj;
        if (auto factory = classObject(clsid, error, true)) {
            const com::HRESULT hr = factory->CreateInstance(nullptr, I::iid, obj.putVoid());
            if (com::FAILED(hr) && error)
                *error = QStringLiteral("An object of class %1 could not be created (error 0x%2).")
                             .arg(QString::fromStdString(clsid.toString()))
                             .arg(uint32_t(hr), 8, 16, QLatin1Char('0'));
        }
        return obj;
    }

    // The resource with the number from a loaded library ("Ostrel", 30000).
    static QString resourcePath(const QString& libraryPath, int number);

    // Registers (or unregisters) a library file through its own entry points,
    // called only when the file carries the self-register mark.
    static bool registerLibrary(const QString& path, bool unregister, QString* message);

private:
    com::ComPtr<com::IClassFactory> classObject(const com::CLSID& clsid, QString* error, bool anyLoaded);
    // Loads a file that is a control library of this machine; null with a reason otherwise.
    static void* open(const QString& path, QString* error);

    std::map<QString, void*> loaded_;  // by canonical path
};

} // namespace host
