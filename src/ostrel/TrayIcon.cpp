// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "TrayIcon.h"

#include "OstrelCtl.h"
#include "cOstrel.h"
#include "com/entrypoints.h"
#include "com/object.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

// The library's class-object entry point, which create calls directly.
extern "C" com::HRESULT DllGetClassObject(const com::CLSID* clsid, const com::IID* iid, void** out);

namespace ostrel {

using namespace com;

namespace {

// An empty pointer comes back when the class object cannot be had or CreateInstance gives nothing.
// No outer object is passed, so the new object is not aggregated.
template <class I>
ComPtr<I> create(const CLSID& clsid)
{
    ComPtr<IClassFactory> factory;
    ComPtr<I> object;
    if (SUCCEEDED(DllGetClassObject(&clsid, &IClassFactory::iid, factory.putVoid())))
        factory->CreateInstance(nullptr, I::iid, object.putVoid());
    return object;
}

// An .ico file with every size the icon has (or the usual tray sizes for a
// scalable one), each as a 32-bit image with its alpha channel.
QByteArray icoFile(const QIcon& icon)
{
    // A scalable icon reports no sizes, so the five fixed tray sizes are used instead.
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        sizes = {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
    QList<QImage> images;
    for (const QSize& s : sizes) {
        // An ICO directory entry stores each side in one byte, with 0 meaning 256, so larger
        // images are skipped.
        if (s.width() > 256 || s.height() > 256)
            continue;
        QImage img = icon.pixmap(s).toImage().convertToFormat(QImage::Format_ARGB32);
        if (!img.isNull())
            images << img;
    }
    // An empty result is what setIcon reads as "no icon".
    if (images.isEmpty())
        return {};
    QByteArray dir, data;
    auto put16 = [](QByteArray& b, quint16 v) { v = qToLittleEndian(v); b.append(reinterpret_cast<const char*>(&v), 2); };
    auto put32 = [](QByteArray& b, quint32 v) { v = qToLittleEndian(v); b.append(reinterpret_cast<const char*>(&v), 4); };
    // The ICONDIR header: reserved 0, type 1 (icon), then the image count.
    put16(dir, 0);
    put16(dir, 1);
    put16(dir, quint16(images.size()));
    // A 6-byte header plus one 16-byte entry per image comes before the first image's data; three
    // images start at 6 + 48 = 54.
    const quint32 start = 6 + 16 * quint32(images.size());
    for (const QImage& img : images) {
        const int w = img.width(), h = img.height();
        // Mask rows are padded to 4 bytes: widths 16 and 22 give 4 bytes a row, width 48 gives 8.
        const int maskRow = ((w + 31) / 32) * 4;
        QByteArray entry;
        // A 40-byte BITMAPINFOHEADER with one plane and 32 bits per pixel, no compression, and
        // zero resolution and colour counts.
        put32(entry, 40);
        put32(entry, quint32(w));
        put32(entry, quint32(2 * h));  // the colours and the mask below them
        put16(entry, 1);
        put16(entry, 32);
        put32(entry, 0);
        // The pixel bytes plus the mask; a 16 x 16 image gives 1024 + 64 = 1088.
        put32(entry, quint32(w * h * 4 + maskRow * h));
        for (int i = 0; i < 4; ++i)
            put32(entry, 0);
        // Rows are written bottom-up, as a bitmap stores them.
        for (int y = h - 1; y >= 0; --y)
            for (int x = 0; x < w; ++x)
                put32(entry, img.pixel(x, y));  // ARGB as a little-endian word is B, G, R, A
        entry.append(QByteArray(maskRow * h, '\0'));  // the alpha channel decides

        // A side of 256 is stored as 0.
        dir.append(char(w == 256 ? 0 : w));
        dir.append(char(h == 256 ? 0 : h));
        // Colour count and reserved byte, both 0 for 32-bit images.
        dir.append('\0');
        dir.append('\0');
        put16(dir, 1);
        put16(dir, 32);
        put32(dir, quint32(entry.size()));
        // Each image's offset is start plus the bytes of every earlier image, since data grows in
        // the same order as the directory.
        put32(dir, start + quint32(data.size()));
        data += entry;
    }
    return dir + data;
}

// The form side of the control: its site (a running form) and its event sink.
class FormSide final : private ObjectCore, public IControlSite, public IDispatch {
public:
    // owner is a plain pointer, which ~TrayIcon sets to null.
    explicit FormSide(TrayIcon* owner) : owner(owner) {}
    HRESULT init() { return S_OK; }
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        return queryTable({entry<IControlSite>(this), entry<IDispatch>(this)}, iid, out);
    }
    COM_REFCOUNT

    HRESULT GetAmbientProperty(DISPID id, Variant* value) override
    {
        // Only UserMode is answered, with true, so the control behaves as in a running form.
        if (id != DISPID_AMBIENT_USERMODE)
            return DISP_E_MEMBERNOTFOUND;
        *value = Variant::fromBool(true);
        return S_OK;
    }

    HRESULT OnPropertyChanged(const BStr& name) override
    {
        // Once owner is null, notifications are still acknowledged but no signal is emitted.
        if (!owner)
            return S_OK;
        // Names are compared without regard to case, and an unknown name is accepted silently.
        if (equalsNoCase(name, u"InTray"))
            Q_EMIT owner->inTrayChanged();
        else if (equalsNoCase(name, u"TrayTip"))
            Q_EMIT owner->tipChanged();
        else if (equalsNoCase(name, u"TrayIcon"))
            Q_EMIT owner->iconChanged();
        return S_OK;
    }

    // The control calls the sink by DISPID only, so no name is resolved.
    HRESULT GetIDsOfNames(const BStr&, DISPID*) override { return DISP_E_UNKNOWNNAME; }

    HRESULT Invoke(DISPID id, uint16_t flags, DispParams& params, Variant*, ExcepInfo*) override
    {
        // Events arrive as method calls; property access on the sink is refused.
        if (!(flags & DISPATCH_METHOD))
            return DISP_E_MEMBERNOTFOUND;
        // A missing argument, or one that will not convert, reads as 0.
        auto arg = [&](size_t i, uint16_t type) {
            Variant v;
            return i < params.args.size() && SUCCEEDED(params.args[i].changeType(type, &v)) ? v.i4() : 0;
        };
        if (!owner)
            return S_OK;
        if (id == DISPID_MouseMove) {
            Q_EMIT owner->mouseMove(arg(0, VT_I4));
            return S_OK;
        }
        // The control's 1 and 2 have the same values as Qt::LeftButton and Qt::RightButton, so the
        // cast maps them directly.
        const auto button = Qt::MouseButton(arg(0, VT_I2));
        const int iconId = arg(1, VT_I4);
        switch (id) {
        case DISPID_MouseDown: Q_EMIT owner->mouseDown(button, iconId); break;
        case DISPID_MouseUp: Q_EMIT owner->mouseUp(button, iconId); break;
        case DISPID_MouseDblClick: Q_EMIT owner->mouseDblClick(button, iconId); break;
        // An unknown DISPID is refused even though owner is set.
        default: return DISP_E_MEMBERNOTFOUND;
        }
        return S_OK;
    }

    TrayIcon* owner;
};

} // namespace

struct TrayIcon::Private {
    // Null unless the constructor got through every step; get and put then do nothing.
    ComPtr<IDispatch> control;
    ComPtr<FormSide> form;
    ComPtr<IConnectionPoint> events;
    // The cookie that Advise returns, which Unadvise needs.
    uint32_t cookie = 0;

