#include "program.h"

#include <QLabel>
#include <QSlider>
#include <QLineEdit>

#include "form1.h"
#include "frmmenus.h"
#include "frmlogging.h"
#include "frmrestrict.h"
#include "frmstatus.h"
#include "linkwatch.h"
#include "optionsgate.h"

namespace korrin {

Program::Program(Platform& p)
    : platform(p),
      log(p.store),
      options(p, log,
              OptionsHooks{
                  [this] { return form1_->sldTime->value(); },
                  [this](const QString& text) { form1_->txtTime->setText(text); },
                  [this](QWidget* owner) { showRestrictions(platform, owner); },
              })
{
    form1_ = std::make_unique<Form1>(p, *this);
    link_ = std::make_unique<LinkWatch>(p, *this);
}

Program::~Program()
{
    link_.reset();
    options.destroy();
    status_.reset();
    menus_.reset();
    form1_.reset();
}

frmMenus& Program::menus()
{
    // The first use loads the hidden window, whose own load makes the menus.
    if (!menus_)
        menus_ = std::make_unique<frmMenus>(platform, *form1_);
    return *menus_;
}

frmStatus& Program::status()
{
    if (!status_)
        status_ = std::make_unique<frmStatus>(platform, *form1_, menus());
    return *status_;
}

void Program::showStatus()
{
    status().show();
}

void Program::setStatusText(const QString& text)
{
    status().Label1->setText(text);
}

void Program::start()
{
    form1_->load();
    form1_->show();
}

void Program::openOptions(QWidget* parent)
{
    if (optionsGateAllows(platform, parent))
        options.showModal();
}

void Program::openLog(QWidget* parent)
{
    showLogViewer(log, parent);
}

} // namespace korrin
