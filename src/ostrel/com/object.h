// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// Building blocks for the library's own objects: reference counting, interface
// tables and the count of live objects that decides whether the library may unload.
#pragma once

#include "interfaces.h"

#include <atomic>
#include <initializer_list>

namespace com {

// Live objects and server locks of this library.
namespace module {
void objectCreated();
void objectDestroyed();
void lock(bool on);
bool canUnload();
} // namespace module

class ObjectCore {
public:
    ObjectCore() { module::objectCreated(); }
    ObjectCore(const ObjectCore&) = delete;
    ObjectCore& operator=(const ObjectCore&) = delete;
    virtual ~ObjectCore() { module::objectDestroyed(); }

protected:
    uint32_t addRefImpl() { return ++refs_; }
    uint32_t releaseImpl()
    {
        const uint32_t n = --refs_;
        if (n == 0) {
            // References taken and dropped while finishing must not delete twice.
            refs_ = kDying;
            finalRelease();
            delete this;
        }
        return n;
    }
    // Runs once, when the last reference goes, with the object still whole.
    virtual void finalRelease() {}

private:
    static constexpr uint32_t kDying = 1u << 30;
    std::atomic<uint32_t> refs_{0};
};

struct InterfaceEntry {
    IID iid;
    IUnknown* p;
};

template <class I, class T>
InterfaceEntry entry(T* self)
{
    return {I::iid, static_cast<I*>(self)};
}

// The first entry is the object's identity, also given for IUnknown.
inline HRESULT queryTable(std::initializer_list<InterfaceEntry> table, const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (const InterfaceEntry& e : table)
        if (e.iid == iid || (iid == IUnknown::iid && &e == table.begin())) {
            e.p->AddRef();
            *out = e.p;
            return S_OK;
        }
    return E_NOINTERFACE;
}

#define COM_REFCOUNT                                            \
    uint32_t AddRef() override { return addRefImpl(); }        \
    uint32_t Release() override { return releaseImpl(); }

// Creates an object and hands out the requested interface; the object dies if
// it does not offer that interface.
template <class T, class... Args>
HRESULT createInstance(const IID& iid, void** out, Args&&... args)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    T* obj = new T(std::forward<Args>(args)...);
    obj->AddRef();
    HRESULT hr = obj->init();
    if (SUCCEEDED(hr))
        hr = obj->QueryInterface(iid, out);
    obj->Release();
    return hr;
}

} // namespace com
