/*
 * Turns the optional registry DWORD into an optional dark flag: 1 gives false, 0 gives true.
 */
#include "host/title_bar_theme.h"

std::optional<bool> TitleBarTheme::immersiveDarkMode(std::optional<std::uint32_t> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return std::nullopt;
    return *appsUseLightTheme == 0;
}
