#pragma once
// The host's Windows-only services, implemented without Qt in host_win.cpp. The Qt side of the
// host calls them with native handles passed as void*, so no Windows header leaks into it.

namespace HostWin {

// Started without a console under a debugger: opens one and points stdout/stderr at it, so the
// log is visible. Started from a console: output goes to that console. Otherwise nothing.
void attachConsole();

// Applies the user's light/dark setting to the title bar of `hwnd` (see TitleBarTheme).
void applyTitleBarTheme(void* hwnd);

// Offered every native message of the process (`msg` is a MSG*): re-applies the title-bar theme
// to `hwnd` when the system's colourisation or theme setting changes. Never consumes the message.
void handleNativeMessage(void* hwnd, const void* msg);

} // namespace HostWin
