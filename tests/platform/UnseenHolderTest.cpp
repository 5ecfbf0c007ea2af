// Linux only: the exclusive open where no lease is granted, against holders
// of every kind, each a real process; the evidence is the open/close
// balance of the folder's watch where it is known, else /proc. Each row
// states what the open answers while the holder has the file and after its
// last close, and, where it waits, which look could not tell and why.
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
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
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
    Open,                // a plain descriptor
    NonDumpable,         // a descriptor of a process that is not dumpable
    MappedOnly,          // a shared mapping, the descriptor closed
    InFlight,            // the descriptor sent into a unix socket and closed
    Ring,                // registered with an io_uring ring, the descriptor closed
    ThroughBindMount,    // opened through a bind mount of the file elsewhere
    MountedOver,         // no holder: another file is mounted over the name
    RenamedIn,           // created under another name, held, renamed into it
    QueueOverflow,       // a plain descriptor, then enough events to overflow
    ReplacedByANewOne,   // removed and created anew under the name, the old one closed
    ThroughAnotherLink,  // later opened through a hard link in another folder,
                         // which is removed, and the first descriptor closed
    LinkedIn,            // created and held in another folder, linked in, unlinked there
    CreatedUnnamed,      // O_TMPFILE in the folder, held, linked into the name
    OtherFilesAfter,     // a plain descriptor; later many other files made in the folder
    OutsideNamespace,    // a process outside Kestavo's PID namespace holds it
    OthersChurn,         // a plain descriptor, while other processes open and
                         // close other files of the folder all along
};
// What Kestavo's /proc shows.
enum class View {
    OwnPidNamespace,  // a PID namespace of its own, as in a container
    NoProc,           // an empty folder over /proc, as in a sandbox
    Hidepid,          // the machine's processes, /proc mounted with hidepid=invisible
};

