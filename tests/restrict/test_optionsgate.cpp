// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include "restrict/optionsgate.h"
#include "testsupport.h"

using namespace korrin;

namespace {

// Section holding the pwordopt flag and adminpass that the gate reads.
const QString kSection = QStringLiteral("Restrictions");

struct GateCase {
    const char* name;
    QString pwordopt;  // empty: absent
    QString adminpass; // "hash:x" stores the hash of x; empty: absent
    QString answer;    // empty: Cancel
    // When true, exactly one prompt is expected, with the gate's own text and caption.
    bool asks;
    // Expected return value of optionsGateAllows, and whether the error box must be absent.
    bool allowed;
};

class OptionsGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(OptionsGate, AsksOnlyWhenProtectedAndRefusesWrongAnswers)
{
    const GateCase& c = GetParam();
    // Each case builds its own platform, so no stored key or recorded prompt carries over from one
    // case to the next.
    test::TestPlatform t;
    if (!c.pwordopt.isEmpty())
        t.put(kSection, QStringLiteral("pwordopt"), c.pwordopt);
    if (c.adminpass.startsWith(QLatin1String("hash:")))
        t.put(kSection, QStringLiteral("adminpass"), t.secrets.hashPassword(c.adminpass.mid(5)));
    else if (!c.adminpass.isEmpty())
        t.put(kSection, QStringLiteral("adminpass"), c.adminpass);
    // One answer for the single prompt; an empty answer stands for Cancel.
    t.ui.answers = {c.answer};
    const int before = t.store.batches();

    // Called with no parent window.
    EXPECT_EQ(optionsGateAllows(t.platform, nullptr), c.allowed);

    if (c.asks) {
        ASSERT_EQ(t.ui.prompts.size(), 1);
        EXPECT_EQ(t.ui.prompts[0].text, QStringLiteral("Please Enter the Administrator's password to access options :"));
        EXPECT_EQ(t.ui.prompts[0].caption, QStringLiteral("Veltamo"));
    } else {
        EXPECT_TRUE(t.ui.prompts.isEmpty());
    }
    if (c.allowed) {
        EXPECT_TRUE(t.ui.boxes.isEmpty());
    } else {
        ASSERT_EQ(t.ui.boxes.size(), 1);
        EXPECT_EQ(t.ui.boxes[0].text, QStringLiteral("Sorry, the password entered is not valid. Options have been disabled."));
        EXPECT_EQ(t.ui.boxes[0].title, QStringLiteral("Error"));
        EXPECT_EQ(t.ui.boxes[0].icon, BoxIcon::Error);
    }
    // The gate only reads; it never writes a batch, whatever the answer.
    EXPECT_EQ(t.store.batches(), before);
}

// The flag protects whenever its text is not 0. " 1", "1.0", "2" and " 11" all ask, while "0" and
// an absent key do not. A legacy clear password must match exactly, so "LetMeIn" is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsGate,
    ::testing::Values(GateCase{"RightPassword", "1", "hash:pw", "pw", true, true},
                      GateCase{"WrongPassword", "1", "hash:pw", "pW", true, false},
                      GateCase{"CancelAtThePrompt", "1", "hash:pw", "", true, false},
                      GateCase{"BlankLedFlagAsks", " 1", "hash:pw", "nope", true, false},
                      GateCase{"DecimalOneAsks", "1.0", "hash:pw", "pw", true, true},
                      GateCase{"LegacyClearAccepted", "1", "letmein", "letmein", true, true},
                      GateCase{"LegacyClearExactOnly", "1", "letmein", "LetMeIn", true, false},
                      // No password set: only an empty answer verifies.
                      GateCase{"NoneSetCancel", "1", "", "", true, true},
                      GateCase{"NoneSetTyped", "1", "", "x", true, false},
                      GateCase{"Off", "0", "hash:pw", "", false, true},
                      // Any value but 0 protects, as the restrictions window shows it.
                      GateCase{"TwoAsks", "2", "hash:pw", "", true, false},
                      GateCase{"Absent", "", "hash:pw", "", false, true},
                      GateCase{"ElevenAsks", " 11", "hash:pw", "pw", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
