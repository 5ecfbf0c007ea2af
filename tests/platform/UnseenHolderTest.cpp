// Linux only: the exclusive open where no lease is granted, against holders
// of every kind, each a real process; the evidence is the open/close
// balance of the folder's watch where it is known, else /proc.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/ExclusiveFile.h"
#include "platform/Folder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace kestavo::platform {
namespace {

using test::TempFolder;

constexpr const char* kName = "Film#1.mpg";
constexpr uid_t kRecorderUid = 4242;  // a service account, not nobody

enum class Recorder { OtherUser, SameUser };
enum class Birth {
    RootsBeforeWatch,     // root's file, writable by all, there before the watch
    OwnBeforeWatch,       // Kestavo's user's own file: the lease works
    HoldersBeforeWatch,   // the recorder creates it, then the watch starts
    HoldersWhileWatched,  // the watch starts, then the recorder creates it
};
enum class Hold {
    Open,               // a plain descriptor
    NonDumpable,        // a descriptor of a process that is not dumpable
    MappedOnly,         // a shared mapping, the descriptor closed
    InFlight,           // the descriptor sent into a unix socket and closed
    Ring,               // registered with an io_uring ring, the descriptor closed
    ThroughBindMount,   // opened through a bind mount of the file elsewhere
    MountedOver,        // no holder: another file is mounted over the name
    RenamedIn,          // created under another name, held, renamed into it
    QueueOverflow,      // a plain descriptor, then enough events to overflow
    ReplacedByANewOne,  // removed and created anew under the name, the old one closed
};

struct HolderCase {
    const char* label;
    Recorder recorder;
    Birth birth;
    Hold hold;
    bool withProc;
    OpenFailure whileHeld;  // every attempt while the holder holds it
    OpenFailure after;      // None: written once the last holder let go
};

void PrintTo(const HolderCase& c, std::ostream* out) {
    *out << c.label;
}

bool BecomeUser(uid_t uid, bool dumpable) {
    return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 &&
           setresuid(uid, uid, uid) == 0 && prctl(PR_SET_DUMPABLE, dumpable ? 1 : 0) == 0;
}

bool SendIntoSocket(int fd) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0) {
        return false;
    }
    char byte = 'f';
    iovec data{&byte, 1};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return sendmsg(pair[0], &message, 0) == 1;  // both ends stay open, unread
}

// The holder's part, after it became its user: 'y' held, 's' not possible here.
char HoldIt(const HolderCase& c, const std::string& folder) {
    const std::string path = folder + "/" + kName;
    const bool creates =
        c.birth == Birth::HoldersBeforeWatch || c.birth == Birth::HoldersWhileWatched;
    const std::string opened = c.hold == Hold::RenamedIn          ? folder + "/recording.tmp"
                               : c.hold == Hold::ThroughBindMount ? folder + "/view"
                                                                  : path;
    if (c.hold == Hold::MountedOver) {
        return 'y';
    }
    // Writable by all: what keeps Kestavo out is the holder, not permissions.
    const int fd = open(opened.c_str(), O_RDWR | (creates ? O_CREAT | O_EXCL : 0), 0666);
    if (fd < 0 || (creates && fchmod(fd, 0666) != 0) || write(fd, "recording", 9) != 9) {
        return 'n';
    }
    switch (c.hold) {
        case Hold::MappedOnly:
            return mmap(nullptr, 1, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) != MAP_FAILED &&
                           close(fd) == 0
                       ? 'y'
                       : 'n';
        case Hold::InFlight:
            return SendIntoSocket(fd) && close(fd) == 0 ? 'y' : 'n';
        case Hold::Ring: {
            io_uring_params params{};
            const long ring = syscall(SYS_io_uring_setup, 1, &params);
            int registered = fd;
            if (ring < 0) {
                return 's';
            }
            return syscall(SYS_io_uring_register, static_cast<int>(ring), IORING_REGISTER_FILES,
                           &registered, 1) == 0 &&
                           close(fd) == 0
                       ? 'y'
                       : 'n';
        }
        case Hold::RenamedIn:
            return rename(opened.c_str(), path.c_str()) == 0 ? 'y' : 'n';
        case Hold::ReplacedByANewOne: {
            // The old file's last close comes after the new one's open: it
            // must not count against the new file.
            if (unlink(path.c_str()) != 0) {
                return 'n';
            }
            const int fresh = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
            return fresh >= 0 && fchmod(fresh, 0666) == 0 && write(fresh, "again", 5) == 5 &&
                           close(fd) == 0
                       ? 'y'
                       : 'n';
        }
        case Hold::QueueOverflow: {
            // Opens and closes of another name, more than the queue holds.
            const std::string other = folder + "/other";
            for (int i = 0; i < 20000; ++i) {
                const int noise = open(other.c_str(), O_RDONLY | O_CREAT, 0644);
                if (noise < 0) {
                    return 'n';
                }
                close(noise);
            }
            return 'y';
        }
        default:
            return 'y';
    }
}

