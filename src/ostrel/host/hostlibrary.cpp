// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "hostlibrary.h"

#include "com/classregistry.h"
#include "com/versioninfo.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace host {

using namespace com;

namespace {
QString guidText(const GUID& g) { return QString::fromStdString(g.toString()); }
} // namespace

// One shared instance, created on first use, so every caller sees the same loaded libraries.
HostLibrary& HostLibrary::instance()
{
    static HostLibrary lib;
    return lib;
}

// Returns a handle the caller must keep or close; every failure leaves error set and nothing
// loaded.
void* HostLibrary::open(const QString& path, QString* error)
{
    auto fail = [&](const QString& text) -> void* {
        if (error)
            *error = text;
        return nullptr;
    };
    // A bare name would be looked up along the library search path.
    if (!QDir::isAbsolutePath(path))
        return fail(QStringLiteral("The library path \"%1\" is not absolute.").arg(path));
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("The library %1 was not found.").arg(path));
    // The version block is read from the file before dlopen, so a file that is not a shared
    // library for this machine is refused without running any of its code.
    std::string why;
    auto info = readVersionInfo(path.toStdString(), &why);
    if (!info)
        return fail(QStringLiteral("%1 is not a control library: %2.").arg(path, QString::fromStdString(why)));
    // RTLD_NOW resolves every symbol at load, so a library with missing dependencies fails here
    // rather than at a later call. RTLD_LOCAL keeps its symbols from satisfying libraries loaded
    // later.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return fail(QStringLiteral("%1 could not be loaded: %2").arg(path, QString::fromLocal8Bit(dlerror())));
    if (!dlsym(handle, "DllGetClassObject")) {
        dlclose(handle);
        return fail(QStringLiteral("%1 is not a control library: it has no DllGetClassObject.").arg(path));
    }
    return handle;
}

ComPtr<IClassFactory> HostLibrary::classObject(const CLSID& clsid, QString* error)
{
    return classObject(clsid, error, false);
}

// The registry is read afresh on each call, so registrations made since the last call count. With
// anyLoaded, an unregistered class is asked of every library already loaded, in map order, and the
// first one that gives a factory wins.
ComPtr<IClassFactory> HostLibrary::classObject(const CLSID& clsid, QString* error, bool anyLoaded)
{
    auto fromLibrary = [&](void* handle) {
        ComPtr<IClassFactory> factory;
        // A library without the entry, or whose entry fails, yields a null factory.
        auto get = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
        if (get)
            get(&clsid, &IClassFactory::iid, factory.putVoid());
        return factory;
    };
    ClassRegistry registry;
    QString registryError;
    if (!registry.load(&registryError)) {
        if (error)
            *error = QStringLiteral("The class registry cannot be read: %1").arg(registryError);
        return nullptr;
    }
    const std::optional<QString> path = registry.inprocServer(clsid);
    if (!path) {
        if (anyLoaded)
            for (const auto& [p, handle] : loaded_)
                if (auto factory = fromLibrary(handle))
                    return factory;
        if (error)
            *error = QStringLiteral("The class %1 is not registered. Register the library that provides it "
                                    "(File > Register Library...).")
                         .arg(guidText(clsid));
        return nullptr;
    }
    // The canonical path is the key, so different spellings of one file share one handle.
    const QString canonical = QFileInfo(*path).canonicalFilePath();
    auto known = loaded_.find(canonical);
    void* handle = known == loaded_.end() ? nullptr : known->second;
    if (!handle) {
        QString why;
        handle = open(*path, &why);
        if (!handle) {
            if (error)
                *error = QStringLiteral("The class %1 cannot be used. %2").arg(guidText(clsid), why);
            return nullptr;
        }
        // Loaded handles stay in loaded_ for later calls; nothing here closes them.
        loaded_[canonical] = handle;
    }
    auto factory = fromLibrary(handle);
    if (!factory && error)
        *error = QStringLiteral("The library %1 does not provide the class %2.").arg(*path, guidText(clsid));
    return factory;
}

// Maps a library to its resource folder by removing the lib prefix and the last suffix and
// lowercasing the rest: /usr/lib/libShapes.so with number 7 gives ":/shapes/7.bmp".
QString HostLibrary::resourcePath(const QString& libraryPath, int number)
{
    QString base = QFileInfo(libraryPath).completeBaseName();
    if (base.startsWith(QStringLiteral("lib")))
        base = base.mid(3);
    return QStringLiteral(":/%1/%2.bmp").arg(base.toLower()).arg(number);
}

bool HostLibrary::registerLibrary(const QString& file, bool unregister, QString* message)
{
    // Made absolute so a relative path passes open's absolute-path check.
    const QString path = QFileInfo(file).absoluteFilePath();
    auto say = [&](const QString& text, bool ok) {
        if (message)
            *message = text;
        return ok;
    };
    if (!QFileInfo::exists(path))
        return say(QStringLiteral("The library %1 was not found.").arg(path), false);
    std::string why;
    auto info = readVersionInfo(path.toStdString(), &why);
    if (!info)
        return say(QStringLiteral("%1 is not a control library: %2.").arg(path, QString::fromStdString(why)), false);
    // Checked before loading, so a library without the mark is never loaded for registration.
    if (!info->selfRegister())
        return say(QStringLiteral("%1 does not register itself (its version block has no OLESelfRegister mark).")
                       .arg(path),
                   false);
    QString openError;
    void* handle = open(path, &openError);
    if (!handle)
        return say(openError, false);
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, entry));
    // A missing entry point is recorded as E_NOTIMPL but is reported by name below.
    const HRESULT hr = fn ? fn() : E_NOTIMPL;
    // Registration creates no objects; a library still in use stays loaded anyway.
    dlclose(handle);
    if (!fn)
        return say(QStringLiteral("%1 has no %2.").arg(path, QLatin1String(entry)), false);
    // A failing HRESULT such as 0x80070005 is shown as eight zero-padded hex digits.
    if (FAILED(hr))
        return say(QStringLiteral("%1 failed in %2 (error 0x%3).")
                       .arg(path, QLatin1String(entry))
                       .arg(uint32_t(hr), 8, 16, QLatin1Char('0')),
                   false);
    return say(unregister ? QStringLiteral("%1 was unregistered.").arg(path)
                          : QStringLiteral("%1 was registered.").arg(path),
               true);
}

} // namespace host
