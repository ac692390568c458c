// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "usercontrol.h"

#include "../shell/gdi.h"

#include <QPainter>

#include <cmath>

namespace com {

// If there is no bag or the name is missing (E_INVALIDARG), the default is returned with S_OK; any
// other failure is passed back and out is left alone.
HRESULT PropertyBag::ReadProperty(const BStr& name, const Variant& def, Variant* out)
{
    Variant v;
    const HRESULT hr = bag_ ? bag_->Read(name, &v, log_) : E_INVALIDARG;
    if (hr == E_INVALIDARG) {
        *out = def;
        return S_OK;
    }
    if (FAILED(hr))
        return hr;
    *out = v;
    return S_OK;
}

HRESULT PropertyBag::WriteProperty(const BStr& name, const Variant& value)
{
    return bag_ ? bag_->Write(name, value) : E_POINTER;
}

void PropertyBag::ReportError(const BStr& name, HRESULT hr, const BStr& description)
{
    // Only the first reported failure is kept for Load to return; later ones reach only the error
    // log.
    if (SUCCEEDED(firstError_))
        firstError_ = hr;
    if (log_)
        log_->AddError(name, ExcepInfo{hr, u"Ostrel", description});
}

UserControl::UserControl() : events_(*this) {}

// Releases the message window created in init.
UserControl::~UserControl()
{
    if (hWnd_)
        win::DestroyWindow(hWnd_);
}

HRESULT UserControl::init()
{
    // The extent and picture are given their design-time values before Initialize runs, so the
    // handler already sees them.
    hWnd_ = win::CreateMessageWindow();
    extent_ = designSize();
    picture_ = designPicture();
    Initialize();
    return S_OK;
}

void UserControl::finalRelease()
{
    // Terminate runs while the object is still whole; then the event sinks and the site are
    // dropped, so their references go with the control.
    Terminate();
    events_.sinks_.clear();
    site_ = nullptr;
}

HRESULT UserControl::QueryInterface(const IID& iid, void** out)
{
    // IDispatch comes first, so it is also the pointer given for IUnknown and serves as the
    // object's identity.
    return queryTable({entry<IDispatch>(this), entry<IPersistPropertyBag>(this), entry<IOleObject>(this),
                       entry<IViewObject>(this), entry<IConnectionPointContainer>(this),
                       entry<ISpecifyPropertyPages>(this), entry<IProvideClassInfo>(this)},
                      iid, out);
}

HRESULT UserControl::GetIDsOfNames(const BStr& name, DISPID* id)
{
    if (!id)
        return E_POINTER;
    // Names are matched case-insensitively against the default interface only; a class without one
    // knows no names.
    if (const TypeDesc* itf = classDesc().defaultInterface)
        for (const MemberDesc& m : itf->members)
            if (equalsNoCase(m.name, name)) {
                *id = m.id;
                return S_OK;
            }
    return DISP_E_UNKNOWNNAME;
}

HRESULT UserControl::Invoke(DISPID id, uint16_t flags, DispParams& params, Variant* result, ExcepInfo* excep)
{
    return invokeMember(id, flags, params, result, excep);
}

HRESULT UserControl::GetClassID(CLSID* clsid)
{
    *clsid = classDesc().guid;
    return S_OK;
}

HRESULT UserControl::InitNew()
{
    InitProperties();
    return S_OK;
}

HRESULT UserControl::Load(IPropertyBag* bag, IErrorLog* log)
{
    if (!bag)
        return E_POINTER;
    PropertyBag pb(bag, log);
    const HRESULT hr = ReadProperties(pb);
    // A failure from ReadProperties wins; otherwise the first error passed to ReportError is
    // returned, so a load that only logged property errors still fails.
    return FAILED(hr) ? hr : pb.firstError();
}

HRESULT UserControl::Save(IPropertyBag* bag, bool, bool)
{
    if (!bag)
        return E_POINTER;
    // The clearDirty and saveAll flags are ignored and no error log is used for saving.
    PropertyBag pb(bag, nullptr);
    return WriteProperties(pb);
}

HRESULT UserControl::SetClientSite(IControlSite* site)
{
    site_ = site;
    return S_OK;
}

HRESULT UserControl::GetMiscStatus(uint32_t* status)
{
    *status = miscStatus();
    return S_OK;
}

HRESULT UserControl::SetExtent(const SIZE& twips)
{
    // The requested size is stored first, then Resize runs and may change extent_ through SetWidth
    // or SetHeight, which is why the host must read the extent again.
    extent_ = twips;
    sizeChanged();
    return S_OK;
}

HRESULT UserControl::GetExtent(SIZE* twips)
{
    *twips = extent_;
    return S_OK;
}

void UserControl::SetWidth(int32_t twips)
{
    extent_.cx = twips;
    sizeChanged();
}

void UserControl::SetHeight(int32_t twips)
{
    extent_.cy = twips;
    sizeChanged();
}

// Sizes set by Resize itself do not raise Resize again.
void UserControl::sizeChanged()
{
    // This guard stops SetWidth or SetHeight calls made inside Resize from re-entering it.
    if (inResize_)
        return;
    inResize_ = true;
    Resize();
    inResize_ = false;
}

// Twips become pixels rounded to nearest at 15 per pixel: 1000 twips is 66.67, which gives 67.
int32_t UserControl::ScaleWidth() const { return int32_t(std::lround(extent_.cx / 15.0)); }
int32_t UserControl::ScaleHeight() const { return int32_t(std::lround(extent_.cy / 15.0)); }

HRESULT UserControl::Draw(HDC dc, const RECT& bounds)
{
    if (!dc || !dc->painter)
        return E_INVALIDARG;
    QPainter& p = *dc->painter;
    // save and restore bracket the translate and clip, so Paint draws in control-local coordinates
    // from 0,0 and the host's painter comes back unchanged.
    p.save();
    p.translate(bounds.left, bounds.top);
    p.setClipRect(0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top);
    p.fillRect(0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top, QColor(win::kColorBtnFace));
    // The picture is drawn at its own pixel size at the top left, not stretched to the bounds; a
    // value without IPicture is skipped.
    if (auto pic = picture_.as<IPicture>()) {
        SIZE s;
        pic->get_Size(&s);
        pic->Render(dc, 0, 0, s.cx, s.cy);
    }
    // paintDc_ is set only while Paint runs and is cleared straight after.
    paintDc_ = dc;
    Paint();
    paintDc_ = nullptr;
    p.restore();
    return S_OK;
}

HRESULT UserControl::FindConnectionPoint(const IID& iid, IConnectionPoint** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const TypeDesc* source = classDesc().defaultSource;
    // Only the class's default event interface is offered; a class without a defaultSource has no
    // connection point.
    if (!source || source->guid != iid)
        return E_NOINTERFACE;
    events_.AddRef();
    *out = &events_;
    return S_OK;
}

HRESULT UserControl::GetPages(std::vector<CLSID>* pages)
{
    *pages = propertyPages();
    return S_OK;
}

HRESULT UserControl::GetClassInfo(const TypeDesc** coclass)
{
    *coclass = &classDesc();
    return S_OK;
}

void UserControl::PropertyChanged(const BStr& name)
{
    // The local copy keeps the site alive through the callback even if it is replaced meanwhile.
    if (ComPtr<IControlSite> site = site_)
        site->OnPropertyChanged(name);
}

bool UserControl::AmbientUserMode()
{
    Variant v, b;
    // With no site, no ambient value or one that is not convertible to a boolean, the control
    // assumes user mode.
    if (!site_ || FAILED(site_->GetAmbientProperty(DISPID_AMBIENT_USERMODE, &v))
        || FAILED(v.changeType(VT_BOOL, &b)))
        return true;
    return b.boolean() != VARIANT_FALSE;
}

void UserControl::RaiseEvent(DISPID id, std::vector<Variant> args)
{
    // Handlers may connect, disconnect or drop the control while it fires.
    std::vector<ComPtr<IDispatch>> sinks;
    // Sinks are copied and held first, so changes to sinks_ made by a handler do not disturb the
    // loop.
    for (const auto& [cookie, sink] : events_.sinks_)
        sinks.push_back(sink);
    for (const auto& sink : sinks) {
        // Fresh parameters are built for each sink because Invoke takes them by non-const
        // reference and one sink could change what the next sees.
        DispParams params{args};
        sink->Invoke(id, DISPATCH_METHOD, params, nullptr, nullptr);
    }
}

HRESULT UserControl::EventPoint::QueryInterface(const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    // Only IConnectionPoint and IUnknown are answered, both with the same pointer.
    if (iid == IConnectionPoint::iid || iid == IUnknown::iid) {
        AddRef();
        *out = static_cast<IConnectionPoint*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT UserControl::EventPoint::GetConnectionInterface(IID* iid)
{
    *iid = owner_.classDesc().defaultSource->guid;
    return S_OK;
}

HRESULT UserControl::EventPoint::Advise(IUnknown* sink, uint32_t* cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    ComPtr<IDispatch> d;
    // A sink must offer IDispatch; its reference stays in sinks_ until Unadvise or finalRelease.
    if (FAILED(sink->QueryInterface(IDispatch::iid, d.putVoid())))
        return E_NOINTERFACE;
    *cookie = nextCookie_++;
    sinks_[*cookie] = d;
    return S_OK;
}

HRESULT UserControl::EventPoint::Unadvise(uint32_t cookie)
{
    // Each Advise takes the next cookie in turn, so an unknown or already removed cookie gives
    // E_INVALIDARG.
    return sinks_.erase(cookie) ? S_OK : E_INVALIDARG;
}

} // namespace com