    Variant get(DISPID id) const
    {
        // An empty Variant is returned when there is no control; Invoke's result is not checked.
        Variant v;
        DispParams none;
        if (control)
            control->Invoke(id, DISPATCH_PROPERTYGET, none, &v, nullptr);
        return v;
    }
    void put(DISPID id, const Variant& value)
    {
        DispParams args{{value}};
        if (control)
            control->Invoke(id, id == DISPID_TrayIcon ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, args,
                            nullptr, nullptr);
    }
};

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), d(new Private)
{
    // The form side is made before anything can fail, so d->form is never null; the destructor
    // relies on that.
    d->form = ComPtr<FormSide>(new FormSide(this));
    auto ole = create<IOleObject>(CLSID_cOstrel);
    auto persist = ole.as<IPersistPropertyBag>();
    auto points = ole.as<IConnectionPointContainer>();
    // If any interface is missing, the object stays invalid.
    if (!ole || !persist || !points)
        return;
    // The site first, so that the control knows it runs in a form from the start.
    ole->SetClientSite(d->form.get());
    // On any failure the site is detached and control stays null, so isValid is false.
    if (FAILED(persist->InitNew()) || FAILED(points->FindConnectionPoint(DIID___cOstrel, d->events.put()))
        || FAILED(d->events->Advise(static_cast<IDispatch*>(d->form.get()), &d->cookie))) {
        ole->SetClientSite(nullptr);
        return;
    }
    // Stored last, so isValid is true only when every step succeeded.
    d->control = ole.as<IDispatch>();
}

