/*
 * Turns inotify events from two folders into one record per series file. The constructor sets up
 * both watches on one queue, RunUntilSignalled polls that queue beside a signalfd, and Handle
 * sorts each event by its watch descriptor. A closing or free marker creates the file's record,
 * and writes and opens count only once the closing time is set.
 */
#include "bench/observer/SeriesObserver.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <csignal>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "bench/support/Markers.h"
#include "bench/support/MonotonicClock.h"

namespace kestavo::bench {

SeriesObserver::SeriesObserver(const std::string& seriesFolder, const std::string& markerFolder)
    : inotify_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (inotify_ < 0) {
        throw std::runtime_error("inotify is not available");
    }
    seriesWatch_ = inotify_add_watch(inotify_, seriesFolder.c_str(), IN_MODIFY | IN_OPEN);
    markerWatch_ = inotify_add_watch(inotify_, markerFolder.c_str(), IN_CREATE);
    if (seriesWatch_ < 0 || markerWatch_ < 0) {
        throw std::runtime_error("cannot watch " + seriesFolder + " and " + markerFolder);
    }
}

SeriesObserver::~SeriesObserver() {
    close(inotify_);
}

void SeriesObserver::RunUntilSignalled() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    const int signals = signalfd(-1, &stops, SFD_CLOEXEC);
    if (signals < 0) {
        throw std::runtime_error("cannot wait for signals");
    }
    // Room for many events per read; each is a header and a short name.
    alignas(inotify_event) std::array<char, std::size_t{64} * 1024> buffer{};
    std::array<pollfd, 2> waits{{{inotify_, POLLIN, 0}, {signals, POLLIN, 0}}};
    for (;;) {
        if (poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if ((waits[0].revents & POLLIN) != 0) {
            const ssize_t got = read(inotify_, buffer.data(), buffer.size());
            // One timestamp serves the whole batch, so events read together get equal times.
            const std::int64_t now = NowNs();
            // A failed read gives -1, so the loop body is skipped and poll runs again.
            for (ssize_t at = 0; at < got;) {
                inotify_event event{};
                // The header is copied out because a name of varying length precedes the next one.
                // The name's bytes follow it, null-terminated, and len includes their padding, so
                // header size plus len leads to the next event.
                std::memcpy(&event, buffer.data() + at, sizeof event);
                const char* name = buffer.data() + at + sizeof event;
                Handle(event.wd, event.mask, event.len > 0 ? std::string_view(name) : "", now);
                at += static_cast<ssize_t>(sizeof event + event.len);
            }
            continue;  // drain events before looking at the signal
        }
        if ((waits[1].revents & POLLIN) != 0) {
            break;
        }
    }
    close(signals);
}

void SeriesObserver::Handle(int watch, std::uint32_t mask, std::string_view name,
                            std::int64_t now) {
    // Must come before the name test: an overflow event carries no name and would be dropped there
    // unnoticed.
    if ((mask & IN_Q_OVERFLOW) != 0) {
        overflowed_ = true;
        return;
    }
    // Events on the watched folder itself, such as opening it to list it, have no name.
    if (name.empty()) {
        return;
    }
    if (watch == markerWatch_) {
        if (name.ends_with(kClosingSuffix)) {
            // The key is the marker's name without its suffix, so it equals the series file's own
            // name, and indexing creates the record if this marker is the first.
            files_[std::string(name.substr(0, name.size() - kClosingSuffix.size()))].closingNs =
                now;
        } else if (name.ends_with(kFreeSuffix)) {
            files_[std::string(name.substr(0, name.size() - kFreeSuffix.size()))].freeNs = now;
        }
        return;
    }
    const auto found = files_.find(name);
    if (found == files_.end() || found->second.closingNs == 0) {
        return;  // the recorder is still writing it, or it is no file of the series
    }
    ObservedFile& file = found->second;
    if ((mask & IN_MODIFY) != 0) {
        // The count is compared before it rises, so only the first write sets the repair time and
        // prints a line.
        if (file.writesAfterClosing++ == 0) {
            file.repairNs = now;
            // Progress for the harness, which waits for the last repair.
            (void)std::printf("written %.*s\n", static_cast<int>(name.size()), name.data());
            (void)std::fflush(stdout);
        }
    }
    if ((mask & IN_OPEN) != 0) {
        ++file.opensAfterClosing;
    }
}

}  // namespace kestavo::bench
