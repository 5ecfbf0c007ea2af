#include <poll.h>
#include <xcb/xcb.h>
#include <ctime>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "bench/support/Arguments.h"
#include "bench/support/MonotonicClock.h"

// Waits for a top-level window whose title contains --name to be mapped on
// $DISPLAY and prints the moment on the realtime clock, so that a shell
// which noted $EPOCHREALTIME before starting the program can subtract.
// Prints "ready" once it listens, so the program is started only then.

namespace {

double RealtimeSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string TitleOf(xcb_connection_t* connection, xcb_window_t window) {
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply) {
        return {};
    }
    const auto* chars = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return {chars, static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestavo::bench;
    try {
        const Arguments args(argc, argv, {"name", "timeout-ms"});
        const std::string wanted = args.Text("name");
        const std::int64_t deadline = NowNs() + args.Number("timeout-ms", 10000) * kNsPerMs;

        int screenNumber = 0;
        xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection) != 0) {
            (void)std::fputs("kestavo-mapwatch: cannot connect to $DISPLAY\n", stderr);
            return 1;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber; ++i) {
            xcb_screen_next(&screens);
        }
        const xcb_window_t root = screens.data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_request_check(connection, xcb_change_window_attributes_checked(
                                          connection, root, XCB_CW_EVENT_MASK, &mask));
        (void)std::puts("ready");
        (void)std::fflush(stdout);

        pollfd wait{xcb_get_file_descriptor(connection), POLLIN, 0};
        while (NowNs() < deadline) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection);
            if (event == nullptr) {
                if (xcb_connection_has_error(connection) != 0) {
                    break;
                }
                poll(&wait, 1, static_cast<int>((deadline - NowNs()) / kNsPerMs) + 1);
                continue;
            }
            const double at = RealtimeSeconds();
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (map->override_redirect == 0 &&
                    TitleOf(connection, map->window).find(wanted) != std::string::npos) {
                    std::printf("mapped_at=%.6f\nwindow=0x%x\n", at, map->window);
                    std::free(event);
                    xcb_disconnect(connection);
                    return 0;
                }
            }
            std::free(event);
        }
        xcb_disconnect(connection);
        (void)std::fputs("kestavo-mapwatch: no such window was mapped in time\n", stderr);
        return 1;
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr,
                           "kestavo-mapwatch: %s\nusage: kestavo-mapwatch --name TITLE "
                           "[--timeout-ms 10000]\n",
                           error.what());
        return 2;
    }
}