// Root's preparations inside the namespaces: the file where the case has
// it there first, and the mounts.
bool Prepare(const HolderCase& c, const TempFolder& rec) {
    const std::string path = rec.PathOf(kName);
    if (c.birth == Birth::RootsBeforeWatch || c.birth == Birth::OwnBeforeWatch) {
        rec.Write(kName, "recording", 0666);
        if (c.birth == Birth::OwnBeforeWatch &&
            chown(path.c_str(), test::NobodyUid(), test::NobodyGid()) != 0) {
            return false;
        }
    }
    if (c.hold == Hold::ThroughBindMount) {
        rec.Write("view", "", 0666);
        return mount(path.c_str(), rec.PathOf("view").c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    if (c.hold == Hold::MountedOver) {
        rec.Write("elsewhere", "another folder's file", 0666);
        return mount(rec.PathOf("elsewhere").c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    return true;
}

const std::string kHeader = "HEADER";

// Attempts, as ticks would make them; None once one opened and wrote.
OpenFailure Attempts(const Folder& folder, int count) {
    OpenFailure last = OpenFailure::None;
    for (int i = 0; i < count; ++i) {
        folder.CatchUp();
        ExclusiveFile file = ExclusiveFile::OpenForWriting(folder, kName);
        if (file.IsOpen()) {
            const IoResult written =
                file.Write(std::as_bytes(std::span(kHeader.data(), kHeader.size())));
            return written.ok ? OpenFailure::None : OpenFailure::IoError;
        }
        last = file.Failure();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return last;
}

class UnseenHolderTest : public ::testing::TestWithParam<HolderCase> {};

// Kestavo runs as nobody, the first process of namespaces of its own, where
// every other process is the recorder's: so what /proc shows or hides is
// the case's alone.
TEST_P(UnseenHolderTest, IsWrittenOnlyWhenNobodyHasIt) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: namespaces, another user";
    }
    const HolderCase& c = GetParam();
    const TempFolder rec;
    const TempFolder elsewhere;
    chmod(rec.Path().c_str(), 0777);
    const std::string said = elsewhere.PathOf("stderr.txt");
    const int status = test::RunInOwnNamespaces(
        [&] {
            // What Kestavo says on stderr, kept apart from the watched folder.
            const int out = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (!Prepare(c, rec) || out < 0 || dup2(out, 2) != 2) {
                return 90;
            }
            int go[2];
            int held[2];
            if (pipe(go) != 0 || pipe(held) != 0) {
                return 91;
            }
            const pid_t holder = fork();
            if (holder == 0) {
                close(go[1]);
                close(held[0]);
                const uid_t uid =
                    c.recorder == Recorder::OtherUser ? kRecorderUid : test::NobodyUid();
                char answer = 'n';
                if (BecomeUser(uid, c.hold != Hold::NonDumpable) && read(go[0], &answer, 1) == 1) {
                    answer = HoldIt(c, rec.Path());
                }
                (void)write(held[1], &answer, 1);
                (void)read(go[0], &answer, 1);  // EOF: let go
                _exit(0);
            }
            close(go[0]);
            close(held[1]);
            // The recorder's service goes on running after it let go of the
            // file, hidden from Kestavo's user as it is; it ends with the
            // namespaces.
            if (c.recorder == Recorder::OtherUser && fork() == 0) {
                close(go[1]);
                close(held[0]);
                if (BecomeUser(kRecorderUid, false)) {
                    pause();
                }
                _exit(0);
            }
            if (holder < 0 || !test::DropToNobody()) {
                return 92;
            }
            Folder folder = Folder::Open(rec.Path());
            if (c.birth == Birth::HoldersWhileWatched) {
                folder.FollowOpens();
            }
            char answer = 'n';
            if (write(go[1], "g", 1) != 1 || read(held[0], &answer, 1) != 1 || answer == 'n') {
                return 93;
            }
            if (answer == 's') {
                return 99;
            }
            folder.FollowOpens();  // does nothing where it already follows
            const OpenFailure whileHeld = Attempts(folder, 10);
            close(go[1]);
            waitpid(holder, nullptr, 0);
            // The last close of a file in flight may come a moment after its holder ended.
            const OpenFailure after = Attempts(folder, 60);
            return static_cast<int>(whileHeld) * 8 + static_cast<int>(after);
        },
        c.withProc);
    if (status == 99) {
        GTEST_SKIP() << "io_uring is not allowed here";
    }
    ASSERT_LT(status, 90) << "the case could not be set up";
    ASSERT_GE(status, 0) << "the namespaces could not be made, or the child died";
    EXPECT_EQ(status / 8, static_cast<int>(c.whileHeld)) << "while held (6: written, None 0, "
                                                            "Held 2, Unseen 3, Refused 5)";
    EXPECT_EQ(status % 8, static_cast<int>(c.after)) << "after the last close (0: written)";
    // However many attempts, a file that cannot be told free is said once.
    const std::string text = elsewhere.Read("stderr.txt");
    const bool unseen = c.whileHeld == OpenFailure::Unseen || c.after == OpenFailure::Unseen;
    std::size_t lines = 0;
    for (std::size_t at = text.find("kestavo: waiting on Film#1.mpg: "); at != std::string::npos;
         at = text.find("kestavo: waiting on Film#1.mpg: ", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, unseen ? 1U : 0U) << text;
}

using enum Recorder;
using enum Birth;
using enum Hold;
constexpr OpenFailure kWritten = OpenFailure::None;
constexpr OpenFailure kHeld = OpenFailure::Held;
constexpr OpenFailure kWaits = OpenFailure::Unseen;
constexpr OpenFailure kNever = OpenFailure::Refused;

const HolderCase kCases[] = {
    {"AnotherUsersRecorderBornWhileWatched", OtherUser, HoldersWhileWatched, Open, true, kHeld,
     kWritten},
    {"AnotherUsersRecorderBornBefore", OtherUser, HoldersBeforeWatch, Open, true, kWaits, kWaits},
    {"NonDumpable", SameUser, RootsBeforeWatch, NonDumpable, true, kWaits, kWritten},
    {"MappedOnly", SameUser, RootsBeforeWatch, MappedOnly, true, kHeld, kWritten},
    {"InFlightBornWhileWatched", OtherUser, HoldersWhileWatched, InFlight, true, kHeld, kWritten},
    {"RingOnly", SameUser, RootsBeforeWatch, Ring, true, kHeld, kWritten},
    {"ThroughAFileBindMount", SameUser, RootsBeforeWatch, ThroughBindMount, true, kHeld, kWritten},
    {"FollowOnIsAMountPoint", SameUser, RootsBeforeWatch, MountedOver, true, kNever, kNever},
    {"RenamedIntoTheName", OtherUser, HoldersWhileWatched, RenamedIn, true, kWaits, kWaits},
    {"QueueOverflowed", OtherUser, HoldersWhileWatched, QueueOverflow, true, kWaits, kWaits},
    {"ReplacedWhileTheOldOneWasOpen", OtherUser, HoldersWhileWatched, ReplacedByANewOne, true,
     kHeld, kWritten},
    {"NoProcOwnFileLease", SameUser, OwnBeforeWatch, Open, false, kHeld, kWritten},
    {"NoProcAnotherUsersBornBefore", OtherUser, HoldersBeforeWatch, Open, false, kWaits, kWaits},
    {"NoProcAnotherUsersBornWhileWatched", OtherUser, HoldersWhileWatched, Open, false, kHeld,
     kWritten},
};

INSTANTIATE_TEST_SUITE_P(Holders, UnseenHolderTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.label); });

}  // namespace
}  // namespace kestavo::platform
