// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The tray icon control, driven through the library's class objects and a
// recorder in place of the notification area.
#include "corehelpers.h"

#include "OstrelCtl.h"
#include "mOstrel.h"
#include "shell/gdi.h"
#include "shell/recordershell.h"
#include "typelib.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstring>

namespace {

using namespace com;
using namespace ostrel;
using namespace ostrel::test;
using win::NIF_ICON;
using win::NIF_MESSAGE;
using win::NIF_TIP;
using win::NIM_ADD;
using win::NIM_DELETE;
using win::NIM_MODIFY;

// The tip a new control shows, also the one loaded when the bag lacks TrayTip.
const BStr kDefaultTip = u"Ostrel tray icon";

// SetUp installs the recorder as the notification shell and TearDown restores the previous one, so
// each test sees only its own shell calls.
class ControlTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = win::SetNotifyShell(&shell); }
    void TearDown() override { win::SetNotifyShell(previous_); }

    // A control on `site`: placed new, or loaded from `bag`.
    ComPtr<IDispatch> create(TestSite& site, TestBag* bag = nullptr, TestErrorLog* log = nullptr,
                             HRESULT* loaded = nullptr)
    {
        // The client site is set before Load or InitNew, so the control knows whether the form is
        // running while it reads InTray; tests pass true for a running form and false for design.
        auto ole = createObject<IOleObject>(CLSID_cOstrel);
        ole->SetClientSite(&site);
        auto persist = ole.as<IPersistPropertyBag>();
        // A null bag means a placed-new control; with a bag, log receives per-property load
        // errors.
        const HRESULT hr = bag ? persist->Load(bag, log) : persist->InitNew();
        // When the caller asks for the result it checks it itself; otherwise anything but S_OK
        // fails here.
        if (loaded)
            *loaded = hr;
        else
            EXPECT_EQ(hr, S_OK);
        return ole.as<IDispatch>();
    }

    // Subscribes sink to the control's event interface; a failed ASSERT here returns only from
    // this helper.
    static void advise(IDispatch* control, TestSink& sink)
    {
        ComPtr<IConnectionPoint> cp;
        ASSERT_EQ(ComPtr<IDispatch>(control).as<IConnectionPointContainer>()->FindConnectionPoint(DIID___cOstrel,
                                                                                                  cp.put()),
                  S_OK);
        uint32_t cookie = 0;
        ASSERT_EQ(cp->Advise(&sink, &cookie), S_OK);
    }

    // The window of the icon added last.
    win::HWND lastAddedWindow() const
    {
        // Walks the recorded calls newest first and returns the window of the latest add, or 0 if
        // none was recorded.
        for (auto it = shell.calls().rbegin(); it != shell.calls().rend(); ++it)
            if (it->message == NIM_ADD)
                return it->data.hWnd;
        return 0;
    }

    static TestBag saved(IDispatch* control)
    {
        TestBag bag;
        // Saves with both flags true, as a host saving all properties would.
        EXPECT_EQ(ComPtr<IDispatch>(control).as<IPersistPropertyBag>()->Save(&bag, true, true), S_OK);
        return bag;
    }

    win::RecorderShell shell;

private:
    win::NotifyShell* previous_ = nullptr;
};

TEST_F(ControlTest, NewControlHasItsDefaultsAndShowsNothing)
{
    // A new control on a running form: InTray False, the default tip, a 16 x 16 icon picture, and
    // no shell call.
    TestSite site(true);
    auto c = create(site);
    EXPECT_EQ(get(c.get(), DISPID_InTray).boolean(), VARIANT_FALSE);
    EXPECT_EQ(get(c.get(), DISPID_TrayTip).str(), kDefaultTip);
    IDispatch* pic = get(c.get(), DISPID_TrayIcon).dispatch();
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pictureType(pic), PICTYPE_ICON);
    SIZE px{};
    ComPtr<IDispatch>(pic).as<IPicture>()->get_Size(&px);
    EXPECT_EQ(px.cx, 16);
    EXPECT_EQ(px.cy, 16);
    EXPECT_TRUE(shell.calls().empty());
    // InTray was already False; the other two always notify.
    EXPECT_EQ(site.changed, (std::vector<BStr>{u"TrayTip", u"TrayIcon"}));
}

