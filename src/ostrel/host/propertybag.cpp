// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "propertybag.h"

#include "hostlibrary.h"

#include <QJsonValue>

namespace host {

using namespace com;

namespace {
const QString kType = QStringLiteral("type");
const QString kValue = QStringLiteral("value");
} // namespace

HRESULT JsonPropertyBag::Read(const BStr& name, Variant* value, IErrorLog*)
{
    // Names compare without regard to case.
    const QString key = QString::fromStdU16String(name);
    // The whole object is scanned and the last key equal to the name without regard to case is
    // used; a name with no entry gives E_INVALIDARG.
    QJsonObject::const_iterator it = values_.constEnd();
    for (auto i = values_.constBegin(); i != values_.constEnd(); ++i)
        if (i.key().compare(key, Qt::CaseInsensitive) == 0)
            it = i;
    if (it == values_.constEnd())
        return E_INVALIDARG;
    const QJsonObject v = it.value().toObject();
    const QString type = v.value(kType).toString();
    const QJsonValue raw = v.value(kValue);
    // The stored type must match the JSON value or the read is a type mismatch; an Integer must
    // also fit 16 bits, so 40000 casts to -25536, no longer equals the stored number and is
    // refused, and 2.5 is refused because toInt gives 0 for it.
    if (type == QLatin1String("Boolean") && raw.isBool()) {
        *value = Variant::fromBool(raw.toBool());
    } else if (type == QLatin1String("Integer") && raw.isDouble() && raw.toDouble() == double(int16_t(raw.toInt()))) {
        *value = Variant::fromI2(int16_t(raw.toInt()));
    } else if (type == QLatin1String("Long") && raw.isDouble() && raw.toDouble() == double(raw.toInt())) {
        *value = Variant::fromI4(raw.toInt());
    } else if (type == QLatin1String("String") && raw.isString()) {
        *value = Variant::fromString(raw.toString().toStdU16String());
    } else if (type == QLatin1String("Nothing")) {
        *value = Variant::nothing();
    } else if (type == QLatin1String("Object")) {
        // An Object entry names its class as a GUID string and holds its saved stream as base64 in
        // data; a bad GUID, missing data or broken base64 is a type mismatch.
        const auto clsid = GUID::parse(v.value(QStringLiteral("class")).toString().toStdString());
        const QJsonValue data = v.value(QStringLiteral("data"));
        if (!clsid || !data.isString())
            return DISP_E_TYPEMISMATCH;
        auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return DISP_E_TYPEMISMATCH;
        QString error;
        // The object comes from a registered class or one a loaded library already serves; if it
        // cannot be created the reason is dropped and CLASS_E_CLASSNOTAVAILABLE returned.
        auto persist = HostLibrary::instance().create<IPersistStream>(*clsid, &error);
        if (!persist)
            return CLASS_E_CLASSNOTAVAILABLE;
        const QByteArray& bytes = *decoded;
        if (HRESULT hr = persist->Load(std::vector<uint8_t>(bytes.begin(), bytes.end())); FAILED(hr))
            return hr;
        // The property gets the object as a dispatch pointer when it offers IDispatch, otherwise
        // as a plain unknown.
        ComPtr<IDispatch> d = persist.as<IDispatch>();
        *value = d ? Variant::fromDispatch(d.get()) : Variant::fromUnknown(persist.get());
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

HRESULT JsonPropertyBag::Write(const BStr& name, const Variant& value)
{
    const Variant v = value.value();
    QJsonObject out;
    switch (v.vt()) {
    case VT_BOOL: out = {{kType, QStringLiteral("Boolean")}, {kValue, v.boolean() != VARIANT_FALSE}}; break;
    case VT_I2: out = {{kType, QStringLiteral("Integer")}, {kValue, v.i2()}}; break;
    case VT_I4: out = {{kType, QStringLiteral("Long")}, {kValue, v.i4()}}; break;
    case VT_BSTR: out = {{kType, QStringLiteral("String")}, {kValue, QString::fromStdU16String(v.str())}}; break;
    case VT_DISPATCH:
    // Both object kinds are saved the same way: a null pointer as Nothing, otherwise through
    // IPersistStream together with its class id, so Read can create it again.
    case VT_UNKNOWN: {
        IUnknown* obj = v.unknown();
        if (!obj) {
            out = {{kType, QStringLiteral("Nothing")}};
            break;
        }
        ComPtr<IPersistStream> persist;
        if (FAILED(obj->QueryInterface(IPersistStream::iid, persist.putVoid())))
            return DISP_E_TYPEMISMATCH;
        CLSID clsid;
        std::vector<uint8_t> data;
        // An object without IPersistStream is a type mismatch and one that cannot give its class
        // id or bytes is E_FAIL; nothing is written in either case.
        if (FAILED(persist->GetClassID(&clsid)) || FAILED(persist->Save(&data)))
            return E_FAIL;
        out = {{kType, QStringLiteral("Object")},
               {QStringLiteral("class"), QString::fromStdString(clsid.toString())},
               {QStringLiteral("data"),
                QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())).toBase64())}};
        break;
    }
    default:
        // Any other variant type is refused and leaves the bag unchanged.
        return DISP_E_TYPEMISMATCH;
    }
    // insert replaces an entry whose key is exactly the same name.
    values_.insert(QString::fromStdU16String(name), out);
    return S_OK;
}

} // namespace host
