#include "host/wayland_seat.h"

#include <QByteArray>
#include <cstring>
#include <wayland-client.h>

namespace {

void onGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    if (std::strcmp(interface, "wl_seat") == 0)
        *static_cast<bool*>(data) = true;
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

// Whether Qt will use the Wayland platform: asked for, or chosen by default on a Wayland display.
bool waylandLikely()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return platform.startsWith("wayland");
    return !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

} // namespace

bool WaylandSeat::avoidTextInputWithoutSeat()
{
    // An input method the user chose is theirs to keep.
    if (!qgetenv("QT_IM_MODULE").isEmpty() || !waylandLikely())
        return false;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false; // no compositor: Qt picks another platform or says so itself
    bool seat = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &seat);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered || seat)
        return false;
    qputenv("QT_IM_MODULE", "none");
    return true;
}
