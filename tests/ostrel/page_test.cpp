// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The General property page, created through its class object and driven as
// the host's property dialog drives it.
#include "corehelpers.h"

#include "shell/recordershell.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

using namespace com;
using namespace ostrel;
using namespace ostrel::test;

// Answers InTray and TrayTip by name with set values, and records the puts.
class FakeControl final : public Counted<IDispatch> {
public:
    // Keeps the values as given, of any variant type, so tests can check how the page turns them
    // into a check state and text.
    FakeControl(Variant inTray, Variant tip) : inTray(std::move(inTray)), tip(std::move(tip)) {}
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (iid == IDispatch::iid || iid == IUnknown::iid) {
            AddRef();
            *out = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetIDsOfNames(const BStr& name, DISPID* id) override
    {
        // Names match without regard to case, to fixed ids 10 and 20 that Invoke maps back.
        if (equalsNoCase(name, u"InTray"))
            *id = 10;
        else if (equalsNoCase(name, u"TrayTip"))
            *id = 20;
        else
            return DISP_E_UNKNOWNNAME;
        return S_OK;
    }
    HRESULT Invoke(DISPID id, uint16_t flags, DispParams& params, Variant* result, ExcepInfo*) override
    {
        // Any get other than id 10 returns the tip, and every call that is not a get is recorded
        // as a put.
        if (flags == DISPATCH_PROPERTYGET) {
            *result = id == 10 ? inTray : tip;
            return S_OK;
        }
        Variant text;
        // Each put value is turned into text, so a boolean true is recorded as InTray=True.
        params.args.at(0).changeType(VT_BSTR, &text);
        puts.push_back((id == 10 ? u"InTray=" : u"TrayTip=") + text.str());
        return S_OK;
    }
    Variant inTray, tip;
    std::vector<BStr> puts;
};

// Records each status flag word the page reports, in the order reported.
class PageSite final : public Local<IPropertyPageSite> {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (iid == IPropertyPageSite::iid || iid == IUnknown::iid) {
            AddRef();
            *out = static_cast<IPropertyPageSite*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT OnStatusChange(uint32_t flags) override
    {
        statusChanges.push_back(flags);
        return S_OK;
    }
    std::vector<uint32_t> statusChanges;
};

class PageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder shell is installed before the page exists so every shell call a control
        // makes is recorded; TearDown restores the previous shell.
        previous_ = win::SetNotifyShell(&shell);
        page = createObject<IPropertyPage>(CLSID_General);
        ASSERT_TRUE(page);
        page->SetPageSite(&site);
        // The page is activated into a plain widget, whose child controls are then found by object
        // name.
        ASSERT_EQ(page->Activate(&frame), S_OK);
        chk = frame.findChild<QCheckBox*>("chkInTray");
        txt = frame.findChild<QLineEdit*>("txtTrayTip");
        ASSERT_TRUE(chk && txt);
    }
    void TearDown() override
    {
        // The page is deactivated and released before the shell is restored, reversing SetUp.
        page->Deactivate();
        page = nullptr;
        win::SetNotifyShell(previous_);
    }

    // Wraps the raw pointers in the ComPtr list SetObjects takes; an empty list selects nothing.
    HRESULT select(std::vector<IUnknown*> objects)
    {
        std::vector<ComPtr<IUnknown>> list(objects.begin(), objects.end());
        return page->SetObjects(list);
    }
    bool dirty() { return page->IsPageDirty() == S_OK; }

    win::RecorderShell shell;
    PageSite site;
    QWidget frame;
    ComPtr<IPropertyPage> page;
    QCheckBox* chk = nullptr;
    QLineEdit* txt = nullptr;

private:
    win::NotifyShell* previous_ = nullptr;
};

TEST_F(PageTest, LayoutCaptionsAndSize)
{
    PropPageInfo info;
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.title, u"General");
    // 3480 by 1515 twips is 232 by 101 pixels at 15 twips to the pixel.
    EXPECT_EQ(info.sizeTwips.cx, 3480);
    EXPECT_EQ(info.sizeTwips.cy, 1515);
    auto* lbl = frame.findChild<QLabel*>("lblTrayTip");
    ASSERT_TRUE(lbl);
    EXPECT_EQ(lbl->text(), "Tool Tip to display :");
    EXPECT_EQ(chk->text(), "Display in System Tray");
    // Twips at 15 to the pixel.
    EXPECT_EQ(lbl->geometry(), QRect(24, 8, 180, 16));
    EXPECT_EQ(txt->geometry(), QRect(24, 25, 180, 22));
    EXPECT_EQ(chk->geometry(), QRect(24, 64, 180, 19));
    // The tip field has no length limit beyond the largest int.
    EXPECT_EQ(txt->maxLength(), std::numeric_limits<int>::max());
}

