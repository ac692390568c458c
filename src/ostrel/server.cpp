// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The library's entry points: class objects, unloading, and registration in the
// per-user class registry.
#include "General.h"
#include "OstrelCtl.h"
#include "cOstrel.h"
#include "com/classregistry.h"
#include "com/entrypoints.h"
#include "com/picture.h"
#include "shell/notifyicon.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

// C linkage and default visibility let the loader find these entry points by their plain names
// even when the rest of the library is built with hidden visibility.
#define OSTREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace com;
using namespace ostrel;

// The class object for T makes T instances on request. It needs no setup of its own, so init
// succeeds at once.
template <class T>
class ClassFactory final : private ObjectCore, public IClassFactory {
public:
    HRESULT init() { return S_OK; }
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        return queryTable({entry<IClassFactory>(this)}, iid, out);
    }
    COM_REFCOUNT

    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override
    {
        // Aggregation is refused. The out pointer, when given, is cleared first so the caller
        // never reads a stale value.
        if (outer) {
            if (out)
                *out = nullptr;
            return CLASS_E_NOAGGREGATION;
        }
        return createInstance<T>(iid, out);
    }
    HRESULT LockServer(bool lock) override
    {
        module::lock(lock);
        return S_OK;
    }
};

// The absolute path this library was loaded from.
QString libraryPath()
{
    Dl_info info{};
    // dladdr on an address inside this library names the file holding that address, not the
    // executable. An empty result makes registration fail.
    if (!dladdr(reinterpret_cast<void*>(&libraryPath), &info) || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    // realpath resolves symlinks and relative parts so the registry holds an absolute path. It
    // requires a buffer of PATH_MAX bytes.
    if (!realpath(info.dli_fname, resolved))
        return {};
    return QString::fromLocal8Bit(resolved);
}

QString str(const GUID& g) { return QString::fromStdString(g.toString()); }

const QString kProgId = QString::fromLatin1(kProgId_cOstrel);

QString typeLibKey()
{
    const TypeLibDesc& lib = TypeLib();
    // With major version 1 and minor 0 the key ends in \1.0. Registration and removal both build
    // it here, so they address the same key.
    return QStringLiteral("TypeLib\\%1\\%2.%3").arg(str(lib.libid)).arg(lib.majorVersion).arg(lib.minorVersion);
}

} // namespace

OSTREL_EXPORT HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** out)
{
    // All three pointers are checked before *out is cleared, so a null out returns E_POINTER
    // without any write.
    if (!clsid || !iid || !out)
        return E_POINTER;
    *out = nullptr;
    if (*clsid == CLSID_cOstrel)
        return createInstance<ClassFactory<cOstrel>>(*iid, out);
    if (*clsid == CLSID_General)
        return createInstance<ClassFactory<General>>(*iid, out);
    if (*clsid == CLSID_StdPicture)
        return createInstance<ClassFactory<StdPicture>>(*iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

OSTREL_EXPORT HRESULT DllCanUnloadNow()
{
    // Unloading is allowed only when module::canUnload agrees and the tray code holds no live Qt
    // objects, whose code would otherwise go away under them.
    return module::canUnload() && !win::DesktopShellBusy() ? S_OK : S_FALSE;
}

OSTREL_EXPORT HRESULT DllRegisterServer()
{
    const QString path = libraryPath();
    // Without a path there is no library to register the classes under, so nothing is written.
    if (path.isEmpty())
        return SELFREG_E_CLASS;
    const TypeLibDesc& lib = TypeLib();
    const QString control = ClassRegistry::clsidKey(CLSID_cOstrel);
    const QString page = ClassRegistry::clsidKey(CLSID_General);
    QString error;
    // Every write goes through one update callback. A false result, with its reason in error,
    // becomes SELFREG_E_CLASS.
    const bool ok = ClassRegistry().update(
        [&](ClassRegistry& r) {
            const QString tl = typeLibKey();
            r.setValue(tl, QStringLiteral("@"), QString::fromStdU16String(lib.description));
            r.setValue(tl + QStringLiteral("\\FLAGS"), QStringLiteral("@"), QString::number(lib.flags));
            // The lcid is formatted in hexadecimal: 0 gives \0\elf64 and 1033 gives \409\elf64.
            r.setValue(tl + QStringLiteral("\\%1\\elf64").arg(lib.lcid, 0, 16), QStringLiteral("@"), path);

            // What hosts read back: the library of each class, the control's
            // mark, toolbox bitmap and misc status.
            r.setValue(control, QStringLiteral("@"), kProgId);
            r.setValue(control + QStringLiteral("\\InprocServer32"), QStringLiteral("@"), path);
            r.createKey(control + QStringLiteral("\\Control"));
            r.setValue(control + QStringLiteral("\\ToolboxBitmap32"), QStringLiteral("@"), path + QStringLiteral(", 30000"));
            r.setValue(control + QStringLiteral("\\MiscStatus"), QStringLiteral("@"), QStringLiteral("0"));
            r.setValue(control + QStringLiteral("\\MiscStatus\\1"), QStringLiteral("@"), QString::number(0x24591));

            r.setValue(page, QStringLiteral("@"), QStringLiteral("OstrelCtl.General"));
            r.setValue(page + QStringLiteral("\\InprocServer32"), QStringLiteral("@"), path);
        },
        &error);
    return ok ? S_OK : SELFREG_E_CLASS;
}

OSTREL_EXPORT HRESULT DllUnregisterServer()
{
    QString error;
    const bool ok = ClassRegistry().update(
        [&](ClassRegistry& r) {
            // Each tree is removed with its subkeys. These are the keys DllRegisterServer writes,
            // plus the ProgID key.
            r.deleteTree(typeLibKey());
            r.deleteTree(ClassRegistry::clsidKey(CLSID_cOstrel));
            r.deleteTree(kProgId);  // written by earlier versions
            r.deleteTree(ClassRegistry::clsidKey(CLSID_General));
        },
        &error);
    return ok ? S_OK : SELFREG_E_CLASS;
}