TrayIcon::~TrayIcon()
{
    // The control's last act (taking the icon away) is not reported to a
    // half-destroyed object.
    d->form->owner = nullptr;
    // The sink is detached before the control reference is dropped.
    if (d->events)
        d->events->Unadvise(d->cookie);
    d->events = nullptr;
    d->control = nullptr;
}

bool TrayIcon::isValid() const { return bool(d->control); }

QIcon TrayIcon::icon() const
{
    // The picture is saved as a stream, and an empty icon comes back when there is no picture or
    // Save fails.
    auto persist = ComPtr<IUnknown>(d->get(DISPID_TrayIcon).unknown()).as<IPersistStream>();
    std::vector<uint8_t> bytes;
    if (!persist || FAILED(persist->Save(&bytes)))
        return {};
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    buffer.open(QIODevice::ReadOnly);
    // The saved bytes are read as ICO, and each image in them becomes one pixmap of the QIcon.
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    QImage img;
    while (reader.read(&img)) {
        icon.addPixmap(QPixmap::fromImage(img));
        if (!reader.jumpToNextImage())
            break;
    }
    return icon;
}

void TrayIcon::setIcon(const QIcon& icon)
{
    // A null icon, or one with no image icoFile can encode, sets Nothing.
    const QByteArray file = icon.isNull() ? QByteArray() : icoFile(icon);
    if (file.isEmpty()) {
        d->put(DISPID_TrayIcon, Variant::nothing());
        return;
    }
    // If the picture cannot be made or loaded, nothing is sent and the control keeps its current
    // icon.
    auto picture = create<IPersistStream>(CLSID_StdPicture);
    if (!picture || FAILED(picture->Load(std::vector<uint8_t>(file.begin(), file.end()))))
        return;
    d->put(DISPID_TrayIcon, Variant::fromDispatch(picture.as<IDispatch>().get()));
}

QString TrayIcon::tip() const { return QString::fromStdU16String(d->get(DISPID_TrayTip).str()); }

void TrayIcon::setTip(const QString& tip) { d->put(DISPID_TrayTip, Variant::fromString(tip.toStdU16String())); }

// Any value other than VARIANT_FALSE counts as true.
bool TrayIcon::inTray() const { return d->get(DISPID_InTray).boolean() != VARIANT_FALSE; }

void TrayIcon::setInTray(bool show) { d->put(DISPID_InTray, Variant::fromBool(show)); }

// Read from cOstrel's constant, so no control instance is needed.
QString TrayIcon::defaultTip() { return QString::fromStdU16String(cOstrel::DefaultTip); }

} // namespace ostrel
