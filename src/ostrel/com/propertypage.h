// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The frame that a property page is built on: it answers the host's property
// dialog and turns it into the page's handlers (SelectionChanged, ApplyChanges).
#pragma once

#include "object.h"

#include <QPointer>
#include <QWidget>

namespace com {

class PropertyPage : protected ObjectCore, public IDispatch, public IPropertyPage {
public:
    HRESULT init();

    HRESULT QueryInterface(const IID& iid, void** out) override;
    COM_REFCOUNT

    // The page's default interface has no members of its own.
    HRESULT GetIDsOfNames(const BStr& name, DISPID* id) override;
    HRESULT Invoke(DISPID id, uint16_t flags, DispParams& params, Variant* result, ExcepInfo* excep) override;

    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(QWidget* parent) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PropPageInfo* info) override;
    HRESULT SetObjects(const std::vector<ComPtr<IUnknown>>& objects) override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;

protected:
    ~PropertyPage() override;

    virtual BStr Caption() const = 0;
    virtual SIZE SizeTwips() const = 0;
    // Builds the page's controls on `page`.
    virtual void CreateControls(QWidget* page) = 0;

    virtual HRESULT SelectionChanged() { return S_OK; }
    virtual HRESULT ApplyChanges() { return S_OK; }

    // The selected objects, reached through their automation interface.
    const std::vector<ComPtr<IDispatch>>& SelectedControls() const { return selected_; }

    bool Changed() const { return changed_; }
    void SetChanged(bool changed);

    static int Pixels(int twips) { return (twips + 7) / 15; }

private:
    QPointer<QWidget> page_;
    ComPtr<IPropertyPageSite> site_;
    std::vector<ComPtr<IDispatch>> selected_;
    bool changed_ = false;
};

// Late-bound access to a named property of an object.
HRESULT getProperty(IDispatch* object, const BStr& name, Variant* value);
HRESULT putProperty(IDispatch* object, const BStr& name, const Variant& value);

} // namespace com
