// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// ostrel-host's workings with the built library, found through the class
// registry: forms saved and opened, bad input refused with a reason, the
// property dialog, the design view and the run window's event list.
#include "testobjects.h"

#include "typelib.h"
#include "com/classregistry.h"
#include "host/formdocument.h"
#include "host/formview.h"
#include "host/hostlibrary.h"
#include "host/mainwindow.h"
#include "host/propertydialog.h"
#include "host/runwindow.h"
#include "shell/gdi.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

using namespace com;
using namespace host;
using namespace ostrel::test;
using ostrel::CLSID_cOstrel;

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // ASSERT_TRUE returns only from this helper on failure, so the calling test goes on but is
    // already marked failed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Looks the DISPID up by name on each call, so a test also goes through the control's name lookup;
// on a failed lookup or get the result stays a default Variant.
Variant getProp(const FormControl& c, const char16_t* name)
{
    auto d = c.dispatch();
    DISPID id;
    EXPECT_EQ(d->GetIDsOfNames(name, &id), S_OK);
    DispParams none;
    Variant v;
    EXPECT_EQ(d->Invoke(id, DISPATCH_PROPERTYGET, none, &v, nullptr), S_OK);
    return v;
}

// Returns the Invoke result instead of asserting it, so callers can check it themselves; `how`
// lets an object property such as TrayIcon be set by reference with DISPATCH_PROPERTYPUTREF.
HRESULT setProp(const FormControl& c, const char16_t* name, const Variant& v, uint16_t how = DISPATCH_PROPERTYPUT)
{
    auto d = c.dispatch();
    DISPID id;
    EXPECT_EQ(d->GetIDsOfNames(name, &id), S_OK);
    DispParams p{{v}};
    return d->Invoke(id, how, p, nullptr, nullptr);
}

// The colour at the middle of a picture as it draws itself.
QRgb pictureColour(IDispatch* picture)
{
    // A dispatch without IPicture yields 0, a value no test expects, so the comparison fails
    // instead of calling through a null pointer.
    auto p = ComPtr<IDispatch>(picture).as<IPicture>();
    if (!p)
        return 0;
    QImage img(16, 16, QImage::Format_ARGB32);
    // The opaque black fill makes an undrawn picture read as black, unlike the red and green the
    // tests compare against.
    img.fill(Qt::black);
    QPainter painter(&img);
    DeviceContext dc{&painter};
    // The picture covers the whole 16 by 16 image, so the sampled pixel (8, 8) is its middle.
    p->Render(&dc, 0, 0, 16, 16);
    return img.pixel(8, 8);
}

// Each test first registers the built library, so FormDocument and HostLibrary find the control
// class through the class registry, and each test gets its own temporary folder for files.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString message;
        // main points HOME and the XDG folders at a temporary folder, so this registration stays
        // out of the user's own registry.
        ASSERT_TRUE(HostLibrary::registerLibrary(OSTREL_LIBRARY, false, &message)) << message.toStdString();
        ASSERT_TRUE(dir.isValid());
    }
    // Paths lie inside the fixture's temporary folder, which QTemporaryDir removes when the
    // fixture is destroyed.
    QString file(const QString& name) const { return dir.filePath(name); }

    // A form file with one control of `clsid` holding `properties`.
    QByteArray formWith(const GUID& clsid, const QByteArray& properties = "{}")
    {
        // Built by concatenation so a test can put any class identifier, registered or not, and
        // raw property JSON into an otherwise well-formed form file.
        return "{\"format\":\"ostrel-form\",\"version\":1,\"controls\":[{\"name\":\"cOstrel1\",\"class\":\""
             + QByteArray::fromStdString(clsid.toString()) + "\",\"left\":0,\"top\":0,\"properties\":" + properties
             + "}]}";
    }

    QTemporaryDir dir;
};

