#pragma once
// The pointer every window follows: the hand over push buttons, the default elsewhere, and the hourglass
// of a long operation never replaced by either.

#include "platform/mouse_pointer.h"

namespace ordovane::app {

inline void pointerOverButton(platform::MousePointer& window) {
    if (window.pointer() != platform::pointer::hourglass) window.setPointer(platform::pointer::custom);
}

inline void pointerOverBackground(platform::MousePointer& window) {
    if (window.pointer() != platform::pointer::hourglass) window.setPointer(platform::pointer::normal);
}

}  // namespace ordovane::app
