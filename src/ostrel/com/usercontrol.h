// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The frame that a control class is built on: it answers the host's standard
// interfaces and turns them into the handlers of the class (Initialize,
// InitProperties, ReadProperties, WriteProperties, Resize, Paint, Terminate).
#pragma once

#include "object.h"
#include "../shell/window.h"

#include <map>

namespace com {

// The host's property bag as the handlers see it.
class PropertyBag {
public:
    PropertyBag(IPropertyBag* bag, IErrorLog* log) : bag_(bag), log_(log) {}

    // The stored value, or `def` when the bag has no such name. Fails when the
    // bag holds the name but cannot produce its value.
    HRESULT ReadProperty(const BStr& name, const Variant& def, Variant* out);
    HRESULT WriteProperty(const BStr& name, const Variant& value);

    // Tells the host's error log what went wrong with one property; the first
    // error reported becomes the result of the load.
    void ReportError(const BStr& name, HRESULT hr, const BStr& description);
    HRESULT firstError() const { return firstError_; }

private:
    IPropertyBag* bag_;
    IErrorLog* log_;
    HRESULT firstError_ = S_OK;
};

class UserControl : protected ObjectCore,
                    public IDispatch,
                    public IPersistPropertyBag,
                    public IOleObject,
                    public IViewObject,
                    public IConnectionPointContainer,
                    public ISpecifyPropertyPages,
                    public IProvideClassInfo {
public:
    HRESULT init();

    HRESULT QueryInterface(const IID& iid, void** out) override;
    COM_REFCOUNT

    HRESULT GetIDsOfNames(const BStr& name, DISPID* id) override;
    HRESULT Invoke(DISPID id, uint16_t flags, DispParams& params, Variant* result, ExcepInfo* excep) override;

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT InitNew() override;
    HRESULT Load(IPropertyBag* bag, IErrorLog* log) override;
    HRESULT Save(IPropertyBag* bag, bool clearDirty, bool saveAllProperties) override;

    HRESULT SetClientSite(IControlSite* site) override;
    HRESULT GetMiscStatus(uint32_t* status) override;
    HRESULT SetExtent(const SIZE& twips) override;
    HRESULT GetExtent(SIZE* twips) override;

    HRESULT Draw(HDC dc, const RECT& bounds) override;

    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) override;
    HRESULT GetPages(std::vector<CLSID>* pages) override;
    HRESULT GetClassInfo(const TypeDesc** coclass) override;

protected:
    UserControl();
    ~UserControl() override;

    // What the class is.
    virtual const TypeDesc& classDesc() const = 0;
    virtual uint32_t miscStatus() const = 0;
    virtual std::vector<CLSID> propertyPages() const = 0;
    virtual SIZE designSize() const = 0;
    virtual ComPtr<IDispatch> designPicture() const = 0;
    // Members of the default interface, by dispatch id.
    virtual HRESULT invokeMember(DISPID id, uint16_t flags, DispParams& params, Variant* result,
                                 ExcepInfo* excep) = 0;

    virtual void Initialize() {}
    virtual void InitProperties() {}
    virtual HRESULT ReadProperties(PropertyBag&) { return S_OK; }
    virtual HRESULT WriteProperties(PropertyBag&) { return S_OK; }
    virtual void Resize() {}
    virtual void Paint() {}
    virtual void Terminate() {}

    // The host treats the control as modified.
    void PropertyChanged(const BStr& name);
    // True when the form runs, false while it is designed; a host that does not
    // say is taken to be running the form.
    bool AmbientUserMode();
    // Raises an event synchronously on every connected sink.
    void RaiseEvent(DISPID id, std::vector<Variant> args);

    win::HWND hWnd() const { return hWnd_; }
    HDC hDC() const { return paintDc_; }  // while Paint runs

    // The picture drawn at the control's top left corner, under Paint's drawing.
    const ComPtr<IDispatch>& Picture() const { return picture_; }
    void SetPicture(ComPtr<IDispatch> picture) { picture_ = std::move(picture); }

    // Size in twips; the drawing unit is 15 twips.
    int32_t Width() const { return extent_.cx; }
    int32_t Height() const { return extent_.cy; }
    void SetWidth(int32_t twips);
    void SetHeight(int32_t twips);
    int32_t ScaleWidth() const;
    int32_t ScaleHeight() const;

private:
    class EventPoint : public IConnectionPoint {
    public:
        explicit EventPoint(UserControl& owner) : owner_(owner) {}
        HRESULT QueryInterface(const IID& iid, void** out) override;
        uint32_t AddRef() override { return owner_.AddRef(); }
        uint32_t Release() override { return owner_.Release(); }
        HRESULT GetConnectionInterface(IID* iid) override;
        HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
        HRESULT Unadvise(uint32_t cookie) override;

        UserControl& owner_;
        std::map<uint32_t, ComPtr<IDispatch>> sinks_;
        uint32_t nextCookie_ = 1;
    };

    void finalRelease() override;
    void sizeChanged();

    win::HWND hWnd_ = 0;
    ComPtr<IControlSite> site_;
    ComPtr<IDispatch> picture_;
    SIZE extent_;
    bool inResize_ = false;
    HDC paintDc_ = nullptr;
    EventPoint events_;
};

} // namespace com
