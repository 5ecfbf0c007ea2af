/*
 * Sends pings and collects their answers in a single loop, with the waiting flag deciding whether
 * a ping is due or an answer is expected. The serial ties an answer to the ping in flight, and
 * nextAt spaces the pings. Once the time is up no new round starts, but a ping still out gets a
 * grace period, so a slow answer is measured too. Exit status 1 covers a missing or lost display
 * and missing answers, 2 an exception such as a bad option.
 */
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/Arguments.h"
#include "bench/support/MonotonicClock.h"
#include "bench/x11/Display.h"

// Asks a window's program whether it answers, as a window manager does: a
// _NET_WM_PING client message, which the program's event loop sends back to
// the root window. One ping is out at a time; the next follows --every-ms
// after the answer. Prints each answer's delay in ms, one a line, for
// --seconds, and fails when the program never answered.

namespace {

xcb_atom_t AtomOf(xcb_connection_t* connection, const char* name) {
    // The 0 makes the server create the atom when it does not exist yet, so a valid request yields
    // a usable one.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestavo::bench;
    try {
        const Arguments args(argc, argv, {"window", "seconds", "every-ms"});
        // Base 0 accepts decimal as well as the 0x form that MapWatchMain.cpp prints.
        const auto window = static_cast<xcb_window_t>(std::stoul(args.Text("window"), nullptr, 0));
        const std::int64_t end = NowNs() + args.Number("seconds", 10) * kNsPerSecond;
        const std::int64_t every = args.Number("every-ms", 50) * kNsPerMs;

        const std::optional<Display> display = ConnectToDisplay("kestavo-pingprobe");
        if (!display) {
            return 1;
        }
        xcb_connection_t* connection = display->connection;
        const xcb_window_t root = display->root;
        // Qt sends the answer to the root window for structure notification
        // (and redirection, which only a window manager may select).
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // The check waits until the server has handled the selection, so no answer can arrive
        // before it is in force.
        xcb_request_check(connection, xcb_change_window_attributes_checked(
                                          connection, root, XCB_CW_EVENT_MASK, &mask));
        const xcb_atom_t protocols = AtomOf(connection, "WM_PROTOCOLS");
        const xcb_atom_t ping = AtomOf(connection, "_NET_WM_PING");

        std::uint32_t serial = 0;
        std::int64_t sentAt = 0;
        std::int64_t nextAt = NowNs();
        bool waiting = false;
        int answers = 0;
        pollfd wait{xcb_get_file_descriptor(connection), POLLIN, 0};
        // Past the end, the loop goes on only while a ping is unanswered.
        while (NowNs() < end || waiting) {
            if (!waiting && NowNs() >= nextAt) {
                xcb_client_message_event_t message{};
                message.response_type = XCB_CLIENT_MESSAGE;
                message.format = 32;
                message.window = window;
                message.type = protocols;
                message.data.data32[0] = ping;
                message.data.data32[1] = ++serial;  // comes back unchanged
                message.data.data32[2] = window;
                // With an empty event mask the server delivers the message to the client that
                // created the window.
                xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&message));
                xcb_flush(connection);
                // Read after the flush, so the delay leaves out the time spent handing the ping to
                // the connection.
                sentAt = NowNs();
                waiting = true;
            }
            xcb_generic_event_t* event = xcb_poll_for_event(connection);
            if (event == nullptr) {
                if (xcb_connection_has_error(connection) != 0) {
                    (void)std::fputs("kestavo-pingprobe: lost the display\n", stderr);
                    return 1;
                }
                // While an answer is due, only the end matters; otherwise the next ping sets the
                // wake-up. An arriving event ends the poll early in both cases.
                const std::int64_t until = waiting ? end : nextAt;
                // A negative timeout would make poll wait without limit, so a past moment counts
                // as 0. The added 1 makes that 1 ms, which paces the loop during the grace period.
                poll(&wait, 1,
                     static_cast<int>(std::max<std::int64_t>(until - NowNs(), 0) / kNsPerMs) + 1);
                // This fails the run even if earlier pings were answered, since the program has
                // stopped responding.
                if (waiting && NowNs() >= end + 5 * kNsPerSecond) {
                    (void)std::fputs("kestavo-pingprobe: no answer within 5 s of the end\n",
                                     stderr);
                    return 1;
                }
                continue;
            }
            // Events sent by a client carry the top bit, and the answer is one of them: its type
            // 33 arrives as 161, and the mask restores 33.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* answer = reinterpret_cast<xcb_client_message_event_t*>(event);
                // The program returns the ping with the window field set to the root. The other
                // tests drop unrelated client messages and any answer with a different serial.
                if (waiting && answer->window == root && answer->type == protocols &&
                    answer->data.data32[0] == ping && answer->data.data32[1] == serial) {
                    const std::int64_t now = NowNs();
                    std::printf("%.3f\n", static_cast<double>(now - sentAt) / 1e6);
                    ++answers;
                    waiting = false;
                    // Counted from the answer, so pings never pile up: with a 50 ms pause and a
                    // 200 ms answer, the next goes out about 250 ms after the last.
                    nextAt = now + every;
                }
            }
            std::free(event);
        }
        xcb_disconnect(connection);
        if (answers == 0) {
            (void)std::fputs("kestavo-pingprobe: the program never answered\n", stderr);
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr, "kestavo-pingprobe: %s\n", error.what());
        return 2;
    }
}