TEST_F(HostTest, SavedFormOpensWithItsControlsAndValues)
{
    FormDocument form(FormDocument::Mode::Design);
    QString error;
    // Positions are in twips; the two controls are placed apart so their saved positions and their
    // names cOstrel1 and cOstrel2 can be told apart after reopening.
    ASSERT_TRUE(form.addControl(CLSID_cOstrel, {300, 450}, &error)) << error.toStdString();
    ASSERT_TRUE(form.addControl(CLSID_cOstrel, {900, 450}, &error));
    const FormControl& first = form.controls()[0];
    ASSERT_EQ(setProp(first, u"InTray", Variant::fromBool(true)), S_OK);
    ASSERT_EQ(setProp(first, u"TrayTip", Variant::fromString(u"Round trip")), S_OK);
    // The picture is made through the host's library loader and filled from an ICO file of a solid
    // red image.
    auto red = HostLibrary::instance().create<IPersistStream>(CLSID_StdPicture, &error);
    ASSERT_TRUE(red) << error.toStdString();
    ASSERT_EQ(red->Load(imageFile(solidImage(Qt::red), "ICO")), S_OK);
    // TrayIcon holds an object, so it is set by reference.
    ASSERT_EQ(setProp(first, u"TrayIcon", Variant::fromUnknown(red.get()), DISPATCH_PROPERTYPUTREF), S_OK);
    EXPECT_TRUE(form.isModified());
    // 510 twips is 34 pixels at 15 twips to the pixel, the side the design view test expects for
    // the control's square.
    EXPECT_EQ(first.extentTwips.cx, 510);

    const QString path = file("form.ostrel");
    ASSERT_TRUE(form.save(path, &error)) << error.toStdString();
    // Saving clears the modified flag that the property puts above set.
    EXPECT_FALSE(form.isModified());
    const QJsonObject saved = QJsonDocument::fromJson(readFile(path)).object();
    const QJsonObject props = saved["controls"].toArray()[0].toObject()["properties"].toObject();
    // QJsonObject::keys returns keys in sorted order; the saved object must hold exactly these
    // three.
    EXPECT_EQ(props.keys(), (QStringList{"InTray", "TrayIcon", "TrayTip"}));

    auto opened = FormDocument::open(path, FormDocument::Mode::Design, &error);
    ASSERT_TRUE(opened) << error.toStdString();
    ASSERT_EQ(opened->controls().size(), 2u);
    const FormControl& a = opened->controls()[0];
    const FormControl& b = opened->controls()[1];
    EXPECT_EQ(a.name, "cOstrel1");
    EXPECT_EQ(b.name, "cOstrel2");
    EXPECT_EQ(a.positionTwips, QPoint(300, 450));
    EXPECT_EQ(getProp(a, u"InTray").boolean(), VARIANT_TRUE);
    EXPECT_EQ(getProp(a, u"TrayTip").str(), u"Round trip");
    // The icon is compared by drawing it and sampling its colour, since the reopened picture is
    // read back from the file.
    EXPECT_EQ(pictureColour(getProp(a, u"TrayIcon").dispatch()), qRgb(255, 0, 0));
    // The second control was never changed, so it reports the defaults: InTray false and the stock
    // tip.
    EXPECT_EQ(getProp(b, u"InTray").boolean(), VARIANT_FALSE);
    EXPECT_EQ(getProp(b, u"TrayTip").str(), u"Ostrel tray icon");
    // Opening a file is not an edit.
    EXPECT_FALSE(opened->isModified());
}

TEST_F(HostTest, BadInputIsRefusedWithAReasonAndTheFileKept)
{
    const GUID unregistered = makeGuid("0BAD0BAD-0000-4000-8000-000000000001");
    const GUID missingLib = makeGuid("0BAD0BAD-0000-4000-8000-000000000002");
    const GUID foreignLib = makeGuid("0BAD0BAD-0000-4000-8000-000000000003");
    const GUID relativeLib = makeGuid("0BAD0BAD-0000-4000-8000-000000000004");
    // Three classes are registered by hand, each with an InprocServer32 path that fails a
    // different check; `unregistered` is left out of the registry on purpose.
    ASSERT_TRUE(ClassRegistry().update(
        [&](ClassRegistry& r) {
            r.setValue(ClassRegistry::clsidKey(missingLib) + "\\InprocServer32", "@", "/nonexistent/libGone.so");
            r.setValue(ClassRegistry::clsidKey(foreignLib) + "\\InprocServer32", "@", "/bin/sh");
            r.setValue(ClassRegistry::clsidKey(relativeLib) + "\\InprocServer32", "@", "libOstrel.so");
        },
        nullptr));
    struct Case {
        const char* what;
        QByteArray content;  // empty: no file at all
        QString reason;
    };
    // Each case pairs a file body with a phrase the error must contain; the last two are otherwise
    // valid forms whose TrayIcon value cannot be loaded.
    const Case cases[] = {
        {"missing file", "", "cannot be opened"},
        {"not JSON", "{\"format\": \"ostrel-fo", "is damaged"},
        {"some other JSON", "{\"a\": 1}", "is not a saved form"},
        {"control without a class", "{\"format\":\"ostrel-form\",\"version\":1,\"controls\":[{\"name\":\"x\"}]}",
         "is not described whole"},
        {"unregistered class", formWith(unregistered), "is not registered"},
        {"registered library gone", formWith(missingLib), "was not found"},
        {"registered library foreign", formWith(foreignLib), "is not a control library"},
        {"registered library by bare name", formWith(relativeLib), "is not absolute"},
        {"icon that is not a picture", formWith(CLSID_cOstrel, "{\"TrayIcon\":{\"type\":\"String\",\"value\":\"x\"}}"),
         "TrayIcon: The saved TrayIcon is not a picture."},
        {"icon bytes damaged",
         formWith(CLSID_cOstrel, "{\"TrayIcon\":{\"type\":\"Object\",\"class\":\""
                                     + QByteArray::fromStdString(CLSID_StdPicture.toString())
                                     + "\",\"data\":\"aGVsbG8=\"}}"),
         "TrayIcon: The saved TrayIcon could not be read."},
    };
    MainWindow window;
    FormDocument* current = window.document();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The case's index, from pointer subtraction, gives each case its own file, e.g.
        // bad-4.ostrel for the unregistered class.
        const QString path = file(QString("bad-%1.ostrel").arg(&k - cases));
        // For the missing-file case nothing is written, so the open must fail on an absent path.
        if (!k.content.isEmpty())
            writeFile(path, k.content);
        QString error;
        EXPECT_FALSE(FormDocument::open(path, FormDocument::Mode::Run, &error));
        EXPECT_TRUE(error.contains(k.reason)) << error.toStdString();
        // A failed open must leave the bytes as they were; for the missing file readFile gives an
        // empty array, matching the empty content, so this also checks that no file appeared.
        EXPECT_EQ(readFile(path), k.content);
        // The main window must refuse the same file and keep its current document.
        EXPECT_FALSE(window.openForm(path, &error));
        EXPECT_EQ(window.document(), current);
    }
    // The window's document still holds its single control, so none of the refused opens changed
    // it.
    EXPECT_EQ(window.document()->controls().size(), 1u);
}

