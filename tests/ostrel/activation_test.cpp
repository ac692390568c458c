// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// Activations of a StatusNotifier tray turned into the mouse messages a tray
// that passes the mouse on gives: a click is down and up; a second click of
// the same button within the double-click time is double click and up.
#include "shell/activationclicks.h"

#include <gtest/gtest.h>

namespace {

using namespace win;
using B = ActivationClicks::Button;

TEST(ActivationClicks, SequencesAndTiming)
{
    // One activation: the button, the time given to activate, and the messages it must return.
    struct Step {
        B button;
        int64_t at;
        std::vector<UINT> expected;
    };
    // Same unit as the step times: in the cases below, a second click 399 after the first is a
    // double click, but one exactly 400 after is a plain click again.
    const int interval = 400;
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"one click of each button",
         {{B::Left, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
          {B::Right, 5000, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
          {B::Middle, 10000, {WM_MBUTTONDOWN, WM_MBUTTONUP}}}},
        {"two quick left clicks",
         {{B::Left, 1000, {WM_LBUTTONDOWN, WM_LBUTTONUP}}, {B::Left, 1399, {WM_LBUTTONDBLCLK, WM_LBUTTONUP}}}},
        {"two quick right clicks",
         {{B::Right, 1000, {WM_RBUTTONDOWN, WM_RBUTTONUP}}, {B::Right, 1100, {WM_RBUTTONDBLCLK, WM_RBUTTONUP}}}},
        {"the second click one interval later is a click again",
         {{B::Left, 1000, {WM_LBUTTONDOWN, WM_LBUTTONUP}}, {B::Left, 1400, {WM_LBUTTONDOWN, WM_LBUTTONUP}}}},
        {"a third quick click starts a new pair",
         {{B::Left, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
          {B::Left, 100, {WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
          {B::Left, 200, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
          {B::Left, 300, {WM_LBUTTONDBLCLK, WM_LBUTTONUP}}}},
        {"another button in between breaks the pair",
         {{B::Left, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
          {B::Right, 100, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
          {B::Left, 200, {WM_LBUTTONDOWN, WM_LBUTTONUP}}}},
        {"a clock that went back is no double click",
         {{B::Left, 1000, {WM_LBUTTONDOWN, WM_LBUTTONUP}}, {B::Left, 900, {WM_LBUTTONDOWN, WM_LBUTTONUP}}}},
    };
    // A fresh ActivationClicks per case keeps pairing state from leaking between cases.
    for (const auto& c : cases) {
        ActivationClicks clicks;
        // Each case checks that after a double click the next quick click starts afresh, that a
        // different button between clicks breaks the pair, and that a later click with an earlier
        // time is never paired.
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(clicks.activate(c.steps[i].button, c.steps[i].at, interval), c.steps[i].expected)
                << c.what << ", step " << i + 1;
    }
}

TEST(ActivationClicks, ADoubleClickOfTheTrayEndsThePair)
{
    // A double click reported by the tray ends the pair, so a left activation 100 later is a plain
    // click, not a second double click.
    ActivationClicks clicks;
    EXPECT_EQ(clicks.activate(B::Left, 0, 400), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_EQ(clicks.doubleClick(B::Left), (std::vector<UINT>{WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    EXPECT_EQ(clicks.activate(B::Left, 100, 400), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

} // namespace
