// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "cOstrel.h"

#include "com/entrypoints.h"
#include "com/picture.h"
#include "mOstrel.h"
#include "shell/codepage.h"

#include <QFile>

#include <cstring>
#include <unordered_set>

namespace ostrel {

using namespace com;

// The tip used by InitProperties for a new control, and by ReadProperties when the saved TrayTip
// is missing or cannot be read as text.
const BStr cOstrel::DefaultTip = u"Ostrel tray icon";

namespace {

// Addresses of the instances alive now; an address is checked here before it
// is ever used as an instance.
std::unordered_set<const cOstrel*>& liveInstances()
{
    // A function-local static, so the set is built on first use, before any constructor can touch
    // it. The constructor and destructor keep it in step with the instances alive, and
    // RaiseTrayEvent looks an address up here before casting it back to a cOstrel.
    static std::unordered_set<const cOstrel*> set;
    return set;
}

// Reads a picture property through its automation interface.
int32_t pictureProperty(IDispatch* picture, DISPID id, uint16_t type)
{
    // A failed property get or a failed coercion both yield 0. TrayIcon compares the type read
    // here against PICTYPE_ICON, so a picture whose type cannot be read is turned away there.
    DispParams none;
    Variant v, c;
    if (FAILED(picture->Invoke(id, DISPATCH_PROPERTYGET, none, &v, nullptr)) || FAILED(v.changeType(type, &c)))
        return 0;
    // For VT_I2 the 16-bit field of the coerced value is returned; for any other type, the 32-bit
    // field.
    return type == VT_I2 ? c.i2() : c.i4();
}

// The tip as the shell takes it: at most 63 bytes of whole characters, a NUL,
// then blanks to the end of the field.
void setTip(win::NOTIFYICONDATAA& nid, const BStr& tip)
{
    // The limit is one byte short of the field, so the NUL written after the text always fits.
    const std::string narrow = win::narrowPrefix(tip, sizeof nid.szTip - 1);
    // Example: the tip "Ready" leaves R, e, a, d, y, NUL, then blanks in every remaining byte. An
    // empty tip puts the NUL in the first byte.
    std::memset(nid.szTip, ' ', sizeof nid.szTip);
    std::memcpy(nid.szTip, narrow.data(), narrow.size());
    nid.szTip[narrow.size()] = '\0';
}

// A value typed Picture: Nothing, or an object that is a picture.
HRESULT toPicture(const Variant& v, ComPtr<IDispatch>* out)
{
    // The value is accepted if changeType can make it a dispatch: either a dispatch value, or an
    // unknown that answers IDispatch. A null unknown becomes Nothing. Any conversion error is
    // returned unchanged.
    Variant d;
    if (HRESULT hr = v.changeType(VT_DISPATCH, &d); FAILED(hr))
        return hr;
    // dispatch() is null for Nothing, and a null pointer is stored in *out as a valid result.
    ComPtr<IDispatch> p = d.dispatch();
    // A non-null object must also answer IPicture. If it does not, *out is left untouched.
    if (p && !p.as<IPicture>())
        return DISP_E_TYPEMISMATCH;
    *out = p;
    return S_OK;
}

} // namespace

// Registering this address is what lets RaiseTrayEvent accept it as an instance.
cOstrel::cOstrel() { liveInstances().insert(this); }

// Once the address is removed, a message that still carries it in the window's user data is
// refused instead of being used.
cOstrel::~cOstrel() { liveInstances().erase(this); }

uint32_t cOstrel::miscStatus() const
{
    // The control's OLE misc status bits. OLEMISC_INVISIBLEATRUNTIME asks the container not to
    // show the control itself at run time.
    return OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE
         | OLEMISC_INVISIBLEATRUNTIME | OLEMISC_NOUIACTIVATE | OLEMISC_SETCLIENTSITEFIRST;
}

// The property pages offered to the host: the general page and the stock page for picture-typed
// properties.
std::vector<CLSID> cOstrel::propertyPages() const { return {CLSID_General, CLSID_StandardPicture}; }

ComPtr<IDispatch> cOstrel::designPicture() const
{
    // The design-time picture comes from the Qt resource. If the resource cannot be opened, the
    // result is null.
    QFile f(QStringLiteral(":/ostrel/default.ico"));
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = f.readAll();
    ComPtr<IDispatch> picture;
    // The resource bytes are copied into a vector for loadPicture, which fills picture through
    // put().
    loadPicture(std::vector<uint8_t>(bytes.begin(), bytes.end()), picture.put());
    return picture;
}

void cOstrel::Initialize()
{
    // Resets the tray state and captures the window handle that every later Shell_NotifyIconA call
    // and window-procedure swap uses. mIconId stays 0, so the window handle is what tells icons
    // apart.
    mInTray = VARIANT_FALSE;
    mShown = VARIANT_FALSE;
    mIconId = 0;
    mHwnd = hWnd();
}

void cOstrel::InitProperties()
{
    // Initialize has already set mInTray to False, so this call returns early and raises no
    // PropertyChanged. The tip and the control's Picture are then stored through their setters.
    VARIANT_BOOL show = VARIANT_FALSE;
    InTray(show);
    BStr tip = DefaultTip;
    TrayTip(tip);
    // TrayIcon returns without storing anything if this picture is null or is not an icon.
    ComPtr<IDispatch> icon = Picture();
    TrayIcon(icon);
}

HRESULT cOstrel::ReadProperties(PropertyBag& PropBag)
{
    // A value that cannot be read or converted is reported to the host and its
    // default used instead, so the control stays whole.
    auto read = [&](const BStr& key, const Variant& def, auto convert, const BStr& what) {
        Variant v;
        HRESULT hr = PropBag.ReadProperty(key, def, &v);
        if (FAILED(hr)) {
            // For example, a failed read of InTray reports "The saved InTray could not be read."
            PropBag.ReportError(key, hr, u"The saved " + key + u" could not be read.");
        } else if (hr = convert(v); FAILED(hr)) {
            PropBag.ReportError(key, hr, u"The saved " + key + u" " + what);
        } else {
            return;
        }
        convert(def);
    };
    // InTray is read first. If its saved value is True in user mode, the icon goes into the tray
    // with no icon handle and no tip yet, and the TrayIcon and TrayTip setters below then reach
    // the shell through NIM_MODIFY.
    read(
        u"InTray", Variant::fromBool(false),
        [&](const Variant& v) {
            Variant b;
            HRESULT hr = v.changeType(VT_BOOL, &b);
            if (SUCCEEDED(hr)) {
                VARIANT_BOOL show = b.boolean();
                InTray(show);
            }
            return hr;
        },
        u"is not a Boolean.");
    read(
        u"TrayIcon", Variant::fromDispatch(Picture().get()),
        [&](const Variant& v) {
            ComPtr<IDispatch> icon;
            // toPicture accepts Nothing, but TrayIcon returns on a null icon, so a saved Nothing
            // leaves mTrayIcon as it was.
            HRESULT hr = toPicture(v, &icon);
            if (SUCCEEDED(hr))
                TrayIcon(icon);
            return hr;
        },
        u"is not a picture.");
    read(
        u"TrayTip", Variant::fromString(DefaultTip),
        [&](const Variant& v) {
            Variant s;
            HRESULT hr = v.changeType(VT_BSTR, &s);
            if (SUCCEEDED(hr)) {
                BStr tip = s.str();
                TrayTip(tip);
            }
            return hr;
        },
        u"is not text.");
    return S_OK;
}

HRESULT cOstrel::WriteProperties(PropertyBag& PropBag)
{
    // Each write runs only if the ones before it succeeded, and the first failing code is
    // returned. InTray is saved as a real Boolean, so any nonzero VARIANT_BOOL is written as True.
    HRESULT hr = PropBag.WriteProperty(u"InTray", Variant::fromBool(mInTray != VARIANT_FALSE));
    if (SUCCEEDED(hr))
        hr = PropBag.WriteProperty(u"TrayIcon", Variant::fromDispatch(mTrayIcon.get()));
    if (SUCCEEDED(hr))
        hr = PropBag.WriteProperty(u"TrayTip", Variant::fromString(mTrayTip));
    return hr;
}

void cOstrel::Resize()
{
    // Every resize snaps the control back to a kControlSize square, so the host cannot stretch it.
    SetHeight(kControlSize);
    SetWidth(kControlSize);
}

void cOstrel::Paint()
{
    // Draws a raised, soft outer edge around the whole scaled client area.
    RECT rc{0, 0, ScaleWidth(), ScaleHeight()};
    DrawEdge(hDC(), &rc, win::BDR_RAISEDOUTER, win::BF_RECT | win::BF_SOFT);
}

void cOstrel::Terminate()
{
    // Turning InTray off removes the icon and restores the window procedure before the control
    // goes away. If the icon was never shown, InTray only clears the flag.
    if (mInTray) {
        VARIANT_BOOL show = VARIANT_FALSE;
        InTray(show);
    }
}

void cOstrel::TrayIcon(ComPtr<IDispatch>& Icon)
{
    // A null or non-icon picture is ignored: mTrayIcon and Picture stay as they are, and no
    // PropertyChanged fires.
    if (!Icon)
        return;
    if (pictureProperty(Icon.get(), DISPID_PICT_TYPE, VT_I2) != PICTYPE_ICON)
        return;
    // The shell gets the new handle only while the icon is in the tray. Otherwise the picture is
    // just stored, and the next AddTrayIcon uses it.
    if (mShown) {
        win::NOTIFYICONDATAA nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = mHwnd;
        nid.uID = uint32_t(mIconId);
        nid.uFlags = win::NIF_ICON;
        nid.hIcon = uint32_t(pictureProperty(Icon.get(), DISPID_PICT_HANDLE, VT_I4));
        Shell_NotifyIconA(win::NIM_MODIFY, &nid);
    }
    // The old picture, and its handle, go only now that the shell has the new one.
    mTrayIcon = Icon;
    // Keeping the control's Picture equal to the tray icon also makes it the default that
    // ReadProperties uses for TrayIcon.
    SetPicture(Icon);
    PropertyChanged(u"TrayIcon");
}

ComPtr<IDispatch> cOstrel::TrayIcon() const { return mTrayIcon; }

void cOstrel::TrayTip(BStr& Tip)
{
    // Same pattern as TrayIcon: the shell is told only while the icon is shown.
    if (mShown) {
        win::NOTIFYICONDATAA nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = mHwnd;
        nid.uID = uint32_t(mIconId);
        nid.uFlags = win::NIF_TIP;
        setTip(nid, Tip);
        Shell_NotifyIconA(win::NIM_MODIFY, &nid);
    }
    // The full text is stored. Only the narrowed prefix that setTip builds ever reaches the shell.
    mTrayTip = Tip;
    PropertyChanged(u"TrayTip");
}

BStr cOstrel::TrayTip() const { return mTrayTip; }

void cOstrel::InTray(VARIANT_BOOL& Show)
{
    // Setting the current value again does nothing and raises no PropertyChanged.
    if (Show == mInTray)
        return;
    if (Show) {
        // Outside user mode, nothing is added and the window procedure stays, yet mInTray still
        // becomes True. That value is saved, and a form loaded in user mode then adds the icon
        // through ReadProperties.
        if (AmbientUserMode()) {
            // Subclasses the window. The old procedure is kept per handle by SetPrevWndProc. The
            // instance address goes into GWL_USERDATA, which is the address later handed to
            // RaiseTrayEvent.
            SetPrevWndProc(mHwnd, SetWindowLongA(mHwnd, win::GWL_WNDPROC, reinterpret_cast<win::LONG_PTR>(&TrayWndProc)));
            SetWindowLongA(mHwnd, win::GWL_USERDATA, reinterpret_cast<win::LONG_PTR>(this));
            // Copies are passed because AddTrayIcon takes non-const references and writes
            // mTrayIcon and mTrayTip back from them.
            BStr tip = mTrayTip;
            ComPtr<IDispatch> icon = mTrayIcon;
            AddTrayIcon(mHwnd, mIconId, tip, icon);
            mShown = VARIANT_TRUE;
        }
    } else if (mShown) {
        // Undoes the show steps in reverse: the icon is removed first, then the saved window
        // procedure is put back and its record dropped.
        DeleteTrayIcon(mHwnd, mIconId);
        SetWindowLongA(mHwnd, win::GWL_WNDPROC, PrevWndProc(mHwnd));
        ForgetPrevWndProc(mHwnd);
        mShown = VARIANT_FALSE;
    }
    mInTray = Show;
    PropertyChanged(u"InTray");
}

VARIANT_BOOL cOstrel::InTray() const { return mInTray; }

// Only the parts present get a flag: a null icon leaves NIF_ICON clear, and an empty tip leaves
// NIF_TIP clear. NIF_MESSAGE is always set, so the shell reports mouse actions to hWnd as
// TrayCallbackMessage.
void cOstrel::AddTrayIcon(win::HWND& hWnd, int32_t& IconId, BStr& Tip, ComPtr<IDispatch>& Icon)
{
    win::NOTIFYICONDATAA nid{};
    nid.hWnd = hWnd;
    nid.uID = uint32_t(IconId);
    if (Icon) {
        nid.hIcon = uint32_t(pictureProperty(Icon.get(), DISPID_PICT_HANDLE, VT_I4));
        nid.uFlags |= win::NIF_ICON;
        mTrayIcon = Icon;
    }
    if (!Tip.empty()) {
        setTip(nid, Tip);
        nid.uFlags |= win::NIF_TIP;
        mTrayTip = Tip;
    }
    nid.uCallbackMessage = TrayCallbackMessage;
    nid.uFlags |= win::NIF_MESSAGE;
    nid.cbSize = sizeof nid;
    Shell_NotifyIconA(win::NIM_ADD, &nid);
}

void cOstrel::DeleteTrayIcon(win::HWND& hWnd, int32_t& IconId)
{
    win::NOTIFYICONDATAA nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = hWnd;
    nid.uID = uint32_t(IconId);
    // NIM_DELETE needs only the window and the id to name the icon.
    nid.uFlags = 0;
    Shell_NotifyIconA(win::NIM_DELETE, &nid);
}

HRESULT cOstrel::RaiseTrayEvent(win::LONG_PTR instance, int32_t& MouseMessage, int32_t& IconId)
{
    // The cast only produces a pointer. It is not dereferenced unless the address is found among
    // the live instances.
    auto* self = reinterpret_cast<cOstrel*>(instance);
    if (!liveInstances().count(self))
        return CTL_E_TYPEMISMATCH;
    int16_t button = 0;
    DISPID event = 0;
    switch (MouseMessage) {
    // MouseMove carries no button. Its only argument is the icon id, passed by reference.
    case win::WM_MOUSEMOVE: self->RaiseEvent(DISPID_MouseMove, {Variant::refI4(&IconId)}); return S_OK;
    // The left button is 1 and the right is 2. Other messages, such as the middle button, raise
    // nothing and still return S_OK.
    case win::WM_LBUTTONDOWN: event = DISPID_MouseDown, button = 1; break;
    case win::WM_LBUTTONUP: event = DISPID_MouseUp, button = 1; break;
    case win::WM_LBUTTONDBLCLK: event = DISPID_MouseDblClick, button = 1; break;
    case win::WM_RBUTTONDOWN: event = DISPID_MouseDown, button = 2; break;
    case win::WM_RBUTTONUP: event = DISPID_MouseUp, button = 2; break;
    case win::WM_RBUTTONDBLCLK: event = DISPID_MouseDblClick, button = 2; break;
    default: return S_OK;
    }
    // Both arguments point at variables: button is local, and IconId is the caller's. A sink that
    // changes Id therefore changes the caller's value.
    self->RaiseEvent(event, {Variant::refI2(&button), Variant::refI4(&IconId)});
    return S_OK;
}

HRESULT cOstrel::invokeMember(DISPID id, uint16_t flags, DispParams& params, Variant* result, ExcepInfo*)
{
    const bool get = flags & DISPATCH_PROPERTYGET;
    if (get && !params.args.empty())
        return DISP_E_BADPARAMCOUNT;
    // TrayIcon is assigned by put-by-reference (Set), the other two by plain put (Let). A plain
    // put on TrayIcon leaves both put and get false and ends in DISP_E_MEMBERNOTFOUND.
    const bool put = flags & (id == DISPID_TrayIcon ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT);
    if (put && params.args.size() != 1)
        return DISP_E_BADPARAMCOUNT;
    switch (id) {
    case DISPID_TrayIcon:
        if (put) {
            ComPtr<IDispatch> icon;
            // A failed conversion returns its code. Nothing converts fine and S_OK is returned,
            // but TrayIcon then ignores it.
            if (HRESULT hr = toPicture(params.args[0], &icon); FAILED(hr))
                return hr;
            TrayIcon(icon);
            return S_OK;
        }
        if (get) {
            // A get with no result slot still succeeds.
            if (result)
                *result = Variant::fromDispatch(TrayIcon().get());
            return S_OK;
        }
        break;
    case DISPID_TrayTip:
        if (put) {
            Variant s;
            // Anything changeType can turn into text is accepted: 5 becomes "5", and True becomes
            // "True".
            if (HRESULT hr = params.args[0].changeType(VT_BSTR, &s); FAILED(hr))
                return hr;
            BStr tip = s.str();
            TrayTip(tip);
            return S_OK;
        }
        if (get) {
            if (result)
                *result = Variant::fromString(TrayTip());
            return S_OK;
        }
        break;
    case DISPID_InTray:
        if (put) {
            Variant b;
            // For example, "0" gives False, 2 gives True, and "yes" fails with
            // DISP_E_TYPEMISMATCH.
            if (HRESULT hr = params.args[0].changeType(VT_BOOL, &b); FAILED(hr))
                return hr;
            VARIANT_BOOL show = b.boolean();
            InTray(show);
            return S_OK;
        }
        if (get) {
            if (result)
                *result = Variant::fromBool(InTray() != VARIANT_FALSE);
            return S_OK;
        }
        break;
    }
    // Reached for an unknown id, or for a known id called with neither flag it handles.
    return DISP_E_MEMBERNOTFOUND;
}

} // namespace ostrel
