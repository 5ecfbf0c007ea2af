#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <memory>

#include "platform/HoldAnswer.h"

namespace kestavo::platform {

// The balance of opens against closes of the files created in one folder
// while it is watched, whoever opened them: inotify reports every open of a
// file (IN_OPEN) and the last close of each open file description
// (IN_CLOSE_WRITE, IN_CLOSE_NOWRITE), so the count that is left is the
// number of open file descriptions of the file, wherever they are: in
// another user's process, behind a duplicate, in flight in a unix socket,
// kept by a memory mapping or an io_uring ring. Zero means nobody has it.
//
// The count follows the file, not its name: each file seen being born gets
// a watch of its own at the next drain, and from then on its own watch's
// events are what count, through whatever name, folder or link the file is
// opened. Between the birth and that watch the folder's events by name
// count. The count is known only for a file seen being born: created under
// its name (the creator's open right after) while watched, with a birth
// time from the watch's start on and one name. A file that was there
// before, one renamed or linked into its name (also one created unnamed
// with O_TMPFILE and linked in), one of a queue overflow, and any file of a
// network filesystem (other machines' opens make no event here) have none.
//
// The name the caller asks about last (the current follow-on file) is never
// dropped from the table; other files take at most kFollowed entries, the
// one longest untouched giving way.
//
// Never blocks: the queue is read without waiting, on the one thread.
class OpenCloseBalance {
  public:
    // Starts watching the folder `folderFd` (an O_PATH descriptor). Nothing
    // when inotify cannot, or the filesystem is one other machines share.
    static std::unique_ptr<OpenCloseBalance> Start(int folderFd);
    // Why Start gave nothing for `folderFd`.
    static Blindness WhyNotStarted(int folderFd);

    ~OpenCloseBalance();
    OpenCloseBalance(const OpenCloseBalance&) = delete;
    OpenCloseBalance& operator=(const OpenCloseBalance&) = delete;

    // Takes in every event queued so far, without waiting; gives every
    // count up for a while where others keep the folder too busy for that.
    void Drain();

    // The file `name` of the folder, which `file` describes (the pinned
    // inode): Free when the only open descriptions left are the `own` ones
    // this process holds, Held when there are more, MaybeHeld with the
    // cause when it has no count. Keeps `name` in the table from now on.
    [[nodiscard]] HoldAnswer Of(const char* name, const struct stat& file, long own);

    // Before any open of `name` by this process: Held when the count, as
    // the last Drain left it, says another has it or that its next event
    // must be awaited (a birth whose creator's open has not come: an open of
    // ours would be taken for it). Free means only "look on".
    [[nodiscard]] HoldAnswer BeforeOpening(const char* name);

    // The descriptor to read events from (for benchmarks and tests).
    [[nodiscard]] int Descriptor() const { return inotify_; }

  private:
    static constexpr std::size_t kNameRoom = 256;  // NAME_MAX and its zero
    static constexpr std::size_t kFollowed = 64;   // files counted at once
    static constexpr std::size_t kReadSize = 16384;

    // An event of the folder's watch that the file's own watch may repeat
    // next: counted once, when the next event of the file tells which.
    enum class Pending { None, Open, Close };

    struct Entry {
        bool used = false;
        std::array<char, kNameRoom> name{};
        int fileWatch = -1;
        long count = 0;             // opens less closes seen
        bool known = false;         // nothing has made the count unknown
        bool awaitingOpen = false;  // created; the creator's open comes next
        bool needsLook = false;     // born in the last drain: stat and watch it
        bool settled = false;       // its own watch has reported: only it counts
        Pending pending = Pending::None;
        long long waitingSince = 0;       // ms: since the birth or the pending event
        Blindness why = Blindness::None;  // why not known
        dev_t device = 0;
        ino_t inode = 0;
        unsigned long long age = 0;  // for reuse of the oldest
    };

    OpenCloseBalance(int inotify, int folderFd, int folderWatch, long long startSeconds,
                     long startNanoseconds);
    Entry* Find(const char* name, std::size_t length);
    Entry& Add(const char* name, std::size_t length);
    void Forget(Entry& entry, Blindness why);
    void Remove(Entry& entry);
    void TakeFolderEvent(unsigned mask, const char* name, std::size_t length);
    void TakeFileEvent(int watch, unsigned mask);
    void Count(Entry& entry, Pending kind);
    void LookAt(Entry& entry);
    void ForgetAll(Blindness why);
    void GiveUp();
    void TakeUpAgain();
    [[nodiscard]] Blindness WhyUnfollowed(const char* name) const;

    int inotify_;
    int folderFd_;
    int folderWatch_;
    long long startSeconds_;
    long startNanoseconds_;
    bool broken_ = false;               // the folder's watch has ended
    long long givenUpUntilMs_ = 0;      // not 0: the count is given up (Drain)
    bool behind_ = false;               // the last drain left events queued
    int drainsBehind_ = 0;              // drains in a row that did
    long long lastBusyMs_ = 0;          // the last drain that found a long queue
    bool blindDrain_ = false;           // the next drain's births get no count
    Blindness lost_ = Blindness::None;  // why names may have gone unfollowed
    unsigned long long events_ = 0;
    std::array<char, kNameRoom> kept_{};  // the name asked about last
    std::array<Entry, kFollowed> entries_{};
};

}  // namespace kestavo::platform
