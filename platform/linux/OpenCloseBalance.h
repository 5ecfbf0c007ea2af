#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <memory>

namespace kestavo::platform {

// The balance of opens against closes of the files created in one folder
// while it is watched, whoever opened them: inotify reports every open of a
// file of the folder (IN_OPEN) and the last close of each open file
// description (IN_CLOSE_WRITE, IN_CLOSE_NOWRITE), so the count that is left
// is the number of open file descriptions of the file, wherever they are: in
// another user's process, behind a duplicate, in flight in a unix socket,
// kept by a memory mapping or an io_uring ring. Zero means nobody has it.
//
// The count is known only for a file seen being born: created under its
// name (the creator's open right after) while watched, with a birth time
// from the watch's start on, one name, no rename or removal since and no
// queue overflow since. A file that was there before, one renamed or linked
// into the name, and any file of a network filesystem (other machines'
// opens make no event here) have no balance.
//
// inotify merges an event into an identical unread one before it, which
// would lose an open. Each counted file gets a watch of its own as soon as
// its birth is drained; from then on every open makes two events (the
// folder's, then the file's) and no two in a row are alike.
//
// Never blocks: the queue is read without waiting, on the one thread.
class OpenCloseBalance {
  public:
    enum class State { Free, InUse, Unknown };

    // Why a file has no balance; a text for the diagnostic line.
    struct Answer {
        State state = State::Unknown;
        long count = 0;        // open file descriptions besides `own`
        const char* why = "";  // for Unknown
    };

    // Starts watching the folder `folderFd` (an O_PATH descriptor). Nothing
    // when inotify cannot, or the filesystem is one other machines share.
    static std::unique_ptr<OpenCloseBalance> Start(int folderFd);
    // Why Start gave nothing for `folderFd`, for the diagnostic line.
    static const char* WhyNotStarted(int folderFd);

    ~OpenCloseBalance();
    OpenCloseBalance(const OpenCloseBalance&) = delete;
    OpenCloseBalance& operator=(const OpenCloseBalance&) = delete;

    // Takes in the events queued so far, without waiting: some 2,000 at
    // most, the rest on the next call (until then every file counts as in
    // use).
    void Drain();

    // The file `name` of the folder, which `file` describes (the pinned
    // inode): Free when the only open descriptions left are the `own`
    // ones this process holds, InUse when there are more.
    [[nodiscard]] Answer Of(const char* name, const struct stat& file, long own) const;

    // The descriptor to read events from (for benchmarks and tests).
    [[nodiscard]] int Descriptor() const { return inotify_; }

  private:
    static constexpr std::size_t kNameRoom = 256;  // NAME_MAX and its zero
    static constexpr std::size_t kFollowed = 64;   // files counted at once
    static constexpr int kMostReadsPerDrain = 4;   // of 16 KiB: some 2,000 events

    struct Entry {
        bool used = false;
        std::array<char, kNameRoom> name{};
        int fileWatch = -1;
        long count = 0;             // opens less closes seen
        bool known = false;         // nothing has made the count unknown
        bool awaitingOpen = false;  // created; the creator's open comes next
        bool needsLook = false;     // born in the last drain: stat and watch it
        const char* why = "";       // why not known
        dev_t device = 0;
        ino_t inode = 0;
        unsigned long long age = 0;  // for reuse of the oldest
    };

    OpenCloseBalance(int inotify, int folderFd, int folderWatch, long long startSeconds,
                     long startNanoseconds);
    Entry* Find(const char* name, std::size_t length);
    const Entry* Find(const char* name) const;
    Entry& Add(const char* name, std::size_t length);
    void Forget(Entry& entry, const char* why) const;
    void Take(int watch, unsigned mask, const char* name, std::size_t length);
    void LookAt(Entry& entry);
    void ForgetAll(const char* why);

    int inotify_;
    int folderFd_;
    int folderWatch_;
    long long startSeconds_;
    long startNanoseconds_;
    bool broken_ = false;  // the folder's watch has ended
    bool behind_ = false;  // the last drain left events queued
    const char* brokenWhy_ = "";
    unsigned long long events_ = 0;
    std::array<Entry, kFollowed> entries_{};
};

}  // namespace kestavo::platform
