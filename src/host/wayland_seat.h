#pragma once
// A Wayland compositor without an input seat (a headless or kiosk compositor, a test run) makes
// Qt 6.4's Wayland text-input support dereference the missing seat as soon as a text field is
// made. Without a seat nothing can be typed anyway, so there the text-input support is left out
// (QT_IM_MODULE=none) before the application object connects. Linux only.

namespace WaylandSeat {

// Looks at the Wayland display the program is about to use, if any; call before the
// application object exists. Returns true when it switched text input off.
bool avoidTextInputWithoutSeat();

} // namespace WaylandSeat
