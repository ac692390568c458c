// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "General.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <limits>

namespace ostrel {

using namespace com;

void General::CreateControls(QWidget* page)
{
    // Each widget gets its object name and a geometry whose numbers go through Pixels, in the same
    // units as SizeTwips.
    auto place = [](QWidget* w, const char* name, int left, int top, int width, int height) {
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(Pixels(left), Pixels(top), Pixels(width), Pixels(height));
    };
    lblTrayTip = new QLabel(QStringLiteral("Tool Tip to display :"), page);
    place(lblTrayTip, "lblTrayTip", 360, 120, 2700, 240);
    txtTrayTip = new QLineEdit(page);
    place(txtTrayTip, "txtTrayTip", 360, 370, 2700, 330);
    // The field accepts any length, and ApplyChanges writes the whole text to TrayTip.
    txtTrayTip->setMaxLength(std::numeric_limits<int>::max());
    chkInTray = new QCheckBox(QStringLiteral("Display in System Tray"), page);
    place(chkInTray, "chkInTray", 360, 960, 2700, 285);
    // Tab goes from the text field to the check box, and the label's buddy hands focus to the
    // field.
    lblTrayTip->setBuddy(txtTrayTip);
    QWidget::setTabOrder(txtTrayTip, chkInTray);

    // Both handlers only mark the page changed, and only when loading_ is clear.
    QObject::connect(chkInTray, &QCheckBox::stateChanged, page, [this] { chkInTray_Click(); });
    QObject::connect(txtTrayTip, &QLineEdit::textChanged, page, [this] { txtTrayTip_Change(); });
}

HRESULT General::SelectionChanged()
{
    // Filling the controls is not an edit.
    loading_ = true;
    HRESULT hr = S_OK;
    // With an empty selection the controls are blanked. Because loading_ is set, these changes are
    // not taken as edits.
    if (SelectedControls().empty()) {
        chkInTray->setCheckState(Qt::Unchecked);
        txtTrayTip->clear();
    } else {
        // Only the first selected control is read, and ApplyChanges writes only to that same
        // control.
        IDispatch* first = SelectedControls().front().get();
        Variant inTray, tip, value;
        hr = getProperty(first, u"InTray", &inTray);
        // Each step runs only if every earlier one succeeded. The first failure leaves the
        // controls not yet filled as they were, and that failure is returned.
        if (SUCCEEDED(hr))
            hr = inTray.changeType(VT_I4, &value);
        // Only the low bit counts, so both 1 and -1 check the box.
        if (SUCCEEDED(hr))
            chkInTray->setCheckState((value.i4() & 1) == 1 ? Qt::Checked : Qt::Unchecked);
        if (SUCCEEDED(hr))
            hr = getProperty(first, u"TrayTip", &tip);
        if (SUCCEEDED(hr))
            hr = tip.changeType(VT_BSTR, &value);
        if (SUCCEEDED(hr))
            txtTrayTip->setText(QString::fromStdU16String(value.str()));
    }
    // With nothing to edit the page stays empty and offers nothing to change.
    lblTrayTip->setEnabled(!SelectedControls().empty());
    txtTrayTip->setEnabled(!SelectedControls().empty());
    chkInTray->setEnabled(!SelectedControls().empty());
    // Cleared only after every control is set, so every change signal raised while filling is
    // ignored.
    loading_ = false;
    return hr;
}

HRESULT General::ApplyChanges()
{
    // With nothing selected there is nothing to write, and success is reported.
    if (SelectedControls().empty())
        return S_OK;
    IDispatch* first = SelectedControls().front().get();
    HRESULT hr = putProperty(first, u"InTray", Variant::fromBool(chkInTray->checkState() == Qt::Checked));
    if (SUCCEEDED(hr))
        hr = putProperty(first, u"TrayTip", Variant::fromString(txtTrayTip->text().toStdU16String()));
    return hr;
}

void General::chkInTray_Click()
{
    // Same rule as txtTrayTip_Change: changes made by SelectionChanged do not mark the page.
    if (!loading_)
        SetChanged(true);
}

void General::txtTrayTip_Change()
{
    if (!loading_)
        SetChanged(true);
}

} // namespace ostrel
