// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include "app/form1.h"
#include "app/frmabout.h"
#include "app/program.h"
#include "platform/textrules.h"
#include "settings/frmoptions.h"
#include "status/frmstatus.h"
#include "testsupport.h"

namespace korrin::test {

// The whole program on fakes, started as the real one starts.
struct ProgramFixture : ::testing::Test {
    std::unique_ptr<TestPlatform> t = std::make_unique<TestPlatform>();
    std::unique_ptr<Program> program;
    Form1* f = nullptr;

    void SetUp() override
    {
        setUserTimeFormatForTesting(QStringLiteral("%H:%M:%S"));
    }
    void TearDown() override
    {
        program.reset();
        processEvents();
        setUserTimeFormatForTesting(QString());
    }
    // A new machine: empty store, fresh fakes.
    void fresh()
    {
        program.reset();
        processEvents();
        t = std::make_unique<TestPlatform>();
    }
    void start()
    {
        program = std::make_unique<Program>(t->platform);
        program->start();
        f = &program->form1();
    }
    void at(int h, int m, int s) { t->clock.set(t->clock.today(), QTime(h, m, s)); }
    // One second passes and the clock ticks, as long as it runs.
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            t->clock.advance(1);
            if (f->tmrTime->isActive())
                f->tick();
        }
    }
    frmOptions* options() { return program->options.get(); }
    QString statusText() { return program->status().Label1->text(); }
    QString total() const { return t->get(QStringLiteral("Connection"), QStringLiteral("conect")); }
    void closeWarning()
    {
        ASSERT_NE(f->warning(), nullptr);
        f->warning()->cmdOK->click();
        processEvents();
    }
};

} // namespace korrin::test
