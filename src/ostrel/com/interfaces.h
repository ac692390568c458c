// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The interfaces between a control, its host and its property pages.
#pragma once

#include "dispatch.h"
#include "typeinfo.h"

#include <vector>

class QPainter;
class QWidget;

namespace com {

struct RECT {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct SIZE {
    int32_t cx = 0, cy = 0;
};

// A device context wraps the painter of whoever draws; coordinates are pixels.
struct DeviceContext {
    QPainter* painter = nullptr;
};
using HDC = DeviceContext*;

struct IClassFactory : IUnknown {
    static constexpr IID iid = makeGuid("1E97FA5D-D7AC-41E8-BF05-1438C5F7C2C5");
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
    virtual HRESULT LockServer(bool lock) = 0;
};

struct IErrorLog : IUnknown {
    static constexpr IID iid = makeGuid("52E76F4C-2928-412F-A7E1-AA1A39617A63");
    virtual HRESULT AddError(const BStr& propertyName, const ExcepInfo& error) = 0;
};

// Named values that a host keeps for a control. Read fails with E_INVALIDARG
// when the name is not there.
struct IPropertyBag : IUnknown {
    static constexpr IID iid = makeGuid("87E16E00-24C6-4E6F-97E8-11DEB616D79A");
    virtual HRESULT Read(const BStr& name, Variant* value, IErrorLog* log) = 0;
    virtual HRESULT Write(const BStr& name, const Variant& value) = 0;
};

struct IPersistPropertyBag : IUnknown {
    static constexpr IID iid = makeGuid("F4CEFC5F-16B4-499B-AE1A-D359275C1276");
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
    virtual HRESULT InitNew() = 0;
    virtual HRESULT Load(IPropertyBag* bag, IErrorLog* log) = 0;
    virtual HRESULT Save(IPropertyBag* bag, bool clearDirty, bool saveAllProperties) = 0;
};

// An object that saves itself as bytes (pictures inside a property bag).
struct IPersistStream : IUnknown {
    static constexpr IID iid = makeGuid("9D35C266-43BD-4037-B259-2FC0A53E6EF7");
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
    virtual HRESULT Load(const std::vector<uint8_t>& data) = 0;
    virtual HRESULT Save(std::vector<uint8_t>* data) = 0;
};

// What a control asks of the form that holds it.
struct IControlSite : IUnknown {
    static constexpr IID iid = makeGuid("8D0AC237-5723-41F2-A125-641A962341A1");
    virtual HRESULT GetAmbientProperty(DISPID id, Variant* value) = 0;
    // After this the host treats the control as modified.
    virtual HRESULT OnPropertyChanged(const BStr& name) = 0;
};

constexpr uint32_t OLEMISC_RECOMPOSEONRESIZE = 0x1;
constexpr uint32_t OLEMISC_CANTLINKINSIDE = 0x10;
constexpr uint32_t OLEMISC_INSIDEOUT = 0x80;
constexpr uint32_t OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
constexpr uint32_t OLEMISC_INVISIBLEATRUNTIME = 0x400;
constexpr uint32_t OLEMISC_SETCLIENTSITEFIRST = 0x20000;
constexpr uint32_t OLEMISC_NOUIACTIVATE = 0x4000;

struct IOleObject : IUnknown {
    static constexpr IID iid = makeGuid("A7A4C12F-40A0-42B1-87C0-2BB02E453C1C");
    virtual HRESULT SetClientSite(IControlSite* site) = 0;
    virtual HRESULT GetMiscStatus(uint32_t* status) = 0;
    // Sizes are in twips. The control may keep a size of its own; ask again after setting.
    virtual HRESULT SetExtent(const SIZE& twips) = 0;
    virtual HRESULT GetExtent(SIZE* twips) = 0;
};

struct IViewObject : IUnknown {
    static constexpr IID iid = makeGuid("4C2FF3E0-DF34-433F-9659-EB40B54D61F3");
    virtual HRESULT Draw(HDC dc, const RECT& bounds) = 0;
};

struct IConnectionPoint : IUnknown {
    static constexpr IID iid = makeGuid("F620D77F-5817-4E1D-9A09-DB9EA30D50E7");
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    // The sink must offer IDispatch; events arrive as DISPATCH_METHOD calls.
    virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(uint32_t cookie) = 0;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr IID iid = makeGuid("F2A244C4-46AD-44FE-AB98-6AB260321C89");
    virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) = 0;
};

struct IProvideClassInfo : IUnknown {
    static constexpr IID iid = makeGuid("3894D6C1-3C03-436D-B62E-4DAC828D7A88");
    // The class's description; it lives as long as the library stays loaded.
    virtual HRESULT GetClassInfo(const TypeDesc** coclass) = 0;
};

struct ISpecifyPropertyPages : IUnknown {
    static constexpr IID iid = makeGuid("CC5F22BA-65E4-4339-809A-EDE97F0EE6B6");
    virtual HRESULT GetPages(std::vector<CLSID>* pages) = 0;
};

constexpr uint32_t PROPPAGESTATUS_DIRTY = 0x1;

struct IPropertyPageSite : IUnknown {
    static constexpr IID iid = makeGuid("36B901B0-E56B-4EB2-80A3-4DEB938773AF");
    virtual HRESULT OnStatusChange(uint32_t flags) = 0;
};

struct PropPageInfo {
    BStr title;
    SIZE sizeTwips;
};

struct IPropertyPage : IUnknown {
    static constexpr IID iid = makeGuid("1BD00806-5A28-40CA-9041-F5974EEF6094");
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    // Shows the page inside `parent` (a widget of the host's dialog).
    virtual HRESULT Activate(QWidget* parent) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageInfo(PropPageInfo* info) = 0;
    virtual HRESULT SetObjects(const std::vector<ComPtr<IUnknown>>& objects) = 0;
    virtual HRESULT IsPageDirty() = 0;  // S_OK when there are unapplied edits
    virtual HRESULT Apply() = 0;
};

constexpr int16_t PICTYPE_NONE = 0;
constexpr int16_t PICTYPE_BITMAP = 1;
constexpr int16_t PICTYPE_ICON = 3;

constexpr DISPID DISPID_PICT_HANDLE = 0;
constexpr DISPID DISPID_PICT_TYPE = 3;

// A picture's native side; its automation side is IDispatch (Handle, Type).
struct IPicture : IUnknown {
    static constexpr IID iid = makeGuid("968A37C4-1C1A-4813-9AA9-076DC7E8753A");
    virtual HRESULT get_Handle(uint32_t* handle) = 0;
    virtual HRESULT get_Type(int16_t* type) = 0;
    virtual HRESULT get_Size(SIZE* pixels) = 0;
    virtual HRESULT Render(HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy) = 0;
};

} // namespace com
