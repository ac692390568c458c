// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The built library, loaded as a host loads it: its version block, its
// registration round trip and its class objects.
#include "OstrelCtl.h"
#include "com/classregistry.h"
#include "com/entrypoints.h"
#include "com/versioninfo.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

using namespace com;
using namespace ostrel;

// Looks the name up in the loaded library and casts the result to the function pointer type F;
// dlsym gives a null pointer for a name the library does not export, so the result must be checked
// before it is called.
template <class F>
F symbol(void* lib, const char* name)
{
    return reinterpret_cast<F>(dlsym(lib, name));
}

TEST(Library, VersionBlockCarriesCommentVersionAndSelfRegisterMark)
{
    std::string why;
    // readVersionInfo reads the built library's version block and returns an empty result on
    // failure, with the reason put in why, which the assertion then prints.
    auto info = readVersionInfo(OSTREL_LIBRARY, &why);
    ASSERT_TRUE(info) << why;
    EXPECT_EQ(info->values["Comments"], "Control for adding Icons to the system tray.");
    EXPECT_EQ(info->values["FileVersion"], "1.00.3722");
    EXPECT_TRUE(info->selfRegister());
}

TEST(Library, ForeignFilesHaveNoVersionBlock)
{
    QFile text(QDir::tempPath() + "/ostrel-not-a-library.so");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("#!/bin/sh\n");
    text.close();
    // Four files without a version block: a shell script written just above, a system executable,
    // a path that does not exist and a real shared library. Each one must fail with a reason.
    const std::string files[] = {text.fileName().toStdString(), "/bin/sh", "/nonexistent/libOstrel.so",
                                 "/lib/x86_64-linux-gnu/libc.so.6"};
    for (const std::string& f : files) {
        std::string why;
        EXPECT_FALSE(readVersionInfo(f, &why)) << f;
        EXPECT_FALSE(why.empty()) << f;
    }
    text.remove();
}

