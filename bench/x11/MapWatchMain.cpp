/*
 * Runs one X event loop in two stages: it looks for a map event with a matching title, then waits
 * for damage on that window. Creations, maps and damage all arrive on the same connection. The
 * printed times are realtime, but the timeout runs on the monotonic clock, so setting the system
 * clock does not change it. Exit status 0 means both moments were printed, 1 covers a missing
 * display or extension, a lost connection and a timeout, and 2 an exception such as a bad option.
 */
#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <ctime>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "bench/support/Arguments.h"
#include "bench/support/MonotonicClock.h"
#include "bench/x11/Display.h"

// Waits for a top-level window whose title contains --name to be mapped on
// $DISPLAY and then painted, and prints both moments on the realtime clock,
// so that a shell which noted $EPOCHREALTIME before starting the program can
// subtract. Every new top-level window is watched for damage from its
// creation on, before its program can draw into it; the first damage of the
// mapped window is its first paint. Prints "ready" once it listens, so the
// program is started only then.

namespace {

double RealtimeSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // At present-day values a double resolves about a quarter of a microsecond, enough for the six
    // decimals printed.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string TitleOf(xcb_connection_t* connection, xcb_window_t window) {
    // The length counts 32-bit units, so 256 asks for at most 1024 bytes of title.
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    // A failed request has no reply, for instance when the window is already gone.
    if (!reply) {
        return {};
    }
    const auto* chars = static_cast<const char*>(xcb_get_property_value(reply.get()));
    // The property's bytes carry no terminating zero, so the length is passed along.
    return {chars, static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestavo::bench;
    try {
        const Arguments args(argc, argv, {"name", "timeout-ms"});
        const std::string wanted = args.Text("name");
        const std::int64_t deadline = NowNs() + args.Number("timeout-ms", 10000) * kNsPerMs;

        const std::optional<Display> display = ConnectToDisplay("kestavo-mapwatch");
        if (!display) {
            return 1;
        }
        xcb_connection_t* connection = display->connection;
        // xcb keeps this reply in its own cache, so it must not be freed, unlike the replies held
        // in unique_ptr.
        const xcb_query_extension_reply_t* damage =
            xcb_get_extension_data(connection, &xcb_damage_id);
        if (damage == nullptr || damage->present == 0) {
            (void)std::fputs("kestavo-mapwatch: the X server has no DAMAGE extension\n", stderr);
            return 1;
        }
        // DAMAGE expects the client to announce its version before it makes other requests of the
        // extension.
        std::unique_ptr<xcb_damage_query_version_reply_t, decltype(&std::free)> version(
            xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1),
                                           nullptr),
            &std::free);
        const xcb_window_t root = display->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // Selects creations and maps of the root's children. The check waits for the server to
        // handle the request, so the selection stands before "ready" is printed; the flush then
        // gets that word through a pipe.
        xcb_request_check(connection, xcb_change_window_attributes_checked(
                                          connection, root, XCB_CW_EVENT_MASK, &mask));
        (void)std::puts("ready");
        (void)std::fflush(stdout);

        xcb_window_t mapped = XCB_NONE;
        pollfd wait{xcb_get_file_descriptor(connection), POLLIN, 0};
        while (NowNs() < deadline) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection);
            if (event == nullptr) {
                if (xcb_connection_has_error(connection) != 0) {
                    break;
                }
                // Sleeps only once xcb has no event queued. The added 1 rounds up: with 0.4 ms
                // left, the division gives 0 and poll waits 1 ms instead of spinning.
                poll(&wait, 1, static_cast<int>((deadline - NowNs()) / kNsPerMs) + 1);
                continue;
            }
            // Taken before the title lookup, whose round trip would otherwise count as mapping
            // time.
            const double at = RealtimeSeconds();
            const auto type = static_cast<std::uint8_t>(event->response_type & 0x7f);
            if (type == XCB_CREATE_NOTIFY) {
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                // At this level the server reports when damage goes from none to some. It is never
                // subtracted here, so a window does not send an event for each drawing.
                xcb_damage_create(connection, xcb_generate_id(connection), created->window,
                                  XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(connection);
            } else if (type == XCB_MAP_NOTIFY && mapped == XCB_NONE) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                // Windows with override_redirect set, as menus and tooltips usually have, bypass
                // the window manager and are passed over.
                if (map->override_redirect == 0 &&
                    TitleOf(connection, map->window).find(wanted) != std::string::npos) {
                    mapped = map->window;
                    std::printf("mapped_at=%.6f\nwindow=0x%x\n", at, mapped);
                }
            } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY && mapped != XCB_NONE) {
                const auto* painted = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                if (painted->drawable == mapped) {
                    std::printf("painted_at=%.6f\n", at);
                    std::free(event);
                    xcb_disconnect(connection);
                    return 0;
                }
            }
            std::free(event);
        }
        xcb_disconnect(connection);
        (void)std::fputs("kestavo-mapwatch: no such window was mapped and painted in time\n",
                         stderr);
        return 1;
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr,
                           "kestavo-mapwatch: %s\nusage: kestavo-mapwatch --name TITLE "
                           "[--timeout-ms 10000]\n",
                           error.what());
        return 2;
    }
}
