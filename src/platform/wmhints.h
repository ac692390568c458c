#pragma once

class QWidget;

namespace korrin {

// Asks the window manager for a fixed dialog frame with a title and a close
// box only: no minimise, maximise or resize (Motif hints; X11, nothing
// elsewhere). Call from showEvent, before the window is mapped.
void setCloseBoxOnly(QWidget* window);

// The managed window directly above this one in the window manager's
// stacking order; 0 when none is, or off X11.
unsigned long windowAbove(QWidget* window);
// Puts the window directly below `sibling` in the stacking order, if that
// window is still managed; nothing when `sibling` is 0.
void restackBelow(QWidget* window, unsigned long sibling);

} // namespace korrin
