// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// Reference counting for the host's own objects (sites, sinks, bags).
#pragma once

#include "com/interfaces.h"

#include <atomic>

namespace host {

template <class... I>
class HostObject : public I... {
public:
    virtual ~HostObject() = default;
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override
    {
        const uint32_t n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }

protected:
    // The first interface listed is the object's identity.
    template <class First, class... Rest>
    com::HRESULT query(const com::IID& iid, void** out)
    {
        if (!out)
            return com::E_POINTER;
        if (iid == First::iid || iid == com::IUnknown::iid)
            *out = static_cast<First*>(this);
        else if (!((iid == Rest::iid && (*out = static_cast<Rest*>(this))) || ...))
            return *out = nullptr, com::E_NOINTERFACE;
        AddRef();
        return com::S_OK;
    }

private:
    std::atomic<uint32_t> refs_{0};
};

// Creates a host object holding the first reference.
template <class T, class... Args>
com::ComPtr<T> makeHostObject(Args&&... args)
{
    return com::ComPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace host
