/*
 * Turns the causes for which each look at a file was blind into one line of text for the user.
 * DescribeWait walks the lease, the count and the scan in that order, takes a reason from TextOf
 * for each blind one, then gathers what RemedyOf offers for the same causes. Everything goes
 * through a Writer over the caller's buffer, so nothing is allocated and a short buffer only loses
 * the end of the line.
 */
#include "platform/HoldAnswer.h"

#include <algorithm>
#include <array>
#include <cstddef>

// Plain text, the same on every system: only Linux's looks can be blind,
// Windows's share mode never is.

namespace kestavo::platform {
namespace {

// Each text continues "<look>: ", so it starts in lower case and has no full stop; DescribeWait
// adds the punctuation.
const char* TextOf(Blindness why) {
    // Without a default, a compiler can warn when a new Blindness has no text here; the return
    // below the switch serves values outside the enum.
    switch (why) {
        case Blindness::None:
            return "";
        case Blindness::LeaseNotOwner:
            return "it belongs to another user and Kestavo lacks CAP_LEASE";
        case Blindness::LeaseNotSupported:
            return "its filesystem grants none";
        case Blindness::CountNotWatched:
            return "its folder could not be watched (inotify)";
        case Blindness::CountSharedFilesystem:
            return "its folder is on a filesystem that other machines can open files on";
        case Blindness::CountNotInFolder:
            return "it is in no watched folder";
        case Blindness::CountBeforeWatch:
            return "it existed before Kestavo watched its folder";
        case Blindness::CountRenamedIn:
            return "it was renamed into its name, so its earlier opens were not seen";
        case Blindness::CountLinkedIn:
            return "it was linked into its name (made elsewhere, or created unnamed), so its "
                   "earlier opens were not seen";
        case Blindness::CountNoBirthTime:
            return "its filesystem keeps no birth time";
        case Blindness::CountOverflow:
            return "events were lost (the watch's queue overflowed, or others kept the folder "
                   "too busy to count)";
        case Blindness::CountMerged:
            return "more closes than opens were seen (events were merged)";
        case Blindness::CountFolderGone:
            return "its folder is no longer watched (removed or unmounted)";
        case Blindness::CountNotFollowed:
            return "it came among more new files at once than Kestavo follows";
        case Blindness::CountFileNotWatched:
            return "it could not get a watch of its own (inotify watches used up)";
        case Blindness::ScanNoProc:
            return "there is no /proc";
        case Blindness::ScanPidNamespace:
            return "Kestavo runs in a PID namespace of its own, whose /proc lists only its "
                   "processes";
        case Blindness::ScanHiddenProcesses:
            return "/proc is mounted with hidepid, so other users' processes are not listed";
        case Blindness::ScanProcessHidden:
            return "/proc does not show the open files of a process (another user's, or one "
                   "made non-dumpable)";
        case Blindness::ScanOwnDescriptor:
            return "/proc does not show Kestavo's own descriptor";
    }
    return "";
}

// What would let that look tell; null where nothing the user does would.
const char* RemedyOf(Blindness why) {
    switch (why) {
        case Blindness::LeaseNotOwner:
            return "grant Kestavo CAP_LEASE, or run it as the recorder's user";
        case Blindness::CountBeforeWatch:
            return "for the files to come, start Kestavo before the recording";
        case Blindness::CountNotWatched:
            return "raise fs.inotify.max_user_instances";
        case Blindness::CountFileNotWatched:
            return "raise fs.inotify.max_user_watches";
        case Blindness::ScanNoProc:
            return "give Kestavo a /proc";
        case Blindness::ScanPidNamespace:
            return "run Kestavo in the machine's PID namespace (a container: --pid=host)";
        case Blindness::ScanHiddenProcesses:
            return "mount /proc without hidepid, or with gid= a group of Kestavo's user";
        // A new Blindness lands here unless it gets a case, and its line then simply offers no
        // remedy.
        default:
            return nullptr;
    }
}

// Appends to fixed storage, cutting what does not fit.
class Writer {
  public:
    explicit Writer(std::span<char> into) : into_(into) {}
    void Add(std::string_view text) {
        // The min keeps the unsigned subtraction from wrapping. With 10 bytes and 8 written, room
        // is 2, so a text of 5 adds its first 2 characters and later calls add nothing.
        const std::size_t room = into_.size() - std::min(into_.size(), length_);
        const std::size_t count = std::min(text.size(), room);
        std::copy_n(text.data(), count, into_.data() + length_);
        length_ += count;
    }
    // Points into the caller's buffer, with no terminating zero, and is valid only as long as that
    // buffer.
    [[nodiscard]] std::string_view Text() const { return {into_.data(), length_}; }

  private:
    std::span<char> into_;
    std::size_t length_ = 0;
};

}  // namespace

std::string_view DescribeWait(const WaitCauses& causes, std::span<char> into) {
    Writer line(into);
    if (!causes.Any()) {
        return line.Text();
    }
    line.Add("cannot tell whether another program has it open");
    const std::array<std::pair<const char*, Blindness>, 3> looks = {{
        {"no lease", causes.lease},
        {"no open/close count", causes.count},
        {"/proc cannot tell", causes.scan},
    }};
    // Any() held above, so at least one look writes and the bracket opened by the first separator
    // is always there for the ")." after the loop.
    const char* separator = " (";
    for (const auto& [look, why] : looks) {
        if (why == Blindness::None) {
            continue;
        }
        line.Add(separator);
        line.Add(look);
        line.Add(": ");
        line.Add(TextOf(why));
        separator = "; ";
    }
    line.Add(").");
    std::array<const char*, 3> remedies{};
    std::size_t count = 0;
    for (const auto& look : looks) {
        const char* remedy = RemedyOf(look.second);
        // Compares pointers, not text: a remedy is dropped only when the same literal is already
        // among the first `count` entries. Looks without a cause give null and are skipped.
        if (remedy != nullptr && std::find(remedies.begin(), remedies.begin() + count, remedy) ==
                                     remedies.begin() + count) {
            // One remedy per look at most, so `count` cannot pass the array's three places.
            remedies.at(count++) = remedy;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        line.Add(i == 0 ? " To let Kestavo tell: " : "; or ");
        line.Add(remedies.at(i));
    }
    // With no remedy the sentence has already ended at ")."; otherwise the full stop here ends the
    // remedies' sentence.
    line.Add(count == 0 ? " (README: \"When Kestavo waits, and why\")"
                        : " (README: \"When Kestavo waits, and why\").");
    return line.Text();
}

}  // namespace kestavo::platform
