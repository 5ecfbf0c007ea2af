/*
 * Prints the waiting line for a file unless its device and inode are among those remembered in a
 * fixed ring. The ring is shared by all calls in the process, and a file enters it before its line
 * is printed.
 */
#include "platform/linux/WaitReason.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>

namespace kestavo::platform {
namespace {

struct Said {
    dev_t device = 0;
    ino_t inode = 0;
    // Keeps an empty slot, whose device and inode are both 0, from matching a file.
    bool used = false;
};

// The files said about most recently; an older one said again after many
// others is no harm.
constexpr std::size_t kRemembered = 64;
std::array<Said, kRemembered> said;
std::size_t nextSlot = 0;

bool AlreadySaid(const struct stat& file) {
    if (std::any_of(said.begin(), said.end(), [&file](const Said& entry) {
            return entry.used && entry.device == file.st_dev && entry.inode == file.st_ino;
        })) {
        return true;
    }
    said[nextSlot] = {file.st_dev, file.st_ino, true};
    // After slot 63 comes 0 again, so a 65th new file overwrites the first, which would then be
    // reported anew.
    nextSlot = (nextSlot + 1) % said.size();
    return false;
}

}  // namespace

void SayWhyWaiting(const struct stat& file, const char* name, const Unseen& unseen) {
    if (AlreadySaid(file)) {
        return;
    }
    (void)std::fprintf(stderr,
                       "kestavo: waiting on %s: cannot tell whether another program has it open "
                       "(no lease: %s; no open/close count: %s; /proc does not show %s). To let "
                       "Kestavo tell: grant it CAP_LEASE, run it as the recorder's user, or "
                       "start it before the recording (README: \"When Kestavo waits, and "
                       "why\").\n",
                       name, unseen.lease, unseen.balance, unseen.scan);
}

}  // namespace kestavo::platform
