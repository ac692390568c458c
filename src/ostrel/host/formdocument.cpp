// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "formdocument.h"

#include "hostlibrary.h"
#include "propertybag.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace host {

using namespace com;

namespace {
// Saved forms are recognised by this format name together with kFormatVersion; open rejects a file
// when either differs.
const QString kFormat = QStringLiteral("ostrel-form");
constexpr int kFormatVersion = 1;

QString guidText(const GUID& g) { return QString::fromStdString(g.toString()); }
} // namespace

// Answers only the user-mode ambient, True in run mode and False in design mode. Every other
// ambient fails with DISP_E_MEMBERNOTFOUND, and so does any query after the form has detached this
// site.
HRESULT ControlSite::GetAmbientProperty(DISPID id, Variant* value)
{
    if (id != DISPID_AMBIENT_USERMODE || !form_)
        return DISP_E_MEMBERNOTFOUND;
    *value = Variant::fromBool(form_->mode() == FormDocument::Mode::Run);
    return S_OK;
}

// Marks the form modified and asks views to redraw. Once detached, the site still reports success
// but does nothing. In run mode setModified ignores the mark, though changed is still emitted.
HRESULT ControlSite::OnPropertyChanged(const BStr&)
{
    if (form_) {
        form_->setModified(true);
        emit form_->changed();
    }
    return S_OK;
}

// Turns one event into a text line for eventRaised, naming the event and its arguments from the
// event interface's description where it has them. For example, a control Shape1 raising MouseDown
// with two arguments gives "Shape1 MouseDown Button=1, X=20"; an id the description lacks gives
// "Shape1 Event7 Arg1=1".
HRESULT EventSink::Invoke(DISPID id, uint16_t flags, DispParams& params, Variant*, ExcepInfo*)
{
    // Only method calls carry events; property gets and puts are refused.
    if (flags != DISPATCH_METHOD)
        return DISP_E_MEMBERNOTFOUND;
    const MemberDesc* m = events_ ? events_->findMember(id, INVOKE_FUNC) : nullptr;
    QString line = control_ + u' ' + (m ? QString::fromStdU16String(m->name) : QStringLiteral("Event%1").arg(id));
    for (size_t i = 0; i < params.args.size(); ++i) {
        Variant text;
        params.args[i].changeType(VT_BSTR, &text);
        // Arguments beyond the described parameter list, or all arguments when the event is not
        // described, are named Arg1, Arg2 and so on by position.
        const QString name = m && i < m->params.size() ? QString::fromStdU16String(m->params[i].name)
                                                        : QStringLiteral("Arg%1").arg(i + 1);
        line += QStringLiteral("%1 %2=%3").arg(i ? QStringLiteral(",") : QString(), name,
                                               QString::fromStdU16String(text.str()));
    }
    // A detached sink still accepts the call but reports nothing.
    if (form_)
        emit form_->eventRaised(line);
    return S_OK;
}

FormDocument::FormDocument(Mode mode, QObject* parent) : QObject(parent), mode_(mode) {}

// Disconnects each control and detaches its site and sink before the vector drops the references,
// so callbacks that arrive later find no form to touch.
FormDocument::~FormDocument()
{
    for (FormControl& c : controls_)
        releaseControl(c);
}

void FormDocument::setModified(bool modified)
{
    // Run-mode forms never become modified, and the signal is emitted only on a real change.
    if (mode_ == Mode::Run || modified_ == modified)
        return;
    modified_ = modified;
    emit modifiedChanged(modified);
}

// Names a control by its class name plus the smallest number not yet in use: with Shape1 and
// Shape3 present, the next is Shape2. Without a class description the base is Control.
QString FormDocument::uniqueName(const TypeDesc* type) const
{
    const QString base = type ? QString::fromStdU16String(type->name) : QStringLiteral("Control");
    for (int n = 1;; ++n) {
        const QString name = base + QString::number(n);
        if (std::none_of(controls_.begin(), controls_.end(), [&](const FormControl& c) { return c.name == name; }))
            return name;
    }
}

