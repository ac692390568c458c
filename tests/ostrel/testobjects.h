// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// Host-side objects for the tests: a site, a property bag, an error log and an
// event sink, each recording what the control did to it.
#pragma once

#include "com/entrypoints.h"
#include "com/interfaces.h"

#include <QBuffer>
#include <QImage>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ostrel::test {

using namespace com;

// Lives on the test's stack; counts references only to keep the contract.
template <class... I>
class Local : public I... {
public:
    // Only counts references: a Local is never deleted, and refs starts at 1 to stand for the
    // stack variable that owns it.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    uint32_t refs = 1;
};

// Lives on the heap and dies with its last reference, for objects that the
// code under test may keep after the test's own variables are gone.
template <class... I>
class Counted : public I... {
public:
    // Unlike Local, refs starts at 0, so the object exists only while references to it are held.
    virtual ~Counted() = default;
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override
    {
        // The count is copied before delete this, because refs is destroyed together with the
        // object and must not be read afterwards.
        const uint32_t n = --refs;
        if (n == 0)
            delete this;
        return n;
    }
    uint32_t refs = 0;
};

template <class T, class... Args>
ComPtr<T> makeCounted(Args&&... args)
{
    // Forwards the arguments to T's constructor and hands the new object straight to a ComPtr.
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}

class TestSite final : public Local<IControlSite> {
public:
    explicit TestSite(bool userMode) : userMode(userMode) {}
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        // Answers only for its own interface and IUnknown, adding a reference for the caller. Any
        // other iid gets a null out pointer and E_NOINTERFACE.
        if (iid == IControlSite::iid || iid == IUnknown::iid) {
            AddRef();
            *out = static_cast<IControlSite*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetAmbientProperty(DISPID id, Variant* value) override
    {
        // The only ambient property answered is user mode. It is taken from the constructor
        // argument so that a test can choose design mode or user mode.
        if (id != DISPID_AMBIENT_USERMODE)
            return DISP_E_MEMBERNOTFOUND;
        *value = Variant::fromBool(userMode);
        return S_OK;
    }
    HRESULT OnPropertyChanged(const BStr& name) override
    {
        // Records the name of every change the control reports, in order and with repeats.
        changed.push_back(name);
        return S_OK;
    }
    bool userMode;
    std::vector<BStr> changed;
};

class TestBag final : public Local<IPropertyBag> {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (iid == IPropertyBag::iid || iid == IUnknown::iid) {
            AddRef();
            *out = static_cast<IPropertyBag*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT Read(const BStr& name, Variant* value, IErrorLog*) override
    {
        auto it = values.find(name);
        // A name that was never written gives E_INVALIDARG and leaves value unchanged. The error
        // log argument is ignored.
        if (it == values.end())
            return E_INVALIDARG;
        *value = it->second;
        return S_OK;
    }
    HRESULT Write(const BStr& name, const Variant& value) override
    {
        // values keeps only the last write for each name, while order keeps every write with its
        // duplicates, so tests can check both the final contents and the sequence of writes.
        values[name] = value;
        order.push_back(name);
        return S_OK;
    }
    std::map<BStr, Variant> values;
    std::vector<BStr> order;
};

class TestErrorLog final : public Local<IErrorLog> {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (iid == IErrorLog::iid || iid == IUnknown::iid) {
            AddRef();
            *out = static_cast<IErrorLog*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT AddError(const BStr& name, const ExcepInfo& e) override
    {
        // Keeps each reported property name together with its exception info, in the order they
        // arrive.
        errors.emplace_back(name, e);
        return S_OK;
    }
    std::vector<std::pair<BStr, ExcepInfo>> errors;
};

// One event as it arrived: its id and its arguments' types and values.
struct Event {
    DISPID id;
    std::vector<uint16_t> types;
    std::vector<int32_t> values;
    // Defaulted comparison, so tests can compare whole lists of recorded events.
    bool operator==(const Event&) const = default;
};

class TestSink final : public Local<IDispatch> {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (iid == IDispatch::iid || iid == IUnknown::iid) {
            AddRef();
            *out = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetIDsOfNames(const BStr&, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, uint16_t flags, DispParams& params, Variant*, ExcepInfo*) override
    {
        // Only method calls are recorded. Any other dispatch flag gets DISP_E_MEMBERNOTFOUND and
        // leaves no event.
        if (flags != DISPATCH_METHOD)
            return DISP_E_MEMBERNOTFOUND;
        Event e{id, {}, {}};
        for (const Variant& a : params.args) {
            e.types.push_back(a.vt());
            // A VT_I2 argument is read as a 16-bit value and any other argument as a 32-bit one;
            // the type list keeps the full vt so tests can tell them apart.
            e.values.push_back(a.baseType() == VT_I2 ? a.i2() : a.i4());
        }
        events.push_back(e);
        // onEvent runs after the event has been appended, so a handler already finds it in events.
        if (onEvent)
            onEvent(e);
        return S_OK;
    }
    std::vector<Event> events;
    std::function<void(const Event&)> onEvent;
};

inline std::vector<uint8_t> imageFile(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return {bytes.begin(), bytes.end()};
}

inline QImage solidImage(QColor color, int size = 16)
{
    // Returns a size by size ARGB32 image filled with the single colour.
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(color);
    return img;
}

} // namespace ostrel::test
