#pragma once

class QWidget;

namespace korrin {

// Asks the window manager for a fixed dialog frame with a title and a close
// box only: no minimise, maximise or resize (Motif hints; X11, nothing
// elsewhere). Call from showEvent, before the window is mapped.
void setCloseBoxOnly(QWidget* window);

} // namespace korrin