// On any failure after the object exists, fail releases what was built so far, leaving c with no
// object, site or connection. The caller keeps c only on success.
bool FormDocument::createControl(FormControl& c, IPropertyBag* bag, QString* error)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        releaseControl(c);
        return false;
    };
    c.object = HostLibrary::instance().create<IOleObject>(c.clsid, error);
    // The object creation reports its own error text.
    if (!c.object)
        return false;
    const TypeDesc* type = nullptr;
    if (auto info = c.object.as<IProvideClassInfo>())
        info->GetClassInfo(&type);
    // The class description must exist and carry the control flag; a creatable class that is not a
    // control is refused.
    if (!type || !(type->flags & TYPEFLAG_FCONTROL))
        return fail(QStringLiteral("The class %1 is not a control.").arg(guidText(c.clsid)));
    if (c.name.isEmpty())
        c.name = uniqueName(type);
    // The site holds a plain pointer back to this form; releaseControl detaches it.
    c.site = makeHostObject<ControlSite>(this);
    c.object->SetClientSite(c.site.get());
    // Connected before loading: a running form may show the icon while it loads.
    if (auto container = c.object.as<IConnectionPointContainer>(); container && type->defaultSource) {
        // When the control offers no connection point for its default source, it is kept without
        // an event sink.
        if (SUCCEEDED(container->FindConnectionPoint(type->defaultSource->guid, c.events.put()))) {
            c.sink = makeHostObject<EventSink>(this, c.name, type->defaultSource);
            // releaseControl unadvises only for a nonzero cookie, so 0 stands for no connection.
            c.events->Advise(c.sink.get(), &c.cookie);
        }
    }
    auto persist = c.object.as<IPersistPropertyBag>();
    if (!persist)
        return fail(QStringLiteral("The control %1 cannot be saved in a form.").arg(c.name));
    if (bag) {
        auto log = makeHostObject<ErrorList>();
        // The error log collects each property the control reports as wrong, and its messages
        // become the refusal text.
        if (FAILED(persist->Load(bag, log.get())))
            return fail(QStringLiteral("The control %1 refused its saved properties:\n%2")
                            .arg(c.name, log->messages.isEmpty() ? QStringLiteral("(no reason given)")
                                                                 : log->messages.join(u'\n')));
    } else {
        // With no bag, the control starts from its own defaults.
        persist->InitNew();
    }
    // The extent is offered and then read back, so the stored size is whatever the control
    // accepted; a control can change the offered 510 by 510 twips.
    c.object->SetExtent(c.extentTwips);
    c.object->GetExtent(&c.extentTwips);
    return true;
}

// Order matters. Events are disconnected first. Then the sink and site lose their form pointer, so
// any late call does nothing. Then the control is told it has no site, and last the references are
// dropped. Each step checks its pointer, so a half-built control is handled too.
void FormDocument::releaseControl(FormControl& c)
{
    if (c.events && c.cookie)
        c.events->Unadvise(c.cookie);
    if (c.sink)
        c.sink->detach();
    if (c.site)
        c.site->detach();
    if (c.object)
        c.object->SetClientSite(nullptr);
    c.events = nullptr;
    c.sink = nullptr;
    c.site = nullptr;
    c.object = nullptr;
}

bool FormDocument::addControl(const CLSID& clsid, QPoint positionTwips, QString* error)
{
    FormControl c;
    c.clsid = clsid;
    c.positionTwips = positionTwips;
    // 510 twips is 34 pixels at 15 twips per pixel.
    c.extentTwips = {510, 510};
    // createControl has already released everything on failure, so nothing is added.
    if (!createControl(c, nullptr, error))
        return false;
    controls_.push_back(std::move(c));
    setModified(true);
    emit changed();
    return true;
}

void FormDocument::removeControl(size_t index)
{
    if (index >= controls_.size())
        return;
    // Released before the erase, so the control is disconnected while its entry still holds the
    // references.
    releaseControl(controls_[index]);
    controls_.erase(controls_.begin() + qsizetype(index));
    setModified(true);
    emit changed();
}

void FormDocument::moveControl(size_t index, QPoint positionTwips)
{
    // Moving to the current position neither marks the form nor redraws it.
    if (index >= controls_.size() || controls_[index].positionTwips == positionTwips)
        return;
    controls_[index].positionTwips = positionTwips;
    setModified(true);
    emit changed();
}