TEST_F(HostTest, SaveThatCannotBeWrittenSaysWhyAndKeepsTheFormModified)
{
    FormDocument form(FormDocument::Mode::Design);
    ASSERT_TRUE(form.addControl(CLSID_cOstrel, {0, 0}, nullptr));
    // A folder in the target's place makes the write fail without relying on file permissions.
    const QString occupied = file("a folder");
    ASSERT_TRUE(QDir().mkpath(occupied));
    QString error;
    EXPECT_FALSE(form.save(occupied, &error));
    EXPECT_TRUE(error.contains("could not be saved")) << error.toStdString();
    // The folder must survive the failed save.
    EXPECT_TRUE(QFileInfo(occupied).isDir());
    // The flag set by addControl stays, so the unsaved work is still marked.
    EXPECT_TRUE(form.isModified());
}

TEST_F(HostTest, LibrariesRegisterOnlyThroughTheirOwnMark)
{
    // nomark.cpp's DllRegisterServer creates this file under XDG_DATA_HOME; removing it first and
    // checking at the end that it is absent shows that entry point was never called.
    const QString marker = qEnvironmentVariable("XDG_DATA_HOME") + "/nomark-was-called";
    QFile::remove(marker);
    struct Case {
        QString path;
        bool unregister;
        bool ok;
        QString says;
    };
    // The unregister case comes before the register case, so the registry checks see the class
    // removed and then present again.
    const Case cases[] = {
        {"/nonexistent/libX.so", false, false, "was not found"},
        {"/bin/sh", false, false, "is not a control library"},
        {OSTREL_NOMARK_LIBRARY, false, false, "OLESelfRegister"},
        {OSTREL_LIBRARY, true, true, "was unregistered"},
        {OSTREL_LIBRARY, false, true, "was registered"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path.toStdString());
        QString message;
        // Both the result and the message are checked: the message must give the reason on success
        // as well as on failure.
        EXPECT_EQ(HostLibrary::registerLibrary(k.path, k.unregister, &message), k.ok);
        EXPECT_TRUE(message.contains(k.says)) << message.toStdString();
        ClassRegistry reg;
        // A new ClassRegistry is loaded after each case so the check reads the stored registry.
        ASSERT_TRUE(reg.load(nullptr));
        // Only successful cases check the class entry: present after registering, absent after
        // unregistering.
        if (k.ok) {
            EXPECT_EQ(reg.inprocServer(CLSID_cOstrel).has_value(), !k.unregister);
        }
    }
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(HostTest, PropertyDialogOffersGeneralThenPictureAndApplies)
{
    FormDocument form(FormDocument::Mode::Design);
    ASSERT_TRUE(form.addControl(CLSID_cOstrel, {0, 0}, nullptr));
    // Clearing the flag set by addControl lets the end of the test show that applying alone marks
    // the form modified.
    form.setModified(false);
    const FormControl& c = form.controls()[0];
    PropertyDialog dialog(c.object.as<IUnknown>(), c.name);
    ASSERT_TRUE(dialog.isValid()) << dialog.error().toStdString();
    // The pages must come in this order: General, then Picture.
    EXPECT_EQ(dialog.pageTitles(), (QStringList{"General", "Picture"}));
    // A fresh dialog has nothing to apply.
    EXPECT_FALSE(dialog.applyButton()->isEnabled());

    auto* tip = dialog.findChild<QLineEdit*>("txtTrayTip");
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->text(), "Ostrel tray icon");
    tip->setText("From the dialog");
    // An edit in a page enables Apply.
    EXPECT_TRUE(dialog.applyButton()->isEnabled());

    PicturePage* pictures = dialog.picturePage();
    ASSERT_TRUE(pictures);
    // The picture page must list TrayIcon as its one property.
    EXPECT_EQ(pictures->properties(), QStringList{"TrayIcon"});
    const QString ico = file("green.ico"), text = file("notes.txt");
    const auto bytes = imageFile(solidImage(Qt::green), "ICO");
    // imageFile gives a byte vector, copied here into a QByteArray for writeFile.
    writeFile(ico, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    writeFile(text, "not a picture");
    QString error;
    // A file that is not a picture is refused with a reason naming the kinds accepted.
    EXPECT_FALSE(pictures->loadFile(text, &error));
    EXPECT_TRUE(error.contains("not an icon or bitmap file")) << error.toStdString();
    ASSERT_TRUE(pictures->loadFile(ico, &error)) << error.toStdString();

    // Applying writes both pages' edits to the control: the tip from General and the green icon
    // from Picture.
    ASSERT_TRUE(dialog.apply(&error)) << error.toStdString();
    EXPECT_EQ(getProp(c, u"TrayTip").str(), u"From the dialog");
    EXPECT_EQ(pictureColour(getProp(c, u"TrayIcon").dispatch()), qRgb(0, 255, 0));
    EXPECT_TRUE(form.isModified());
    // After applying there is nothing left to apply.
    EXPECT_FALSE(dialog.applyButton()->isEnabled());
}

TEST_F(HostTest, DesignViewShowsTheControlAsARaisedSquareWithItsIcon)
{
    FormDocument form(FormDocument::Mode::Design);
    ASSERT_TRUE(form.addControl(CLSID_cOstrel, {300, 600}, nullptr));
    FormView view;
    view.setDocument(&form);
    // At 15 twips to the pixel, the position 300, 600 gives 20, 40, and the 510-twip extent gives
    // the 34-pixel side.
    const QRect r = FormView::controlRect(form.controls()[0]);
    EXPECT_EQ(r, QRect(20, 40, 34, 34));
    const QImage img = view.grab().toImage();
    // Top and left edges are sampled for the highlight colour and bottom and right for the dark
    // shadow, the colouring of a raised square; samples sit away from the corners where edges
    // meet.
    EXPECT_EQ(img.pixel(r.left() + 20, r.top()), win::kColorHighlight);
    EXPECT_EQ(img.pixel(r.left(), r.top() + 25), win::kColorHighlight);
    EXPECT_EQ(img.pixel(r.left() + 20, r.bottom()), win::kColor3DDkShadow);
    EXPECT_EQ(img.pixel(r.right(), r.top() + 20), win::kColor3DDkShadow);
    EXPECT_EQ(img.pixel(r.left() + 8, r.top() + 5), qRgb(0, 0, 255));  // the default icon's blue
}

TEST_F(HostTest, RunWindowListsEventsByName)
{
    FormDocument design(FormDocument::Mode::Design);
    ASSERT_TRUE(design.addControl(CLSID_cOstrel, {0, 0}, nullptr));
    const QString path = file("run.ostrel");
    ASSERT_TRUE(design.save(path, nullptr));
    QString error;
    auto form = FormDocument::open(path, FormDocument::Mode::Run, &error);
    ASSERT_TRUE(form) << error.toStdString();
    // The saved form keeps the default InTray false, so the run shows no icon while the event path
    // is tested.
    EXPECT_EQ(getProp(form->controls()[0], u"InTray").boolean(), VARIANT_FALSE);
    // The sink is taken before the form is moved into the window, since `form` is empty after
    // std::move.
    ComPtr<EventSink> sink = form->controls()[0].sink;
    ASSERT_TRUE(sink);
    // RunWindow takes the document; the window has no parent, so it is deleted by hand at the end.
    auto* window = new RunWindow(std::move(form), path);
    int16_t button = 2;
    int32_t id = 0;
    // Both arguments are passed by reference; the listed text Button=2, Id=0 comes from these two
    // values.
    DispParams args{{Variant::refI2(&button), Variant::refI4(&id)}};
    // Calling the sink's Invoke directly delivers the event as a control firing it would, without
    // any tray click.
    ASSERT_EQ(sink->Invoke(ostrel::DISPID_MouseDblClick, DISPATCH_METHOD, args, nullptr, nullptr), S_OK);
    ASSERT_EQ(window->events()->count(), 1);
    EXPECT_EQ(window->events()->item(0)->text(), "cOstrel1 MouseDblClick Button=2, Id=0");
    delete window;
}

} // namespace
