#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kestavo::platform {

// Whether another program has a file open: the one answer that each look
// gives (the lease, the open/close count, the /proc scan) and that the
// exclusive open gives as a whole.
enum class Holding : std::uint8_t {
    Free,       // nobody else has it
    Held,       // another opener was seen (or events still queued say "wait")
    MaybeHeld,  // the look could not tell; Blindness says why
};

// Which look could not tell, and what kept it from telling.
enum class Blindness : std::uint8_t {
    None,
    // The lease.
    LeaseNotOwner,      // another user's file, and no CAP_LEASE
    LeaseNotSupported,  // the filesystem grants none
    // The open/close count of the folder's watch.
    CountNotWatched,        // the folder could not be watched (inotify)
    CountSharedFilesystem,  // other machines open files there unseen
    CountNotInFolder,       // opened by path, in no watched folder
    CountBeforeWatch,       // the file was there before the watch
    CountRenamedIn,         // renamed into its name
    CountLinkedIn,          // linked into its name: made elsewhere or unnamed
    CountNoBirthTime,       // the filesystem keeps no birth time
    CountOverflow,          // events were lost: an overflow, or a folder too busy
    CountMerged,            // more closes than opens: events were merged
    CountFolderGone,        // the folder was removed or unmounted
    CountNotFollowed,       // one of too many new files at once to follow
    CountFileNotWatched,    // the file could not get a watch of its own
    // The /proc scan.
    ScanNoProc,           // no /proc (a sandbox)
    ScanPidNamespace,     // /proc lists only a PID namespace's processes
    ScanHiddenProcesses,  // /proc mounted with hidepid: others' are not listed
    ScanProcessHidden,    // a process whose open files or mappings are not shown
    ScanOwnDescriptor,    // this process's own descriptor is not shown
};

struct HoldAnswer {
    Holding holding = Holding::MaybeHeld;
    Blindness why = Blindness::None;  // for MaybeHeld

    static constexpr HoldAnswer Free() { return {Holding::Free, Blindness::None}; }
    static constexpr HoldAnswer Held() { return {Holding::Held, Blindness::None}; }
    static constexpr HoldAnswer Maybe(Blindness why) { return {Holding::MaybeHeld, why}; }
    friend bool operator==(const HoldAnswer&, const HoldAnswer&) = default;
};

// What each look answered for a file that was not opened because none of
// them could tell it free; empty (all None) otherwise.
struct WaitCauses {
    Blindness lease = Blindness::None;
    Blindness count = Blindness::None;
    Blindness scan = Blindness::None;

    [[nodiscard]] bool Any() const {
        return lease != Blindness::None || count != Blindness::None || scan != Blindness::None;
    }
    friend bool operator==(const WaitCauses&, const WaitCauses&) = default;
};

// The reason line for a file waited on for `causes`: which look could not
// tell and why, and the remedies that would work for those causes. Written
// into `into` (cut to fit); returns what was written. Empty for no causes.
std::string_view DescribeWait(const WaitCauses& causes, std::span<char> into);

}  // namespace kestavo::platform
