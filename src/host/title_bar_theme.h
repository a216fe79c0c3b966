#pragma once
// Which title bar the window gets from the user's "apps use light theme" setting. Pure, so the
// rule is tested on every platform; only the registry read and the window-manager call are
// Windows code (host_win.cpp).

#include <cstdint>
#include <optional>

class TitleBarTheme
{
public:
    // `appsUseLightTheme` is the DWORD read from the registry, none when the read failed.
    // Returns the value for the immersive-dark-mode attribute: true (dark) exactly when the
    // setting is 0, false (light) for any other value, none (leave the title bar as the system
    // draws it) when the setting could not be read.
    static std::optional<bool> immersiveDarkMode(std::optional<std::uint32_t> appsUseLightTheme);
};
