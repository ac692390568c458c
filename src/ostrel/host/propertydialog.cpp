// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "propertydialog.h"

#include "hostlibrary.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace host {

using namespace com;

namespace {

// Passes a page's status changes on so the Apply button follows the pages' dirty state; detach
// clears the raw pointer when the dialog goes away, since pages may still hold the site.
class PageSite final : public HostObject<IPropertyPageSite> {
public:
    explicit PageSite(PropertyDialog* dialog) : dialog_(dialog) {}
    HRESULT QueryInterface(const IID& iid, void** out) override { return query<IPropertyPageSite>(iid, out); }
    HRESULT OnStatusChange(uint32_t) override
    {
        if (dialog_)
            dialog_->updateButtons();
        return S_OK;
    }
    void detach() { dialog_ = nullptr; }

private:
    PropertyDialog* dialog_;
};

// Eight hex digits with leading zeros: an hr of 5 shows as 0x00000005.
QString hex(HRESULT hr) { return QStringLiteral("0x%1").arg(uint32_t(hr), 8, 16, QLatin1Char('0')); }

} // namespace

PicturePage::PicturePage(ComPtr<IDispatch> control, const TypeDesc* type, QWidget* parent)
    : QWidget(parent), control_(std::move(control))
{
    setObjectName(QStringLiteral("StandardPicture"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Properties:")));
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("lstProperties"));
    list_->setMaximumHeight(96);
    // Only by-reference put properties whose type is Picture are listed; with no type info or no
    // default interface the list stays empty and current() returns an empty name.
    if (type && type->defaultInterface)
        for (const MemberDesc& m : type->defaultInterface->members)
            if (m.invokeKind == INVOKE_PROPERTYPUTREF && m.typeName == u"Picture")
                list_->addItem(QString::fromStdU16String(m.name));
    left->addWidget(list_);
    layout->addLayout(left);
    auto* right = new QVBoxLayout;
    preview_ = new QLabel;
    preview_->setObjectName(QStringLiteral("picPreview"));
    preview_->setFixedSize(72, 72);
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setFrameShape(QFrame::StyledPanel);
    right->addWidget(preview_);
    auto* browse = new QPushButton(QStringLiteral("&Browse..."));
    browse->setObjectName(QStringLiteral("cmdBrowse"));
    right->addWidget(browse);
    right->addStretch();
    layout->addLayout(right);
    connect(browse, &QPushButton::clicked, this, &PicturePage::browse);
    connect(list_, &QListWidget::currentRowChanged, this, &PicturePage::showPreview);
    // Selecting row 0 fires currentRowChanged only when the list has rows; the direct call draws
    // the empty preview otherwise.
    list_->setCurrentRow(0);
    showPreview();
}

QStringList PicturePage::properties() const
{
    QStringList r;
    for (int i = 0; i < list_->count(); ++i)
        r << list_->item(i)->text();
    return r;
}

QString PicturePage::current() const { return list_->currentItem() ? list_->currentItem()->text() : QString(); }

void PicturePage::showPreview()
{
    ComPtr<IDispatch> pic;
    const QString name = current();
    // A picture chosen but not yet applied wins over the control's current one; otherwise the
    // property is read from the control, and any failure leaves no picture.
    if (auto it = pending_.find(name); it != pending_.end()) {
        pic = it->second;
    } else if (!name.isEmpty()) {
        DISPID id;
        DispParams none;
        Variant v;
        if (SUCCEEDED(control_->GetIDsOfNames(name.toStdU16String(), &id))
            && SUCCEEDED(control_->Invoke(id, DISPATCH_PROPERTYGET, none, &v, nullptr)))
            pic = v.dispatch();
    }
    // The image is the preview size less a 4 pixel margin on each side: 64 by 64 for the 72 by 72
    // label.
    QImage img(preview_->size() - QSize(8, 8), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    if (auto p = pic.as<IPicture>()) {
        SIZE s;
        p->get_Size(&s);
        // The picture keeps its aspect and grows at most fourfold: a 32x32 picture fills 64x64,
        // while an 8x8 one stops at 32x32 and is drawn at (16, 16).
        const QSize fit = QSize(s.cx, s.cy).scaled(img.size(), Qt::KeepAspectRatio).boundedTo(QSize(s.cx, s.cy) * 4);
        QPainter painter(&img);
        DeviceContext dc{&painter};
        p->Render(&dc, (img.width() - fit.width()) / 2, (img.height() - fit.height()) / 2, fit.width(), fit.height());
    }
    preview_->setPixmap(QPixmap::fromImage(img));
}

void PicturePage::browse()
{
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Load Picture"), QString(),
                                                      QStringLiteral("Pictures (*.ico *.bmp);;All files (*)"));
    if (file.isEmpty())
        return;
    QString error;
    if (!loadFile(file, &error))
        QMessageBox::critical(this, QStringLiteral("Error"), error);
}

bool PicturePage::loadFile(const QString& path, QString* error)
{
    const QString name = current();
    // Without a selected picture property there is nowhere to put the file.
    if (name.isEmpty()) {
        *error = QStringLiteral("The control has no picture property.");
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(path, f.errorString());
        return false;
    }
    const QByteArray bytes = f.readAll();
    auto picture = HostLibrary::instance().create<IPersistStream>(CLSID_StdPicture, error);
    if (!picture)
        return false;
    // An empty file is refused before Load; the picture created through the host library must
    // accept the bytes as its stream.
    if (bytes.isEmpty() || FAILED(picture->Load(std::vector<uint8_t>(bytes.begin(), bytes.end())))) {
        *error = QStringLiteral("%1 is not an icon or bitmap file.").arg(path);
        return false;
    }
    // The choice is kept by property name until apply, replacing an earlier choice for the same
    // property.
    pending_[name] = picture.as<IDispatch>();
    showPreview();
    emit dirtyChanged();
    return true;
}

HRESULT PicturePage::apply()
{
    // Stops at the first property the control refuses and returns its error with pending_ kept, so
    // the user can apply again; only a full pass clears it.
    for (const auto& [name, pic] : pending_) {
        DISPID id;
        if (HRESULT hr = control_->GetIDsOfNames(name.toStdU16String(), &id); FAILED(hr))
            return hr;
        DispParams params{{Variant::fromDispatch(pic.get())}};
        if (HRESULT hr = control_->Invoke(id, DISPATCH_PROPERTYPUTREF, params, nullptr, nullptr); FAILED(hr))
            return hr;
    }
    pending_.clear();
    showPreview();  // the control may have refused what it was given
    emit dirtyChanged();
    return S_OK;
}

PropertyDialog::PropertyDialog(ComPtr<IUnknown> control, const QString& controlName, QWidget* parent)
    : QDialog(parent), control_(std::move(control))
{
    setObjectName(QStringLiteral("propertyDialog"));
    setWindowTitle(QStringLiteral("Property Pages - %1").arg(controlName));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    layout->addWidget(tabs_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &PropertyDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(applyButton(), &QPushButton::clicked, this, [this] {
        QString error;
        if (!apply(&error))
            QMessageBox::critical(this, QStringLiteral("Error"), error);
    });
    // The site exists before any page is made, since each library page is handed it.
    site_ = makeHostObject<PageSite>(this);

    std::vector<CLSID> clsids;
    // A control without ISpecifyPropertyPages yields no pages; without class info the picture page
    // lists no properties.
    if (auto pages = control_.as<ISpecifyPropertyPages>())
        pages->GetPages(&clsids);
    const TypeDesc* type = nullptr;
    if (auto info = control_.as<IProvideClassInfo>())
        info->GetClassInfo(&type);
    for (const CLSID& clsid : clsids) {
        Page p;
        // The standard picture page is a widget of the host, not a library object, so its entry
        // has no page pointer.
        if (clsid == CLSID_StandardPicture) {
            p.picture = new PicturePage(control_.as<IDispatch>(), type);
            connect(p.picture, &PicturePage::dirtyChanged, this, &PropertyDialog::updateButtons);
            tabs_->addTab(p.picture, QStringLiteral("Picture"));
            pages_.push_back(p);
            continue;
        }
        QString why;
        p.page = HostLibrary::instance().create<IPropertyPage>(clsid, &why);
        PropPageInfo info;
        // A page that cannot be created or describe itself adds no tab and no entry; only the last
        // such message is kept in error_.
        if (!p.page || FAILED(p.page->GetPageInfo(&info))) {
            error_ = QStringLiteral("A property page of %1 cannot be shown. %2").arg(controlName, why);
            continue;
        }
        auto* holder = new QWidget;
        // Twips to pixels at 15 per pixel, rounded to nearest: 3600 twips gives (3600 + 7) / 15 =
        // 240.
        holder->setMinimumSize((info.sizeTwips.cx + 7) / 15, (info.sizeTwips.cy + 7) / 15);
        tabs_->addTab(holder, QString::fromStdU16String(info.title));
        // Site, then objects, then activation; Activate runs only after SetObjects succeeded, and
        // the page is kept even when either failed so the destructor still takes it down.
        p.page->SetPageSite(site_.get());
        HRESULT hr = p.page->SetObjects({control_});
        if (SUCCEEDED(hr))
            hr = p.page->Activate(holder);
        if (FAILED(hr))
            error_ = QStringLiteral("The page %1 could not show %2 (error %3).")
                         .arg(QString::fromStdU16String(info.title), controlName, hex(hr));
        pages_.push_back(p);
    }
    // An error already recorded takes precedence over the no-pages message.
    if (pages_.empty() && error_.isEmpty())
        error_ = QStringLiteral("%1 has no property pages.").arg(controlName);
    updateButtons();
}

PropertyDialog::~PropertyDialog()
{
    // The site is detached first so a page calling OnStatusChange while it is taken down reaches
    // no half-destroyed dialog; teardown then reverses the setup order.
    static_cast<PageSite*>(site_.get())->detach();
    for (Page& p : pages_)
        if (p.page) {
            p.page->Deactivate();
            p.page->SetObjects({});
            p.page->SetPageSite(nullptr);
        }
}

QPushButton* PropertyDialog::applyButton() const { return buttons_->button(QDialogButtonBox::Apply); }

QStringList PropertyDialog::pageTitles() const
{
    QStringList r;
    for (int i = 0; i < tabs_->count(); ++i)
        r << tabs_->tabText(i);
    return r;
}

PicturePage* PropertyDialog::picturePage() const
{
    // The first picture page, or null when the control asks for none.
    for (const Page& p : pages_)
        if (p.picture)
            return p.picture;
    return nullptr;
}

void PropertyDialog::updateButtons()
{
    bool dirty = false;
    // S_OK from IsPageDirty means dirty; every entry holds either a library page or a picture
    // page, and once one is dirty the rest are not asked.
    for (const Page& p : pages_)
        dirty = dirty || (p.page ? p.page->IsPageDirty() == S_OK : p.picture->isDirty());
    applyButton()->setEnabled(dirty);
}

bool PropertyDialog::apply(QString* error)
{
    // Only dirty pages are applied, in tab order, stopping at the first failure; the buttons are
    // updated either way so Apply reflects what is still unapplied.
    for (Page& p : pages_) {
        HRESULT hr = S_OK;
        if (p.page && p.page->IsPageDirty() == S_OK)
            hr = p.page->Apply();
        else if (p.picture && p.picture->isDirty())
            hr = p.picture->apply();
        if (FAILED(hr)) {
            if (error)
                *error = QStringLiteral("The changes could not be applied (error %1).").arg(hex(hr));
            updateButtons();
            return false;
        }
    }
    updateButtons();
    return true;
}

void PropertyDialog::accept()
{
    QString error;
    // A failed apply keeps the dialog open with its changes.
    if (!apply(&error)) {
        QMessageBox::critical(this, QStringLiteral("Error"), error);
        return;
    }
    QDialog::accept();
}

} // namespace host
