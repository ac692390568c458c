// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include <QCheckBox>
#include <gtest/gtest.h>

#include "restrict/frmrestrict.h"
#include "restrict/optionsgate.h"
#include "testsupport.h"

using namespace korrin;

// The restrictions window's "Password protect all options." and the gate on
// the Options button read the stored flag alike: the box is ticked exactly
// when the options ask for the password. A hand-edited "2" once ticked the
// box while the options opened without one.
TEST(OptionsProtection, WindowAndGateAgreeOnEveryStoredValue)
{
    const struct {
        const char* pwordopt; // nullptr: absent
        bool isProtected;
    } cases[] = {
        {nullptr, false}, {"0", false},   {"", false},    {" 0", false},  {"0.0", false},
        {"-", false},     {"abc", false}, {"1", true},    {" 1", true},   {"1.0", true},
        {" 1.0", true},   {"2", true},    {"-1", true},   {"0.5", true},  {"11", true},
        {"1x", true},
    };
    for (const auto& c : cases) {
        const char* name = c.pwordopt ? c.pwordopt : "(absent)";
        test::TestPlatform t;
        t.put(QStringLiteral("Restrictions"), QStringLiteral("adminpass"), t.secrets.hashPassword(QStringLiteral("pw")));
        if (c.pwordopt)
            t.put(QStringLiteral("Restrictions"), QStringLiteral("pwordopt"), QString::fromUtf8(c.pwordopt));

        {
            frmRestrict window(t.platform, nullptr);
            EXPECT_EQ(test::find<QCheckBox>(&window, "chkNoUserOptions")->checkState(),
                      c.isProtected ? Qt::Checked : Qt::Unchecked)
                << "window, pwordopt \"" << name << '"';
        }

        t.ui.answers = {QStringLiteral("wrong")};
        EXPECT_EQ(optionsGateAllows(t.platform, nullptr), !c.isProtected) << "gate, pwordopt \"" << name << '"';
        EXPECT_EQ(t.ui.prompts.size(), c.isProtected ? 1 : 0) << "gate, pwordopt \"" << name << '"';
    }
}