TEST_F(PageTest, LoadsInTrayAndOneAndTheTipAsTextFromTheFirstObject)
{
    struct Case {
        Variant inTray;
        Variant tip;
        Qt::CheckState checked;
        QString text;
    };
    // The box is checked only for true or the number 1, so an I2 of 2 stays unchecked; the tip is
    // shown as text of any type, e.g. 42 and True.
    const Case cases[] = {
        {Variant::fromBool(true), Variant::fromString(u"Shown"), Qt::Checked, "Shown"},
        {Variant::fromBool(false), Variant::fromString(u""), Qt::Unchecked, ""},
        {Variant::fromI2(1), Variant::fromI4(42), Qt::Checked, "42"},
        {Variant::fromI2(2), Variant::fromBool(true), Qt::Unchecked, "True"},
    };
    for (const Case& k : cases) {
        auto first = makeCounted<FakeControl>(k.inTray, k.tip);
        // The second object holds other values, so what the page shows can only come from the
        // first.
        auto second = makeCounted<FakeControl>(Variant::fromBool(false), Variant::fromString(u"second"));
        ASSERT_EQ(select({first.get(), second.get()}), S_OK);
        EXPECT_EQ(chk->checkState(), k.checked);
        EXPECT_EQ(txt->text(), k.text);
        // Filling the page is not an edit.
        EXPECT_FALSE(dirty());
        // No status change reaches the site in any case.
        EXPECT_TRUE(site.statusChanges.empty());
    }
}

TEST_F(PageTest, EditsMarkThePageChangedAndApplyGoesToTheFirstObjectInOrder)
{
    auto first = makeCounted<FakeControl>(Variant::fromBool(false), Variant::fromString(u"old"));
    auto second = makeCounted<FakeControl>(Variant::fromBool(false), Variant::fromString(u"b"));
    ASSERT_EQ(select({first.get(), second.get()}), S_OK);
    QTest::mouseClick(chk, Qt::LeftButton);
    EXPECT_TRUE(dirty());
    // The first edit reports PROPPAGESTATUS_DIRTY to the site exactly once.
    EXPECT_EQ(site.statusChanges, std::vector<uint32_t>{PROPPAGESTATUS_DIRTY});
    // Selecting all makes the typed text replace the old tip instead of adding to it.
    txt->selectAll();
    QTest::keyClicks(txt, "new tip");
    ASSERT_EQ(page->Apply(), S_OK);
    // Puts go only to the first object, InTray before TrayTip.
    EXPECT_EQ(first->puts, (std::vector<BStr>{u"InTray=True", u"TrayTip=new tip"}));
    EXPECT_TRUE(second->puts.empty());
    // Applying clears the dirty state.
    EXPECT_FALSE(dirty());

    // A typed change alone is an edit too.
    QTest::keyClicks(txt, "!");
    EXPECT_TRUE(dirty());
}

TEST_F(PageTest, UncheckingAndEmptyingApplyFalseAndEmptyToAControl)
{
    TestSite design(false);
    auto control = newControl(design);
    // InTray starts true, so the click below unchecks it.
    ASSERT_EQ(put(control.get(), DISPID_InTray, Variant::fromBool(true)), S_OK);
    ASSERT_EQ(select({control.get()}), S_OK);
    EXPECT_EQ(chk->checkState(), Qt::Checked);
    EXPECT_EQ(txt->text(), "Ostrel tray icon");
    QTest::mouseClick(chk, Qt::LeftButton);
    // Emptying the tip must still put an empty string.
    txt->clear();
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(get(control.get(), DISPID_InTray).boolean(), VARIANT_FALSE);
    EXPECT_EQ(get(control.get(), DISPID_TrayTip).str(), u"");
    // With this site no shell call is made, though InTray went from true to false.
    EXPECT_TRUE(shell.calls().empty());
    select({});  // the control must not outlive its site
}

TEST_F(PageTest, ApplyingToARunningControlAddsTheIconBeforeItGetsTheNewTip)
{
    // With this site the control calls the recorder shell, so the order of its calls can be
    // checked.
    TestSite running(true);
    auto control = newControl(running);
    ASSERT_EQ(select({control.get()}), S_OK);
    QTest::mouseClick(chk, Qt::LeftButton);
    txt->setText("Applied");
    ASSERT_EQ(page->Apply(), S_OK);
    const auto& calls = shell.calls();
    // Exactly two calls: the icon is added with the tip it already had, then only the tip changes,
    // as InTray is applied before TrayTip.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].message, win::NIM_ADD);
    EXPECT_EQ(calls[0].tip(), "Ostrel tray icon");
    EXPECT_EQ(calls[1].message, win::NIM_MODIFY);
    EXPECT_EQ(calls[1].data.uFlags, win::NIF_TIP);
    EXPECT_EQ(calls[1].tip(), "Applied");
    // The page lets go of the control first, so that clearing `control` below releases it.
    select({});
    control = nullptr;  // terminates, taking the icon away
    EXPECT_TRUE(shell.icons().empty());
}

TEST_F(PageTest, NoSelectedObjectLeavesThePageEmptyAndAppliesNothing)
{
    auto before = makeCounted<FakeControl>(Variant::fromBool(true), Variant::fromString(u"was here"));
    ASSERT_EQ(select({before.get()}), S_OK);
    // Selecting nothing after an object empties both fields and disables them.
    ASSERT_EQ(select({}), S_OK);
    EXPECT_EQ(chk->checkState(), Qt::Unchecked);
    EXPECT_TRUE(txt->text().isEmpty());
    EXPECT_FALSE(txt->isEnabled());
    EXPECT_FALSE(chk->isEnabled());
    EXPECT_FALSE(dirty());
    // Applying with nothing selected still succeeds and writes nothing, not even to the earlier
    // object.
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_TRUE(before->puts.empty());
}

} // namespace
