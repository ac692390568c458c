// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

// The property page for the tooltip and the "Display in System Tray" switch.
#pragma once

#include "com/propertypage.h"
#include "typelib.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace ostrel {

class General final : public com::PropertyPage {
protected:
    com::BStr Caption() const override { return u"General"; }
    com::SIZE SizeTwips() const override { return {3480, 1515}; }
    void CreateControls(QWidget* page) override;
    com::HRESULT SelectionChanged() override;
    com::HRESULT ApplyChanges() override;

private:
    void chkInTray_Click();
    void txtTrayTip_Change();

    QLabel* lblTrayTip = nullptr;
    QLineEdit* txtTrayTip = nullptr;
    QCheckBox* chkInTray = nullptr;
    bool loading_ = false;
};

} // namespace ostrel
