// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "propertypage.h"

#include <QApplication>

namespace com {

// The virtual Caption, SizeTwips and CreateControls run here rather than in a constructor, so the
// subclass overrides are the ones called; a failure here makes createInstance release the object.
HRESULT PropertyPage::init()
{
    // Widgets need the host's application object; a host without one gets no page.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return E_UNEXPECTED;
    page_ = new QWidget;
    const SIZE size = SizeTwips();
    // Twips become pixels rounded to nearest at 15 per pixel, e.g. 1000 twips gives (1000 + 7) /
    // 15 = 67.
    page_->setFixedSize(Pixels(size.cx), Pixels(size.cy));
    page_->setObjectName(QString::fromStdU16String(Caption()));
    CreateControls(page_);
    return S_OK;
}

// page_ is a QPointer, so if the widget was already deleted elsewhere, data() is null and the
// delete does nothing.
PropertyPage::~PropertyPage() { delete page_.data(); }

HRESULT PropertyPage::QueryInterface(const IID& iid, void** out)
{
    return queryTable({entry<IPropertyPage>(this), entry<IDispatch>(this)}, iid, out);
}

HRESULT PropertyPage::GetIDsOfNames(const BStr&, DISPID*) { return DISP_E_UNKNOWNNAME; }

HRESULT PropertyPage::Invoke(DISPID, uint16_t, DispParams&, Variant*, ExcepInfo*) { return DISP_E_MEMBERNOTFOUND; }

HRESULT PropertyPage::SetPageSite(IPropertyPageSite* site)
{
    site_ = site;
    return S_OK;
}

HRESULT PropertyPage::Activate(QWidget* parent)
{
    if (!page_)
        return E_UNEXPECTED;
    // The page fills the host's widget from its top left; Deactivate unparents it again, so the
    // page stays owned here rather than by the dialog.
    page_->setParent(parent);
    page_->move(0, 0);
    page_->show();
    return S_OK;
}

HRESULT PropertyPage::Deactivate()
{
    if (!page_)
        return E_UNEXPECTED;
    page_->hide();
    page_->setParent(nullptr);
    return S_OK;
}

HRESULT PropertyPage::GetPageInfo(PropPageInfo* info)
{
    info->title = Caption();
    info->sizeTwips = SizeTwips();
    return S_OK;
}

HRESULT PropertyPage::SetObjects(const std::vector<ComPtr<IUnknown>>& objects)
{
    // The update is all or nothing: if any object lacks IDispatch, the old selection stays and
    // SelectionChanged is not called.
    std::vector<ComPtr<IDispatch>> selected;
    for (const auto& o : objects) {
        auto d = o.as<IDispatch>();
        if (!d)
            return E_NOINTERFACE;
        selected.push_back(d);
    }
    selected_ = std::move(selected);
    return SelectionChanged();
}

HRESULT PropertyPage::IsPageDirty() { return changed_ ? S_OK : S_FALSE; }

HRESULT PropertyPage::Apply()
{
    // The dirty flag clears only when ApplyChanges succeeds, so after a failed apply the page
    // still reports unapplied edits.
    const HRESULT hr = ApplyChanges();
    if (SUCCEEDED(hr))
        changed_ = false;
    return hr;
}

void PropertyPage::SetChanged(bool changed)
{
    // The site hears only the change from clean to dirty; a repeated SetChanged(true) sends
    // nothing, and clearing the flag never notifies.
    const bool becameDirty = changed && !changed_;
    changed_ = changed;
    if (becameDirty && site_)
        site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

HRESULT getProperty(IDispatch* object, const BStr& name, Variant* value)
{
    DISPID id;
    if (HRESULT hr = object->GetIDsOfNames(name, &id); FAILED(hr))
        return hr;
    DispParams none;
    return object->Invoke(id, DISPATCH_PROPERTYGET, none, value, nullptr);
}

HRESULT putProperty(IDispatch* object, const BStr& name, const Variant& value)
{
    DISPID id;
    if (HRESULT hr = object->GetIDsOfNames(name, &id); FAILED(hr))
        return hr;
    // The value goes as the single argument of a property put.
    DispParams params{{value}};
    return object->Invoke(id, DISPATCH_PROPERTYPUT, params, nullptr, nullptr);
}

} // namespace com
