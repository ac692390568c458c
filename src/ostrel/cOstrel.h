// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The tray icon control: puts an icon with a tooltip into the notification area
// while InTray is True in a running form, and reports mouse actions on it.
#pragma once

#include "com/usercontrol.h"
#include "typelib.h"

namespace ostrel {

using com::BStr;
using com::ComPtr;
using com::HRESULT;
using com::IDispatch;
using com::VARIANT_BOOL;

class cOstrel final : public com::UserControl {
public:
    static constexpr int32_t kControlSize = 510;  // twips, both ways
    static const BStr DefaultTip;

    cOstrel();
    ~cOstrel() override;

    // Fires the event for a mouse message on the icon. `instance` is the address
    // kept in the window's user data; anything but a live cOstrel is refused.
    static HRESULT RaiseTrayEvent(win::LONG_PTR instance, int32_t& MouseMessage, int32_t& IconId);

protected:
    const com::TypeDesc& classDesc() const override { return cOstrelClass(); }
    uint32_t miscStatus() const override;
    std::vector<com::CLSID> propertyPages() const override;
    com::SIZE designSize() const override { return {630, 705}; }
    ComPtr<IDispatch> designPicture() const override;
    HRESULT invokeMember(com::DISPID id, uint16_t flags, com::DispParams& params, com::Variant* result,
                         com::ExcepInfo* excep) override;

    void Initialize() override;
    void InitProperties() override;
    HRESULT ReadProperties(com::PropertyBag& PropBag) override;
    HRESULT WriteProperties(com::PropertyBag& PropBag) override;
    void Resize() override;
    void Paint() override;
    void Terminate() override;

private:
    void TrayIcon(ComPtr<IDispatch>& Icon);  // Set
    ComPtr<IDispatch> TrayIcon() const;
    void TrayTip(BStr& Tip);  // Let
    BStr TrayTip() const;
    void InTray(VARIANT_BOOL& Show);  // Let
    VARIANT_BOOL InTray() const;

    void AddTrayIcon(win::HWND& hWnd, int32_t& IconId, BStr& Tip, ComPtr<IDispatch>& Icon);
    void DeleteTrayIcon(win::HWND& hWnd, int32_t& IconId);

    VARIANT_BOOL mInTray = 0;
    int32_t mIconId = 0;
    BStr mTrayTip;
    win::HWND mHwnd = 0;
    ComPtr<IDispatch> mTrayIcon;
    VARIANT_BOOL mShown = 0;
};

} // namespace ostrel
