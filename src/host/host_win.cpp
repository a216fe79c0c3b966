// Windows-only parts of the host: console hookup and the title-bar theme. No Qt in this file.
#include "host/host_win.h"
#include "host/title_bar_theme.h"

#include <windows.h>
#include <dwmapi.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <io.h>
#include <iostream>

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE on Windows 10 20H1 and later; older SDKs lack the name.
constexpr DWORD kImmersiveDarkModeAttribute = 20;

std::optional<std::uint32_t> readAppsUseLightTheme()
{
    // The size passed in is the buffer's capacity. RRF_RT_REG_DWORD makes the read fail for a
    // value of another type, so a missing value and a wrongly typed one both come back as none.
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

void redirect(FILE* stream, const char* mode, int fallbackFd)
{
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", mode, stream) != 0) {
        // CONOUT$ may be unavailable (e.g. redirected handles); keep the descriptor usable.
        _dup2(_fileno(stdout), fallbackFd);
    }
}

} // namespace

namespace HostWin {

void attachConsole()
{
    // A new console is opened only when there is no parent console to join and a debugger is
    // present; a plain start from a menu gets none.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) {
        if (::AllocConsole()) {
            redirect(stdout, "w", 1);
            redirect(stderr, "w", 2);
            std::ios::sync_with_stdio();
        }
    }
}

void applyTitleBarTheme(void* hwnd)
{
    if (!hwnd)
        return;
    // A failed registry read passes through as none and leaves the attribute untouched, while a
    // stored 0 gives dark and so TRUE.
    const std::optional<bool> dark = TitleBarTheme::immersiveDarkMode(readAppsUseLightTheme());
    if (!dark)
        return;
    const BOOL value = *dark ? TRUE : FALSE;
    ::DwmSetWindowAttribute(static_cast<HWND>(hwnd), kImmersiveDarkModeAttribute, &value, sizeof(value));
}

void handleNativeMessage(void* hwnd, const void* msg)
{
    const MSG* message = static_cast<const MSG*>(msg);
    // Messages for other windows of the process are dropped here, so one change does not reapply
    // the theme once per window.
    if (!message || !hwnd || message->hwnd != static_cast<HWND>(hwnd))
        return;
    // lParam is read as a string only after the message type is known, since other messages put
    // other data there. It can also be null for WM_SETTINGCHANGE, so that test must come before
    // wcscmp.
    const bool themeSetting = message->message == WM_SETTINGCHANGE && message->lParam
        && std::wcscmp(reinterpret_cast<const wchar_t*>(message->lParam), L"ImmersiveColorSet") == 0;
    if (message->message == WM_DWMCOLORIZATIONCOLORCHANGED || themeSetting)
        applyTitleBarTheme(hwnd);
}

} // namespace HostWin