TEST(Library, RegisterFindLoadCreateUnregister)
{
    const QString registryFile = ClassRegistry::defaultFile();
    // The registry file must lie under XDG_DATA_HOME, so the round trip works in the data
    // directory that the test environment sets.
    ASSERT_TRUE(registryFile.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    // Someone else's class, which the round trip must leave alone.
    const QString other = "CLSID\\{11111111-2222-3333-4444-555555555555}";
    // update runs the callback on the registry and reports whether it succeeded. Passing nullptr
    // means no error text is wanted.
    ASSERT_TRUE(ClassRegistry().update([&](ClassRegistry& r) { r.setValue(other + "\\InprocServer32", "@", "/x.so"); },
                                       nullptr));

    void* lib = dlopen(OSTREL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    ASSERT_EQ(symbol<DllRegisterServerFn>(lib, "DllRegisterServer")(), S_OK);

    ClassRegistry reg;
    ASSERT_TRUE(reg.load(nullptr));
    // canonicalFilePath resolves links, and the registered server path is compared in that form.
    const QString path = QFileInfo(OSTREL_LIBRARY).canonicalFilePath();
    EXPECT_EQ(reg.inprocServer(CLSID_cOstrel), path);
    EXPECT_EQ(reg.inprocServer(CLSID_General), path);
    const QString control = ClassRegistry::clsidKey(CLSID_cOstrel);
    EXPECT_TRUE(reg.hasKey(control + "\\Control"));
    EXPECT_EQ(reg.value(control + "\\ToolboxBitmap32"), path + ", 30000");
    EXPECT_EQ(reg.value(control + "\\MiscStatus\\1"), QString::number(0x24591));
    // The type library key is the library id's string followed by version 1.1. Its FLAGS value and
    // the 409\elf64 path are checked below.
    const QString typeLib = "TypeLib\\" + QString::fromStdString(LIBID_OstrelCtl.toString()) + "\\1.1";
    EXPECT_EQ(reg.value(typeLib + "\\FLAGS"), "2");
    EXPECT_EQ(reg.value(typeLib + "\\409\\elf64"), path);

    // A host goes from the class id to the library and its class object.
    void* again = dlopen(reg.inprocServer(CLSID_cOstrel)->toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    // The registered path names the library that is already loaded, so dlopen returns the same
    // handle. Each dlopen needs its own dlclose, which is why the library is closed once at the
    // end of this block and once after unregistering.
    ASSERT_EQ(again, lib);
    auto getClassObject = symbol<DllGetClassObjectFn>(again, "DllGetClassObject");
    auto canUnload = symbol<DllCanUnloadNowFn>(again, "DllCanUnloadNow");
    ASSERT_NE(getClassObject, nullptr);
    {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(getClassObject(&CLSID_cOstrel, &IClassFactory::iid, factory.putVoid()), S_OK);
        ComPtr<IDispatch> control;
        ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, control.putVoid()), S_OK);
        ASSERT_EQ(control.as<IPersistPropertyBag>()->InitNew(), S_OK);
        DISPID id = 0;
        ASSERT_EQ(control->GetIDsOfNames(u"traytip", &id), S_OK);
        EXPECT_EQ(id, DISPID_TEXT);
        // The library must refuse to unload while the factory and the control are still held.
        EXPECT_EQ(canUnload(), S_FALSE);
        ComPtr<IUnknown> aggregate;
        // Passing the control as the outer object asks for aggregation, and the class refuses it.
        EXPECT_EQ(factory->CreateInstance(control.get(), IUnknown::iid, aggregate.putVoid()), CLASS_E_NOAGGREGATION);
        const GUID unknownClass = makeGuid("00000000-0000-0000-0000-000000000001");
        ComPtr<IClassFactory> none;
        EXPECT_EQ(getClassObject(&unknownClass, &IClassFactory::iid, none.putVoid()), CLASS_E_CLASSNOTAVAILABLE);
    }
    // Once both ComPtrs have gone out of scope, nothing is held and the library may unload.
    EXPECT_EQ(canUnload(), S_OK);
    dlclose(again);

    ASSERT_EQ(symbol<DllUnregisterServerFn>(lib, "DllUnregisterServer")(), S_OK);
    dlclose(lib);
    ClassRegistry after;
    ASSERT_TRUE(after.load(nullptr));
    // Unregistering removes both class ids, the program id and the whole TypeLib subtree. The
    // other class's entry, written before registering, must remain as it was.
    EXPECT_FALSE(after.inprocServer(CLSID_cOstrel));
    EXPECT_FALSE(after.hasKey(control));
    EXPECT_FALSE(after.hasKey(ClassRegistry::clsidKey(CLSID_General)));
    EXPECT_FALSE(after.hasKey(kProgId_cOstrel));
    EXPECT_TRUE(after.keysBelow("TypeLib").isEmpty());
    EXPECT_EQ(after.value(other + "\\InprocServer32"), "/x.so");
}

TEST(ClassRegistryFile, DamagedFileIsNeitherReadNorOverwritten)
{
    const QString file = QDir::tempPath() + "/ostrel-damaged.reg";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[CLSID\\{X}]\n@=\"ok\"\ngarbage without equals\n");
    f.close();
    ClassRegistry reg(file);
    QString error;
    EXPECT_FALSE(reg.load(&error));
    EXPECT_TRUE(error.contains("line 3"));
    EXPECT_FALSE(reg.update([](ClassRegistry& r) { r.setValue("A", "@", "b"); }, &error));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("garbage"));
    f.close();
    QFile::remove(file);
}

TEST(ClassRegistryFile, ValuesWithQuotesBackslashesAndNewlinesRoundTrip)
{
    const QString file = QDir::tempPath() + "/ostrel-escapes.reg";
    // Removed first, so that update starts with no file at all.
    QFile::remove(file);
    const QString tricky = "a \"quoted\" C:\\path\nsecond line\t=";
    ASSERT_TRUE(ClassRegistry(file).update([&](ClassRegistry& r) { r.setValue("Key\\Sub", "Name", tricky); }, nullptr));
    ClassRegistry reg(file);
    ASSERT_TRUE(reg.load(nullptr));
    // The lookup uses lower case while the key and name were written in mixed case, so matching
    // must ignore case. The value itself must come back exactly, including its quotes, backslash,
    // newline, tab and '='.
    EXPECT_EQ(reg.value("key\\sub", "name"), tricky);
    QFile::remove(file);
}

} // namespace
