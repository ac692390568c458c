// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// A control's saved properties as JSON: each value with its type, objects with
// their class and their own saved bytes.
#pragma once

#include "hostobject.h"

#include <QJsonObject>
#include <QStringList>

namespace host {

class JsonPropertyBag final : public HostObject<com::IPropertyBag> {
public:
    explicit JsonPropertyBag(QJsonObject values = {}) : values_(std::move(values)) {}

    com::HRESULT QueryInterface(const com::IID& iid, void** out) override { return query<com::IPropertyBag>(iid, out); }
    com::HRESULT Read(const com::BStr& name, com::Variant* value, com::IErrorLog* log) override;
    com::HRESULT Write(const com::BStr& name, const com::Variant& value) override;

    const QJsonObject& values() const { return values_; }

private:
    QJsonObject values_;
};

// Collects the errors a control reports while it loads.
class ErrorList final : public HostObject<com::IErrorLog> {
public:
    com::HRESULT QueryInterface(const com::IID& iid, void** out) override { return query<com::IErrorLog>(iid, out); }
    com::HRESULT AddError(const com::BStr& name, const com::ExcepInfo& e) override
    {
        messages << QStringLiteral("%1: %2").arg(QString::fromStdU16String(name),
                                                  QString::fromStdU16String(e.description));
        return com::S_OK;
    }
    QStringList messages;
};

} // namespace host