struct HolderCase {
    const char* label;
    Recorder recorder;
    Birth birth;
    Hold hold;
    View view;
    OpenFailure whileHeld;  // every attempt while the holder holds it
    OpenFailure after;      // None: written once the last holder let go
    // Where it waits (MaybeHeld), the causes of the last such answer.
    Blindness count = Blindness::None;
    Blindness scan = Blindness::None;
    int others = 0;  // for OtherFilesAfter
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

// Where the holder's first descriptor is, between its two parts.
int heldFd = -1;

// The holder's first part, after it became its user: 'y' held, 's' not
// possible here.
char HoldIt(const HolderCase& c, const std::string& folder, const std::string& away) {
    const std::string path = folder + "/" + kName;
    if (c.hold == Hold::MountedOver || c.hold == Hold::OutsideNamespace) {
        return 'y';
    }
    if (c.hold == Hold::CreatedUnnamed) {
        heldFd = open(folder.c_str(), O_TMPFILE | O_RDWR, 0666);
        const std::string self = "/proc/self/fd/" + std::to_string(heldFd);
        return heldFd >= 0 && fchmod(heldFd, 0666) == 0 && write(heldFd, "recording", 9) == 9 &&
                       linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) ==
                           0
                   ? 'y'
                   : 'n';
    }
    const bool creates =
        c.birth == Birth::HoldersBeforeWatch || c.birth == Birth::HoldersWhileWatched;
    const std::string opened = c.hold == Hold::RenamedIn          ? folder + "/recording.tmp"
                               : c.hold == Hold::ThroughBindMount ? folder + "/view"
                               : c.hold == Hold::LinkedIn         ? away + "/" + kName
                                                                  : path;
    // Writable by all: what keeps Kestavo out is the holder, not permissions.
    const int fd = open(opened.c_str(), O_RDWR | (creates ? O_CREAT | O_EXCL : 0), 0666);
    heldFd = fd;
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
        case Hold::LinkedIn:
            return link(opened.c_str(), path.c_str()) == 0 && unlink(opened.c_str()) == 0 ? 'y'
                                                                                          : 'n';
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

// The holder's second part, once Kestavo has looked at the file a few
// times (so a file born while watched has its own watch).
char HoldItLater(const HolderCase& c, const std::string& folder, const std::string& away) {
    const std::string path = folder + "/" + kName;
    if (c.hold == Hold::ThroughAnotherLink) {
        const std::string other = away + "/" + kName;
        const int second =
            link(path.c_str(), other.c_str()) == 0 ? open(other.c_str(), O_RDWR) : -1;
        return second >= 0 && write(second, "more", 4) == 4 && unlink(other.c_str()) == 0 &&
                       close(heldFd) == 0
                   ? 'y'
                   : 'n';
    }
    if (c.hold == Hold::OtherFilesAfter) {
        for (int i = 0; i < c.others; ++i) {
            const std::string other = folder + "/subtitle-" + std::to_string(i) + ".srt";
            const int made = open(other.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (made < 0 || write(made, "1", 1) != 1 || close(made) != 0) {
                return 'n';
            }
        }
    }
    return 'y';
}

// Processes of the recorder's user that open and close files of their own
// in the folder until the case ends: up to 50,000 events a second, more
// than a tick's few reads of the queue could take in.
void StartChurners(const std::string& folder) {
    constexpr int kChurners = 4;
    constexpr int kFiles = 16;
    for (int c = 0; c < kChurners; ++c) {
        if (fork() != 0) {
            continue;
        }
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::array<std::string, kFiles> names;
        for (int f = 0; f < kFiles; ++f) {
            names.at(f) = folder + "/thumb-" + std::to_string(c) + "-" + std::to_string(f) + ".jpg";
        }
        for (;;) {
            for (const std::string& name : names) {
                const int fd = open(name.c_str(), O_RDONLY | O_CREAT, 0644);
                if (fd >= 0) {
                    close(fd);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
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

// What a series of attempts ended with.
struct Outcome {
    OpenFailure last = OpenFailure::None;  // None once one opened and wrote
    WaitCauses causes;                     // of the last MaybeHeld answer
    int attempts = 0;                      // made, the writing one included
};

// Attempts, as ticks would make them.
void Attempt(const Folder& folder, int count, Outcome& outcome) {
    outcome.attempts = 0;
    for (int i = 0; i < count; ++i) {
        ++outcome.attempts;
        folder.CatchUp();
        ExclusiveFile file = ExclusiveFile::OpenForWriting(folder, kName);
        if (file.IsOpen()) {
            const IoResult written =
                file.Write(std::as_bytes(std::span(kHeader.data(), kHeader.size())));
            outcome.last = written.ok ? OpenFailure::None : OpenFailure::IoError;
            return;
        }
        outcome.last = file.Failure();
        if (outcome.last == OpenFailure::MaybeHeld) {
            outcome.causes = file.Causes();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A root process outside every namespace of the case, holding the file
// until a byte comes, then saying so once it let go.
class OutsideHolder {
  public:
    explicit OutsideHolder(const std::string& path) {
        if (pipe(release_) != 0 || pipe(done_) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(path.c_str(), O_RDWR);
            char byte = fd >= 0 ? 'y' : 'n';
            (void)write(done_[1], &byte, 1);
            (void)read(release_[0], &byte, 1);
            close(fd);
            (void)write(done_[1], "d", 1);
            _exit(0);
        }
        char byte = 'n';
        held_ = pid_ > 0 && read(done_[0], &byte, 1) == 1 && byte == 'y';
    }
    ~OutsideHolder() {
        if (pid_ > 0) {
            (void)write(release_[1], "r", 1);
            waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {release_[0], release_[1], done_[0], done_[1]}) {
            close(fd);
        }
    }
    OutsideHolder(const OutsideHolder&) = delete;
    OutsideHolder& operator=(const OutsideHolder&) = delete;

    [[nodiscard]] bool Held() const { return held_; }
    // From inside the case: let go, and wait until it has.
    void LetGo() const {
        char byte = 0;
        (void)write(release_[1], "r", 1);
        (void)read(done_[0], &byte, 1);
    }

  private:
    int release_[2] = {-1, -1};
    int done_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool held_ = false;
};

class UnseenHolderTest : public ::testing::TestWithParam<HolderCase> {};

// Kestavo runs as nobody, in namespaces of its own, where every other
// process is the recorder's: so what /proc shows or hides is the case's
// alone.
TEST_P(UnseenHolderTest, IsWrittenOnlyWhenNobodyHasIt) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: namespaces, another user";
    }
    const HolderCase& c = GetParam();
    const TempFolder rec;
    const TempFolder away;
    const TempFolder elsewhere;
    chmod(rec.Path().c_str(), 0777);
    chmod(away.Path().c_str(), 0777);
    chmod(elsewhere.Path().c_str(), 0777);
    const std::string resultPath = elsewhere.PathOf("result.txt");
    std::unique_ptr<OutsideHolder> outside;
    if (c.hold == Hold::OutsideNamespace) {
        ASSERT_TRUE(Prepare(c, rec));
        outside = std::make_unique<OutsideHolder>(rec.PathOf(kName));
        ASSERT_TRUE(outside->Held());
    }
    const auto body = [&] {
        if (c.hold != Hold::OutsideNamespace && !Prepare(c, rec)) {
            return 90;
        }
        int go[2];
        int held[2];
        int alive[2];  // the case's own end closes when it ends
        if (pipe(go) != 0 || pipe(held) != 0 || pipe(alive) != 0) {
            return 91;
        }
        const pid_t holder = fork();
        if (holder == 0) {
            close(go[1]);
            close(held[0]);
            const uid_t uid = c.recorder == Recorder::OtherUser ? kRecorderUid : test::NobodyUid();
            char answer = 'n';
            close(alive[0]);
            close(alive[1]);
            if (BecomeUser(uid, c.hold != Hold::NonDumpable) && read(go[0], &answer, 1) == 1) {
                answer = HoldIt(c, rec.Path(), away.Path());
            }
            (void)write(held[1], &answer, 1);
            if (read(go[0], &answer, 1) == 1) {
                answer = HoldItLater(c, rec.Path(), away.Path());
                (void)write(held[1], &answer, 1);
            }
            (void)read(go[0], &answer, 1);  // EOF: let go
            _exit(0);
        }
        close(go[0]);
        close(held[1]);
        // The recorder's service goes on running after it let go of the
        // file, hidden from Kestavo's user as it is; it ends with the case.
        if (c.recorder == Recorder::OtherUser && fork() == 0) {
            close(go[1]);
            close(held[0]);
            close(alive[1]);
            char byte = 0;
            if (BecomeUser(kRecorderUid, false)) {
                if (c.hold == Hold::OthersChurn) {
                    StartChurners(rec.Path());
                }
                (void)read(alive[0], &byte, 1);  // EOF once the case has ended
            }
            _exit(0);
        }
        close(alive[0]);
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
        Outcome whileHeld;
        Attempt(folder, 3, whileHeld);
        if (whileHeld.last != OpenFailure::None &&
            (write(go[1], "g", 1) != 1 || read(held[0], &answer, 1) != 1 || answer != 'y')) {
            return 94;
        }
        if (whileHeld.last != OpenFailure::None) {
            Attempt(folder, 10, whileHeld);
        }
        close(go[1]);
        waitpid(holder, nullptr, 0);
        if (outside) {
            outside->LetGo();
        }
        // The last close of a file in flight may come a moment after its holder ended.
        Outcome after;
        Attempt(folder, 60, after);
        std::ofstream(resultPath) << static_cast<int>(whileHeld.last) << ' '
                                  << static_cast<int>(after.last) << ' ' << after.attempts << ' '
                                  << static_cast<int>(whileHeld.causes.count) << ' '
                                  << static_cast<int>(whileHeld.causes.scan) << ' '
                                  << static_cast<int>(after.causes.lease) << ' '
                                  << static_cast<int>(after.causes.count) << ' '
                                  << static_cast<int>(after.causes.scan) << '\n';
        return 0;
    };
    const int status = c.view == View::Hidepid
                           ? test::RunInOwnMountNamespace(body, "hidepid=invisible")
                           : test::RunInOwnNamespaces(body, c.view == View::OwnPidNamespace);
    if (status == 99) {
        GTEST_SKIP() << "io_uring is not allowed here";
    }
    ASSERT_EQ(status, 0) << "90 and up: the case could not be set up; -2: no namespaces";
    std::ifstream result(resultPath);
    int whileHeld = -1;
    int after = -1;
    int attempts = -1;
    std::array<int, 5> causes{};
    result >> whileHeld >> after >> attempts >> causes[0] >> causes[1] >> causes[2] >> causes[3] >>
        causes[4];
    ASSERT_TRUE(result) << "no result";
    EXPECT_EQ(whileHeld, static_cast<int>(c.whileHeld))
        << "while held (None 0: written, Held 2, MaybeHeld 3, Refused 5)";
    EXPECT_EQ(after, static_cast<int>(c.after)) << "after the last close (0: written)";
    if (c.after == OpenFailure::None && c.whileHeld == OpenFailure::Held) {
        // Within a tick of the last close: the first attempt, or the one
        // after it once the close's event is there.
        EXPECT_LE(attempts, 2);
    }
    // Where it waits, each look's cause; the lease is always refused here
    // for another user's file.
    const bool waitsAfter = c.after == OpenFailure::MaybeHeld;
    const int count = waitsAfter ? causes[3] : causes[0];
    const int scan = waitsAfter ? causes[4] : causes[1];
    EXPECT_EQ(count, static_cast<int>(c.count)) << "the count's cause";
    EXPECT_EQ(scan, static_cast<int>(c.scan)) << "the scan's cause";
    if (waitsAfter) {
        EXPECT_EQ(causes[2], static_cast<int>(Blindness::LeaseNotOwner));
    }
}

using enum Recorder;
using enum Birth;
using enum Hold;
using enum View;
using enum Blindness;
constexpr OpenFailure kWritten = OpenFailure::None;
constexpr OpenFailure kHeld = OpenFailure::Held;
constexpr OpenFailure kWaits = OpenFailure::MaybeHeld;
constexpr OpenFailure kNever = OpenFailure::Refused;

// In its own PID namespace Kestavo cannot tell a file free by /proc: where
// the count has nothing, a released file still waits, and says so.
const HolderCase kCases[] = {
    {"AnotherUsersRecorderBornWhileWatched", OtherUser, HoldersWhileWatched, Open, OwnPidNamespace,
     kHeld, kWritten},
    {"AnotherUsersRecorderBornBefore", OtherUser, HoldersBeforeWatch, Open, OwnPidNamespace, kWaits,
     kWaits, CountBeforeWatch, ScanProcessHidden},
    {"NonDumpable", SameUser, RootsBeforeWatch, NonDumpable, OwnPidNamespace, kWaits, kWaits,
     CountBeforeWatch, ScanPidNamespace},
    {"MappedOnly", SameUser, RootsBeforeWatch, MappedOnly, OwnPidNamespace, kHeld, kWaits,
     CountBeforeWatch, ScanPidNamespace},
    {"InFlightBornWhileWatched", OtherUser, HoldersWhileWatched, InFlight, OwnPidNamespace, kHeld,
     kWritten},
    {"RingOnly", SameUser, RootsBeforeWatch, Ring, OwnPidNamespace, kHeld, kWaits, CountBeforeWatch,
     ScanPidNamespace},
    {"ThroughAFileBindMount", SameUser, RootsBeforeWatch, ThroughBindMount, OwnPidNamespace, kHeld,
     kWaits, CountBeforeWatch, ScanPidNamespace},
    {"FollowOnIsAMountPoint", SameUser, RootsBeforeWatch, MountedOver, OwnPidNamespace, kNever,
     kNever},
    {"RenamedIntoTheName", OtherUser, HoldersWhileWatched, RenamedIn, OwnPidNamespace, kWaits,
     kWaits, CountRenamedIn, ScanProcessHidden},
    {"QueueOverflowed", OtherUser, HoldersWhileWatched, QueueOverflow, OwnPidNamespace, kWaits,
     kWaits, CountOverflow, ScanProcessHidden},
    {"ReplacedWhileTheOldOneWasOpen", OtherUser, HoldersWhileWatched, ReplacedByANewOne,
     OwnPidNamespace, kHeld, kWritten},
    {"NoProcOwnFileLease", SameUser, OwnBeforeWatch, Open, NoProc, kHeld, kWritten},
    {"NoProcAnotherUsersBornBefore", OtherUser, HoldersBeforeWatch, Open, NoProc, kWaits, kWaits,
     CountBeforeWatch, ScanNoProc},
    {"NoProcAnotherUsersBornWhileWatched", OtherUser, HoldersWhileWatched, Open, NoProc, kHeld,
     kWritten},
    // The holder is outside the namespace, as the recorder is for a
    // Kestavo in a container: /proc shows nobody, which is no answer.
    {"InAPidNamespaceHolderOutside", SameUser, RootsBeforeWatch, OutsideNamespace, OwnPidNamespace,
     kWaits, kWaits, CountBeforeWatch, ScanPidNamespace},
    // The machine's processes, but /proc lists only Kestavo's user's.
    {"HidepidProcBornBefore", OtherUser, HoldersBeforeWatch, Open, Hidepid, kWaits, kWaits,
     CountBeforeWatch, ScanHiddenProcesses},
    {"OpenedThroughAHardLinkInAnotherFolderSinceRemoved", OtherUser, HoldersWhileWatched,
     ThroughAnotherLink, OwnPidNamespace, kHeld, kWritten},
    {"LinkedInFromAnotherFolder", OtherUser, HoldersWhileWatched, LinkedIn, OwnPidNamespace, kWaits,
     kWaits, CountLinkedIn, ScanProcessHidden},
    {"CreatedUnnamedAndLinkedIn", OtherUser, HoldersWhileWatched, CreatedUnnamed, OwnPidNamespace,
     kWaits, kWaits, CountLinkedIn, ScanProcessHidden},
    {"SeventyOtherFilesWhileHeld", OtherUser, HoldersWhileWatched, OtherFilesAfter, OwnPidNamespace,
     kHeld, kWritten, None, None, 70},
    {"AThousandOtherFilesWhileHeld", OtherUser, HoldersWhileWatched, OtherFilesAfter,
     OwnPidNamespace, kHeld, kWritten, None, None, 1000},
    // Others keep the folder's queue busy all along: the count keeps up.
    {"OthersOpenOtherFilesAllAlong", OtherUser, HoldersWhileWatched, OthersChurn, OwnPidNamespace,
     kHeld, kWritten},
};

INSTANTIATE_TEST_SUITE_P(Holders, UnseenHolderTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.label); });

}  // namespace
}  // namespace kestavo::platform
