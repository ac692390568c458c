#include "restrict/optionsgate.h"

#include "platform/textrules.h"
#include "platform/uihost.h"
#include "storage/secrets.h"
#include "storage/settingsstore.h"
#include "storage/wipe.h"

namespace korrin {

bool optionsGateAllows(Platform& platform, QWidget* parent)
{
    const QString section = QStringLiteral("Restrictions");
    const QString pwordopt = platform.store.read(kApp, section, QStringLiteral("pwordopt"), QStringLiteral("0"));
    if (leadingNumber(pwordopt) != 1)
        return true;

    QString answer = platform.ui.askPassword(
        parent, QStringLiteral("Please Enter the Administrator's password to access options :"), QStringLiteral("Veltamo"));
    const QString adminpass = platform.store.read(kApp, section, QStringLiteral("adminpass"), QString());
    const bool ok = platform.secrets.verifyPassword(answer, adminpass);
    wipeText(answer);
    if (!ok) {
        platform.ui.message(parent, QStringLiteral("Sorry, the password entered is not valid. Options have been disabled."),
                            QStringLiteral("Error"), BoxIcon::Error);
        return false;
    }
    return true;
}

} // namespace korrin
