#pragma once

#include <xcb/xcb.h>

#include <cstdio>
#include <optional>

namespace kestavo::bench {

// A connection to $DISPLAY and the root window of its default screen.
struct Display {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
};

// Nothing, after saying so on stderr as `program`, when there is no display.
inline std::optional<Display> ConnectToDisplay(const char* program) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        (void)std::fprintf(stderr, "%s: cannot connect to $DISPLAY\n", program);
        xcb_disconnect(connection);
        return std::nullopt;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    return Display{connection, screens.data->root};
}

}  // namespace kestavo::bench