TEST_F(ControlTest, InTrayWhileDesigningIsSavedAndShownWhenTheFormRuns)
{
    TestSite design(false);
    // At design time setting InTray True is stored and reported to the site but sends nothing to
    // the shell.
    auto c = create(design);
    design.changed.clear();
    ASSERT_EQ(put(c.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
    EXPECT_EQ(get(c.get(), DISPID_InTray).boolean(), VARIANT_TRUE);
    EXPECT_EQ(design.changed, std::vector<BStr>{u"InTray"});
    EXPECT_TRUE(shell.calls().empty());
    ASSERT_EQ(put(c.get(), DISPID_TrayTip, Variant::fromString(u"Saved tip")), S_OK);
    TestBag bag = saved(c.get());
    EXPECT_EQ(bag.values[u"InTray"].boolean(), VARIANT_TRUE);
    const int32_t designHandle = pictureHandle(bag.values[u"TrayIcon"].dispatch());

    TestSite running(true);
    // Loading the saved bag on a running form shows the icon during Load: an add carrying only the
    // callback message 1125 and a window, then one modify for the saved icon handle and one for
    // the tip.
    auto r = create(running, &bag);
    const auto& calls = shell.calls();
    ASSERT_EQ(calls.size(), 3u);
    // Icon and tip are read after InTray, so the add carries neither.
    EXPECT_EQ(calls[0].message, NIM_ADD);
    EXPECT_EQ(calls[0].data.uFlags, NIF_MESSAGE);
    EXPECT_EQ(calls[0].data.uCallbackMessage, 1125u);
    EXPECT_EQ(calls[0].data.cbSize, 88u);
    EXPECT_EQ(calls[0].data.uID, 0u);
    EXPECT_NE(calls[0].data.hWnd, 0u);
    EXPECT_EQ(calls[1].message, NIM_MODIFY);
    EXPECT_EQ(calls[1].data.uFlags, NIF_ICON);
    EXPECT_EQ(int32_t(calls[1].data.hIcon), designHandle);
    EXPECT_EQ(calls[2].message, NIM_MODIFY);
    EXPECT_EQ(calls[2].data.uFlags, NIF_TIP);
    EXPECT_EQ(calls[2].tip(), "Saved tip");
    // The tip modify carries no callback message.
    EXPECT_EQ(calls[2].data.uCallbackMessage, 0u);
}

TEST_F(ControlTest, SettingInTrayToItsValueDoesNothing)
{
    TestSite site(true);
    auto c = create(site);
    // Showing on a running form sends one add carrying message, icon and tip together.
    ASSERT_EQ(put(c.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
    ASSERT_EQ(shell.calls().size(), 1u);
    EXPECT_EQ(shell.calls()[0].data.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    site.changed.clear();
    // True given as other types is still the same value.
    for (const Variant& v : {Variant::fromBool(true), Variant::fromI2(-1), Variant::fromString(u"True")})
        ASSERT_EQ(put(c.get(), DISPID_InTray, v), S_OK);
    EXPECT_EQ(shell.calls().size(), 1u);
    EXPECT_TRUE(site.changed.empty());

    // Only the first False counts: one delete with no flags and one InTray notification; the
    // second changes nothing.
    ASSERT_EQ(put(c.get(), DISPID_InTray, Variant::fromBool(false)), S_OK);
    ASSERT_EQ(put(c.get(), DISPID_InTray, Variant::fromBool(false)), S_OK);
    ASSERT_EQ(shell.calls().size(), 2u);
    EXPECT_EQ(shell.calls()[1].message, NIM_DELETE);
    EXPECT_EQ(shell.calls()[1].data.uFlags, 0u);
    EXPECT_EQ(site.changed, std::vector<BStr>{u"InTray"});
    EXPECT_TRUE(shell.icons().empty());
}

TEST_F(ControlTest, NothingBitmapsAndEmptyPicturesAreRefusedSilently)
{
    TestSite site(true);
    auto c = create(site);
    ASSERT_EQ(put(c.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
    ComPtr<IDispatch> before = get(c.get(), DISPID_TrayIcon).dispatch();
    // Nothing, a bitmap picture and an empty picture all return S_OK yet send nothing, notify
    // nothing and keep the previous icon.
    const std::pair<const char*, ComPtr<IDispatch>> refused[] = {
        {"Nothing", nullptr},
        {"bitmap", picture(imageFile(solidImage(Qt::red), "BMP"))},
        {"empty picture", picture({})},
    };
    for (const auto& [what, pic] : refused) {
        SCOPED_TRACE(what);
        shell.clear();
        site.changed.clear();
        EXPECT_EQ(put(c.get(), DISPID_TrayIcon, Variant::fromDispatch(pic.get())), S_OK);
        EXPECT_TRUE(shell.calls().empty());
        EXPECT_TRUE(site.changed.empty());
        EXPECT_EQ(get(c.get(), DISPID_TrayIcon).dispatch(), before.get());
    }
    // Something that is no picture at all is a type error for the caller.
    EXPECT_EQ(put(c.get(), DISPID_TrayIcon, Variant::fromString(u"icon.ico")), DISP_E_TYPEMISMATCH);
}

TEST_F(ControlTest, NewIconWhileShownGoesToTheShellBeforeTheOldOneIsReleased)
{
    TestSite site(true);
    auto c = create(site);
    ASSERT_EQ(put(c.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
    auto red = icon(Qt::red);
    const int32_t h = pictureHandle(red.get());
    shell.clear();
    site.changed.clear();
    // While shown, a new icon is sent with one modify carrying only the icon flag and the new
    // handle; reading the property then gives back the same object.
    ASSERT_EQ(put(c.get(), DISPID_TrayIcon, Variant::fromDispatch(red.get())), S_OK);
    ASSERT_EQ(shell.calls().size(), 1u);
    EXPECT_EQ(shell.calls()[0].message, NIM_MODIFY);
    EXPECT_EQ(shell.calls()[0].data.uFlags, NIF_ICON);
    EXPECT_EQ(int32_t(shell.calls()[0].data.hIcon), h);
    EXPECT_EQ(get(c.get(), DISPID_TrayIcon).dispatch(), red.get());
    EXPECT_EQ(site.changed, std::vector<BStr>{u"TrayIcon"});
}

TEST_F(ControlTest, TipSetWhileHiddenIsSentWithTheAddUnlessEmpty)
{
    struct Case {
        BStr tip;
        uint32_t flags;
    };
    // A non-empty tip set while hidden rides with the add under the tip flag; an empty one leaves
    // the tip flag off.
    for (const Case& k : {Case{u"Hello", NIF_MESSAGE | NIF_ICON | NIF_TIP}, Case{u"", NIF_MESSAGE | NIF_ICON}}) {
        SCOPED_TRACE(std::string(k.tip.begin(), k.tip.end()));
        TestSite site(true);
        auto c = create(site);
        shell.clear();
        site.changed.clear();
        ASSERT_EQ(put(c.get(), DISPID_TrayTip, Variant::fromString(k.tip)), S_OK);
        // Setting the tip while hidden sends nothing but still notifies the site.
        EXPECT_TRUE(shell.calls().empty());
        EXPECT_EQ(site.changed, std::vector<BStr>{u"TrayTip"});
        ASSERT_EQ(put(c.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
        ASSERT_EQ(shell.calls().size(), 1u);
        EXPECT_EQ(shell.calls()[0].data.uFlags, k.flags);
        EXPECT_EQ(shell.calls()[0].tip(), std::string(k.tip.begin(), k.tip.end()));
    }
}

TEST_F(ControlTest, TipChangesWhileShownAreSentEvenWhenEmptyOrUnchanged)
{
    TestSite site(true);
    auto c = create(site);
    ASSERT_EQ(put(c.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
    // While shown every tip put sends a modify, even an empty tip twice in a row.
    for (const BStr& tip : {BStr(u""), BStr(u""), BStr(u"Back")}) {
        shell.clear();
        site.changed.clear();
        ASSERT_EQ(put(c.get(), DISPID_TrayTip, Variant::fromString(tip)), S_OK);
        ASSERT_EQ(shell.calls().size(), 1u);
        EXPECT_EQ(shell.calls()[0].message, NIM_MODIFY);
        EXPECT_EQ(shell.calls()[0].data.uFlags, NIF_TIP);
        EXPECT_EQ(shell.calls()[0].tip(), std::string(tip.begin(), tip.end()));
        EXPECT_EQ(site.changed, std::vector<BStr>{u"TrayTip"});
    }
}

TEST_F(ControlTest, TipFieldIsCutToWholeCharactersThenNulThenBlanks)
{
    struct Case {
        const char* what;
        BStr tip;
        std::string sent;
    };
    // The tip field holds 64 bytes: at most 63 bytes of whole characters, then a NUL, then blanks
    // to the end; 70 x's send 63, and 62 a's plus a two-byte character would need 64, so the
    // character is dropped and 62 bytes are sent.
    const Case cases[] = {
        {"70 single-byte characters", BStr(70, u'x'), std::string(63, 'x')},
        {"a two-byte character across the end", BStr(62, u'a') + u"\u00e9", std::string(62, 'a')},
        {"short", u"abc", "abc"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TestSite site(true);
        auto c = create(site);
        ASSERT_EQ(put(c.get(), DISPID_TrayTip, Variant::fromString(k.tip)), S_OK);
        shell.clear();
        ASSERT_EQ(put(c.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
        ASSERT_EQ(shell.calls().size(), 1u);
        const char* field = shell.calls()[0].data.szTip;
        EXPECT_EQ(std::string(field, k.sent.size()), k.sent);
        EXPECT_EQ(field[k.sent.size()], '\0');
        for (size_t i = k.sent.size() + 1; i < 64; ++i)
            ASSERT_EQ(field[i], ' ') << "byte " << i;
        // The property keeps the whole text.
        EXPECT_EQ(get(c.get(), DISPID_TrayTip).str(), k.tip);
    }
}

TEST_F(ControlTest, MouseMessagesRaiseTheirEvents)
{
    TestSite site(true);
    auto c = create(site);
    TestSink sink;
    advise(c.get(), sink);
    ASSERT_EQ(put(c.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
    const win::HWND hwnd = lastAddedWindow();
    // Event arguments are by-reference: two-byte for the button, four-byte for the second value.
    const uint16_t i2 = VT_BYREF | VT_I2, i4 = VT_BYREF | VT_I4;
    struct Case {
        win::UINT message;
        std::vector<Event> raised;
    };
    // The shell's callback carries the mouse message; 512 raises MouseMove, 513 to 515 raise Down,
    // Up and DblClick with button 1, 516 to 518 the same with button 2, and 519 to 521 and 0 raise
    // nothing.
    const Case cases[] = {
        {512, {{DISPID_MouseMove, {i4}, {0}}}},
        {513, {{DISPID_MouseDown, {i2, i4}, {1, 0}}}},
        {514, {{DISPID_MouseUp, {i2, i4}, {1, 0}}}},
        {515, {{DISPID_MouseDblClick, {i2, i4}, {1, 0}}}},
        {516, {{DISPID_MouseDown, {i2, i4}, {2, 0}}}},
        {517, {{DISPID_MouseUp, {i2, i4}, {2, 0}}}},
        {518, {{DISPID_MouseDblClick, {i2, i4}, {2, 0}}}},
        {519, {}},
        {520, {}},
        {521, {}},
        {0, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        sink.events.clear();
        // shell.mouse must report the message as delivered even when no event is raised.
        ASSERT_TRUE(shell.mouse(hwnd, 0, k.message));
        EXPECT_EQ(sink.events, k.raised);
    }
}

TEST_F(ControlTest, SizeStaysFixedWhateverTheHostAsks)
{
    // Starts at 630 x 705 and then stays at 510 x 510 whatever size the host asks for, including
    // zero.
    TestSite site(false);
    auto ole = create(site).as<IOleObject>();
    SIZE s{};
    ole->GetExtent(&s);
    EXPECT_EQ(s.cx, 630);
    EXPECT_EQ(s.cy, 705);
    for (SIZE asked : {SIZE{1, 1}, SIZE{5000, 200}, SIZE{0, 0}, SIZE{510, 510}}) {
        ASSERT_EQ(ole->SetExtent(asked), S_OK);
        ole->GetExtent(&s);
        EXPECT_EQ(s.cx, 510);
        EXPECT_EQ(s.cy, 510);
    }
    uint32_t misc = 0;
    ole->GetMiscStatus(&misc);
    EXPECT_EQ(misc, 0x24591u);
}

TEST_F(ControlTest, DrawsTheIconUnderARaisedEdge)
{
    TestSite site(false);
    auto c = create(site);
    auto red = icon(Qt::red);
    ASSERT_EQ(put(c.get(), DISPID_TrayIcon, Variant::fromDispatch(red.get())), S_OK);
    auto ole = c.as<IOleObject>();
    ole->SetExtent({100, 100});
    // The image starts black so any pixel the control paints is told apart from untouched ones.
    QImage img(40, 40, QImage::Format_ARGB32);
    img.fill(Qt::black);
    {
        QPainter p(&img);
        DeviceContext dc{&p};
        // Draws into the rectangle (2, 3)-(36, 37), a 34 x 34 square.
        ASSERT_EQ(c.as<IViewObject>()->Draw(&dc, {2, 3, 36, 37}), S_OK);
    }
    // The square is 34 x 34 pixels from (2, 3): light top and left, dark bottom and right.
    EXPECT_EQ(img.pixel(10, 3), win::kColorHighlight);
    EXPECT_EQ(img.pixel(2, 20), win::kColorHighlight);
    EXPECT_EQ(img.pixel(20, 36), win::kColor3DDkShadow);
    EXPECT_EQ(img.pixel(35, 20), win::kColor3DDkShadow);
    // The icon sits at the top left inside the edge and the rest is the button-face colour; column
    // 37 lies outside the rectangle and stays black.
    EXPECT_EQ(img.pixel(8, 9), qRgb(255, 0, 0));       // the icon at the top left
    EXPECT_EQ(img.pixel(25, 25), win::kColorBtnFace);   // the control's background
    EXPECT_EQ(img.pixel(37, 20), qRgb(0, 0, 0));       // nothing outside
}

TEST_F(ControlTest, TerminateWhileShownRemovesTheIconAndTheHook)
{
    TestSite site(true);
    auto c = create(site);
    ASSERT_EQ(put(c.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
    const win::HWND hwnd = lastAddedWindow();
    EXPECT_EQ(ostrel::HookedWindows(), 1u);
    shell.clear();
    // Dropping the last reference while shown sends one delete for the icon's window, removes the
    // hook and destroys the window.
    c = nullptr;
    ASSERT_EQ(shell.calls().size(), 1u);
    EXPECT_EQ(shell.calls()[0].message, NIM_DELETE);
    EXPECT_EQ(shell.calls()[0].data.hWnd, hwnd);
    EXPECT_EQ(ostrel::HookedWindows(), 0u);
    EXPECT_FALSE(win::IsWindow(hwnd));
}

TEST_F(ControlTest, SaveWritesAllThreeKeysEvenAtTheirDefaults)
{
    TestSite site(false);
    auto c = create(site);
    TestBag bag = saved(c.get());
    // All three keys are written, in this order, even at defaults, with InTray stored as a
    // Boolean.
    EXPECT_EQ(bag.order, (std::vector<BStr>{u"InTray", u"TrayIcon", u"TrayTip"}));
    EXPECT_EQ(bag.values[u"InTray"].vt(), VT_BOOL);
    EXPECT_EQ(bag.values[u"InTray"].boolean(), VARIANT_FALSE);
    ASSERT_NE(bag.values[u"TrayIcon"].dispatch(), nullptr);
    EXPECT_EQ(pictureType(bag.values[u"TrayIcon"].dispatch()), PICTYPE_ICON);
    EXPECT_EQ(bag.values[u"TrayTip"].str(), kDefaultTip);
}

TEST_F(ControlTest, MissingKeysLoadTheirDefaults)
{
    TestSite site(true);
    TestBag empty;
    // An empty bag loads every default and shows nothing, since InTray is False.
    auto c = create(site, &empty);
    EXPECT_EQ(get(c.get(), DISPID_InTray).boolean(), VARIANT_FALSE);
    EXPECT_EQ(get(c.get(), DISPID_TrayTip).str(), kDefaultTip);
    EXPECT_EQ(pictureType(get(c.get(), DISPID_TrayIcon).dispatch()), PICTYPE_ICON);
    EXPECT_TRUE(shell.calls().empty());
}

TEST_F(ControlTest, SavedTrayIconThatIsNoPictureFailsTheLoadAndLeavesAUsableControl)
{
    TestSite site(true);
    TestBag bag;
    bag.values[u"InTray"] = Variant::fromBool(false);
    // The TrayIcon value is a string, not a picture.
    bag.values[u"TrayIcon"] = Variant::fromString(u"not a picture");
    bag.values[u"TrayTip"] = Variant::fromString(u"Kept");
    TestErrorLog log;
    HRESULT loaded = S_OK;
    auto c = create(site, &bag, &log, &loaded);
    // Load reports failure and logs exactly one error, against TrayIcon and with a description.
    EXPECT_TRUE(FAILED(loaded));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].first, u"TrayIcon");
    EXPECT_FALSE(log.errors[0].second.description.empty());
    // The rest was read, the icon is the default one, and the control works.
    EXPECT_EQ(get(c.get(), DISPID_TrayTip).str(), u"Kept");
    EXPECT_EQ(pictureType(get(c.get(), DISPID_TrayIcon).dispatch()), PICTYPE_ICON);
    ASSERT_EQ(put(c.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
    ASSERT_EQ(shell.calls().size(), 1u);
    EXPECT_EQ(shell.calls()[0].data.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
}

// Every message reaches the procedure the window had before, with its result
// handed back, also when a handler hides the icon during the event.
win::LRESULT recordingProc(win::HWND, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
// Every message that reaches recordingProc, in order; tests clear it before each check.
std::vector<std::tuple<win::UINT, win::WPARAM, win::LPARAM>> passedOn;
win::LRESULT recordingProc(win::HWND, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam)
{
    passedOn.emplace_back(msg, wParam, lParam);
    // A fixed result lets tests see that the control returns the previous procedure's result.
    return 42;
}

TEST_F(ControlTest, EveryMessageIsPassedToThePreviousProcedure)
{
    TestSite site(true);
    auto c = create(site);
    TestSink sink;
    advise(c.get(), sink);
    // Subclass the control's window before it is hooked: find it by showing once.
    ASSERT_EQ(put(c.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
    // Showing once reveals the window; hiding it again lets the test put its own procedure on the
    // window before the hook is installed.
    const win::HWND hwnd = lastAddedWindow();
    ASSERT_EQ(put(c.get(), DISPID_InTray, Variant::fromBool(false)), S_OK);
    win::SetWindowLongA(hwnd, win::GWL_WNDPROC, reinterpret_cast<win::LONG_PTR>(&recordingProc));
    ASSERT_EQ(put(c.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
    // Showing again hooks the window with TrayWndProc over the test's procedure.
    EXPECT_EQ(win::GetWindowLongA(hwnd, win::GWL_WNDPROC), reinterpret_cast<win::LONG_PTR>(&ostrel::TrayWndProc));

    passedOn.clear();
    // Both the callback message and an unrelated message reach the previous procedure and return
    // its 42; only the callback raises an event.
    EXPECT_EQ(win::SendMessageA(hwnd, 1125, 0, 513), 42);
    EXPECT_EQ(win::SendMessageA(hwnd, 0x0F, 7, 9), 42);
    using T = std::tuple<win::UINT, win::WPARAM, win::LPARAM>;
    EXPECT_EQ(passedOn, (std::vector<T>{{1125, 0, 513}, {0x0F, 7, 9}}));
    EXPECT_EQ(sink.events.size(), 1u);

    // The handler hides the icon during the event; the message is still passed on, the icon
    // deleted, the test's procedure restored and no hook remains.
    sink.onEvent = [&](const Event&) { put(c.get(), DISPID_InTray, Variant::fromBool(false)); };
    passedOn.clear();
    EXPECT_EQ(win::SendMessageA(hwnd, 1125, 0, 516), 42);
    EXPECT_EQ(passedOn, (std::vector<T>{{1125, 0, 516}}));
    EXPECT_EQ(shell.calls().back().message, NIM_DELETE);
    EXPECT_EQ(win::GetWindowLongA(hwnd, win::GWL_WNDPROC), reinterpret_cast<win::LONG_PTR>(&recordingProc));
    EXPECT_EQ(ostrel::HookedWindows(), 0u);
}

TEST_F(ControlTest, TwoInstancesShowIconsAtOnceAndUnhookCleanly)
{
    TestSite site(true);
    auto a = create(site);
    auto b = create(site);
    TestSink sinkA, sinkB;
    advise(a.get(), sinkA);
    advise(b.get(), sinkB);
    // A's window has a procedure of its own before the hook; B's has the default.
    ASSERT_EQ(put(a.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
    const win::HWND ha = lastAddedWindow();
    ASSERT_EQ(put(a.get(), DISPID_InTray, Variant::fromBool(false)), S_OK);
    // Only A's window gets the recording procedure; B's keeps the one it had.
    win::SetWindowLongA(ha, win::GWL_WNDPROC, reinterpret_cast<win::LONG_PTR>(&recordingProc));

    ASSERT_EQ(put(a.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
    ASSERT_EQ(put(b.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
    const win::HWND hb = lastAddedWindow();
    ASSERT_NE(ha, hb);
    EXPECT_EQ(shell.icons().size(), 2u);
    EXPECT_EQ(ostrel::HookedWindows(), 2u);

    passedOn.clear();
    // Each window's events go to its own sink, with button 1 for A and 2 for B, and only A's
    // message reaches recordingProc.
    ASSERT_TRUE(shell.mouse(ha, 0, 513));
    ASSERT_TRUE(shell.mouse(hb, 0, 516));
    EXPECT_EQ(passedOn.size(), 1u);  // only A's message went to A's own procedure
    ASSERT_EQ(sinkA.events.size(), 1u);
    EXPECT_EQ(sinkA.events[0].values[0], 1);
    ASSERT_EQ(sinkB.events.size(), 1u);
    EXPECT_EQ(sinkB.events[0].values[0], 2);

    // Hiding A restores A's procedure and leaves B's hook working.
    ASSERT_EQ(put(a.get(), DISPID_InTray, Variant::fromBool(false)), S_OK);
    EXPECT_EQ(win::GetWindowLongA(ha, win::GWL_WNDPROC), reinterpret_cast<win::LONG_PTR>(&recordingProc));
    ASSERT_TRUE(shell.mouse(hb, 0, 514));
    EXPECT_EQ(sinkB.events.size(), 2u);
    EXPECT_EQ(sinkA.events.size(), 1u);
    // Releasing B while shown removes its icon and its hook, leaving none.
    b = nullptr;
    EXPECT_EQ(ostrel::HookedWindows(), 0u);
    EXPECT_TRUE(shell.icons().empty());
}

TEST_F(ControlTest, NotificationForNoLiveInstanceIsIgnored)
{
    TestSite site(true);
    auto a = create(site);
    auto b = create(site);
    TestSink sinkA;
    advise(a.get(), sinkA);
    ASSERT_EQ(put(a.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
    const win::HWND ha = lastAddedWindow();
    ASSERT_EQ(put(b.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
    // The window's user data holds the value the control's window procedure uses to find its
    // instance; B's is kept after B is gone.
    const win::LONG_PTR freed = win::GetWindowLongA(lastAddedWindow(), win::GWL_USERDATA);
    b = nullptr;  // gone; its address is now stale

    int notAControl = 0;
    // A's user data is set in turn to B's stale value, to the address of an int and to 0; each
    // message is still accepted by the shell, but no event is raised and the int is never written.
    for (win::LONG_PTR userData : {freed, reinterpret_cast<win::LONG_PTR>(&notAControl), win::LONG_PTR(0)}) {
        win::SetWindowLongA(ha, win::GWL_USERDATA, userData);
        ASSERT_TRUE(shell.mouse(ha, 0, 513));
    }
    EXPECT_TRUE(sinkA.events.empty());
    EXPECT_EQ(notAControl, 0);
}

} // namespace
