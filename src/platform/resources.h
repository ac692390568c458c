#pragma once

namespace korrin {
// Makes the shared pictures available; a static library needs the explicit call.
void initResources();
// The application font the window layouts are made for.
void applyLook();
}