// Each control writes all its properties into its own bag. The first control that fails stops the
// save before anything reaches the file.
bool FormDocument::save(const QString& path, QString* error)
{
    QJsonArray controls;
    for (const FormControl& c : controls_) {
        auto bag = makeHostObject<JsonPropertyBag>();
        // Every stored control passed createControl's persistence check, so the cast here finds
        // the interface.
        const HRESULT hr = c.object.as<IPersistPropertyBag>()->Save(bag.get(), true, true);
        if (FAILED(hr)) {
            // An HRESULT such as 0x80004005 is printed as eight zero-padded hex digits.
            if (error)
                *error = QStringLiteral("The control %1 could not be saved (error 0x%2).")
                             .arg(c.name)
                             .arg(uint32_t(hr), 8, 16, QLatin1Char('0'));
            return false;
        }
        controls.append(QJsonObject{{QStringLiteral("name"), c.name},
                                    {QStringLiteral("class"), guidText(c.clsid)},
                                    {QStringLiteral("left"), c.positionTwips.x()},
                                    {QStringLiteral("top"), c.positionTwips.y()},
                                    {QStringLiteral("width"), int(c.extentTwips.cx)},
                                    {QStringLiteral("height"), int(c.extentTwips.cy)},
                                    {QStringLiteral("properties"), bag->values()}});
    }
    const QJsonObject doc{{QStringLiteral("format"), kFormat},
                          {QStringLiteral("version"), kFormatVersion},
                          {QStringLiteral("controls"), controls}};
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an earlier form intact.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(doc).toJson()) < 0 || !out.commit()) {
        if (error)
            *error = QStringLiteral("The form could not be saved to %1: %2").arg(path, out.errorString());
        return false;
    }
    // Only a completed write clears the modified mark.
    setModified(false);
    return true;
}

// Any failure returns null; controls already made for a half-read form are released when the
// unique_ptr destroys it.
std::unique_ptr<FormDocument> FormDocument::open(const QString& path, Mode mode, QString* error)
{
    auto fail = [&](const QString& text) -> std::unique_ptr<FormDocument> {
        if (error)
            *error = text;
        return nullptr;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("The form %1 cannot be opened: %2").arg(path, f.errorString()));
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(f.readAll(), &parseError);
    auto damaged = [&](const QString& why) {
        return fail(QStringLiteral("The form %1 is damaged: %2").arg(path, why));
    };
    if (json.isNull())
        return damaged(parseError.errorString());
    const QJsonObject root = json.object();
    if (root.value(QStringLiteral("format")).toString() != kFormat)
        return damaged(QStringLiteral("it is not a saved form"));
    // A missing version reads as 0 and is reported as version 0.
    if (root.value(QStringLiteral("version")).toInt() != kFormatVersion)
        return damaged(QStringLiteral("its version %1 is not known").arg(root.value(QStringLiteral("version")).toInt()));
    if (!root.value(QStringLiteral("controls")).isArray())
        return damaged(QStringLiteral("it has no list of controls"));

    auto form = std::make_unique<FormDocument>(mode);
    for (const QJsonValue& v : root.value(QStringLiteral("controls")).toArray()) {
        const QJsonObject o = v.toObject();
        const auto clsid = GUID::parse(o.value(QStringLiteral("class")).toString().toStdString());
        const QString name = o.value(QStringLiteral("name")).toString();
        // A control entry needs an object, a parsable class id, a non-empty name and a properties
        // object. The message counts entries from 1.
        if (!v.isObject() || !clsid || name.isEmpty() || !o.value(QStringLiteral("properties")).isObject())
            return damaged(QStringLiteral("control %1 is not described whole").arg(form->controls_.size() + 1));
        FormControl c;
        c.name = name;
        c.clsid = *clsid;
        // Missing position fields read as 0, and missing sizes as the default 510 twips.
        c.positionTwips = {o.value(QStringLiteral("left")).toInt(), o.value(QStringLiteral("top")).toInt()};
        c.extentTwips = {o.value(QStringLiteral("width")).toInt(510), o.value(QStringLiteral("height")).toInt(510)};
        auto bag = makeHostObject<JsonPropertyBag>(o.value(QStringLiteral("properties")).toObject());
        QString why;
        // A control that cannot be made or refuses its properties makes the whole open fail.
        if (!form->createControl(c, bag.get(), &why))
            return fail(QStringLiteral("The form %1 cannot be opened. %2").arg(path, why));
        form->controls_.push_back(std::move(c));
    }
    // Controls may report property changes while loading through their site, which already points
    // at this form, so the freshly opened form is reset to unmodified.
    form->setModified(false);
    return form;
}

} // namespace host
