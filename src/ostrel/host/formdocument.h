// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// A form holding controls: created new, saved to a file and opened again, in
// design mode (the controls' UserMode is False) or run mode (True).
#pragma once

#include "hostobject.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>
#include <vector>

namespace host {

class FormDocument;

// What each control asks of the form.
class ControlSite final : public HostObject<com::IControlSite> {
public:
    explicit ControlSite(FormDocument* form) : form_(form) {}
    com::HRESULT QueryInterface(const com::IID& iid, void** out) override { return query<com::IControlSite>(iid, out); }
    com::HRESULT GetAmbientProperty(com::DISPID id, com::Variant* value) override;
    com::HRESULT OnPropertyChanged(const com::BStr& name) override;
    void detach() { form_ = nullptr; }

private:
    FormDocument* form_;
};

// Receives a control's events and names them from its class description.
class EventSink final : public HostObject<com::IDispatch> {
public:
    EventSink(FormDocument* form, QString control, const com::TypeDesc* events)
        : form_(form), control_(std::move(control)), events_(events)
    {
    }
    com::HRESULT QueryInterface(const com::IID& iid, void** out) override { return query<com::IDispatch>(iid, out); }
    com::HRESULT GetIDsOfNames(const com::BStr&, com::DISPID*) override { return com::DISP_E_UNKNOWNNAME; }
    com::HRESULT Invoke(com::DISPID id, uint16_t flags, com::DispParams& params, com::Variant* result,
                        com::ExcepInfo* excep) override;
    void detach() { form_ = nullptr; }

private:
    FormDocument* form_;
    QString control_;
    const com::TypeDesc* events_;
};

struct FormControl {
    QString name;
    com::CLSID clsid;
    QPoint positionTwips;
    com::SIZE extentTwips;
    com::ComPtr<com::IOleObject> object;
    com::ComPtr<ControlSite> site;
    com::ComPtr<com::IConnectionPoint> events;
    com::ComPtr<EventSink> sink;
    uint32_t cookie = 0;

    com::ComPtr<com::IDispatch> dispatch() const { return object.as<com::IDispatch>(); }
};

class FormDocument : public QObject {
    Q_OBJECT
public:
    enum class Mode { Design, Run };

    static constexpr int kTwipsPerPixel = 15;
    static constexpr int kFormWidth = 4800;   // twips
    static constexpr int kFormHeight = 3600;

    explicit FormDocument(Mode mode, QObject* parent = nullptr);
    ~FormDocument() override;

    Mode mode() const { return mode_; }

    // A new control placed at `position`; its name is the class name and a number.
    bool addControl(const com::CLSID& clsid, QPoint positionTwips, QString* error);
    void removeControl(size_t index);
    void moveControl(size_t index, QPoint positionTwips);
    const std::vector<FormControl>& controls() const { return controls_; }

    // Writes the form whole or not at all.
    bool save(const QString& path, QString* error);
    // Opens a saved form as a new document; null, with the reason, when the
    // file is damaged or a control cannot be made or refuses its saved values.
    static std::unique_ptr<FormDocument> open(const QString& path, Mode mode, QString* error);

    bool isModified() const { return modified_; }
    void setModified(bool modified);

signals:
    void changed();
    void modifiedChanged(bool modified);
    void eventRaised(const QString& line);

private:
    friend class ControlSite;
    friend class EventSink;

    // Creates the control, gives it its site and connects its events; then
    // either places it new or loads `bag`.
    bool createControl(FormControl& control, com::IPropertyBag* bag, QString* error);
    void releaseControl(FormControl& control);
    QString uniqueName(const com::TypeDesc* type) const;

    Mode mode_;
    std::vector<FormControl> controls_;
    bool modified_ = false;
};

} // namespace host
