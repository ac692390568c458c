#pragma once
#include "clock.h"
#include "dialer.h"
#include "launcher.h"
#include "notifier.h"
#include "secrets.h"
#include "settingsstore.h"
#include "uihost.h"

namespace korrin {

// Everything the windows take from the machine, handed to each of them.
struct Platform {
    Clock& clock;
    SettingsStore& store;
    Secrets& secrets;
    Dialer& dialer;
    Launcher& launcher;
    UiHost& ui;
    Notifier& notifier;
};

} // namespace korrin
