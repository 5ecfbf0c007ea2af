#include "platform/linux/OpenDescriptorScan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/io_uring.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace kestavo::platform {
namespace {

using test::TempFolder;

// A descriptor of our own, as the exclusive open has when it asks.
class OwnDescriptor {
  public:
    explicit OwnDescriptor(const std::string& path)
        : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OwnDescriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    OwnDescriptor(const OwnDescriptor&) = delete;
    OwnDescriptor& operator=(const OwnDescriptor&) = delete;
    [[nodiscard]] int Get() const { return fd_; }

  private:
    int fd_;
};

// A child process that runs `hold` (which opens the file its own way), says
// so through a pipe and stays until destroyed; with `endMainThread` only the
// threads that `hold` started stay.
class HoldingProcess {
  public:
    HoldingProcess(const std::function<bool()>& hold, bool asNobody, bool endMainThread) {
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            const char answer = (!asNobody || test::DropToNobody()) && hold() ? 'y' : 'n';
            [[maybe_unused]] const ssize_t written = write(ready[1], &answer, 1);
            if (endMainThread) {
                // This thread alone, and without unwinding into the test's
                // frames, which this forked copy shares.
                syscall(SYS_exit, 0);
            }
            pause();
            _exit(0);
        }
        close(ready[1]);
        char answer = 'n';
        held_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    ~HoldingProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;
    [[nodiscard]] bool Held() const { return held_; }

  private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// Starts a thread that runs `open` and then stays; true once it opened.
bool OpenInAThreadThatStays(const std::function<bool()>& open) {
    static std::atomic<int> opened{0};
    std::thread([open] {
        opened = open() ? 1 : -1;
        for (;;) {
            pause();
        }
    }).detach();
    while (opened == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return opened == 1;
}

// What the scan sees among the processes /proc lists.
HoldAnswer Scan(int own) {
    ScanMemo memo;
    return LookAtListedProcesses(own, memo);
}

// The whole answer, which also asks whether those are all the machine's.
HoldAnswer FullScan(int own) {
    ScanMemo memo;
    return LookForOtherOpeners(own, memo);
}

Holding Openers(int own) {
    return Scan(own).holding;
}

// A scan that is to find nobody runs where every process can be looked at:
// namespaces of its own (the machine may have processes that hide even
// from root, such as a container's first process).
TEST(OpenDescriptorScanTest, SeesOtherProcessesAndSkipsOnlyTheGivenDescriptor) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for namespaces of its own";
    }
    const TempFolder folder;
    folder.Write("f", "x");
    const std::string path = folder.PathOf("f");
    const int status = test::RunInOwnNamespaces([&] {
        const OwnDescriptor own(path);
        if (own.Get() < 0 || Openers(own.Get()) != Holding::Free) {
            return 1;
        }
        {
            const test::FileHolder holder(path, O_WRONLY);
            if (!holder.Opened() || Openers(own.Get()) != Holding::Held) {
                return 2;
            }
        }
        if (Openers(own.Get()) != Holding::Free) {
            return 3;
        }
        const OwnDescriptor second(path);
        return Openers(own.Get()) == Holding::Held ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
}

// An ordinary user cannot look at root's processes (the test's own, at
// least): what is hidden is never taken for free, with or without a holder
// it could see.
TEST(OpenDescriptorScanTest, WhatAnOrdinaryUserCannotSeeIsNotFree) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to nobody";
    }
    const TempFolder folder;
    chmod(folder.Path().c_str(), 0777);
    folder.Write("f", "x", 0666);
    const std::string path = folder.PathOf("f");
    const int status = test::RunInChild([&] {
        if (!test::DropToNobody()) {
            return 10;
        }
        const OwnDescriptor own(path);
        const HoldAnswer alone = FullScan(own.Get());
        if (alone != HoldAnswer::Maybe(Blindness::ScanProcessHidden)) {
            return 1;
        }
        const test::FileHolder holder(path, O_RDONLY, true);
        return holder.Opened() && Openers(own.Get()) != Holding::Free ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

// Without /proc nothing can be looked at: never "nobody".
TEST(OpenDescriptorScanTest, WithoutProcNothingIsFree) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for namespaces of its own";
    }
    const TempFolder folder;
    folder.Write("f", "x");
    const std::string path = folder.PathOf("f");
    const int status = test::RunInOwnNamespaces(
        [&] {
            const OwnDescriptor own(path);
            return FullScan(own.Get()) == HoldAnswer::Maybe(Blindness::ScanNoProc) ? 0 : 1;
        },
        false);
    EXPECT_EQ(status, 0);
}

// Where /proc lists only some of the machine's processes, finding no holder
// among them is no answer: in a PID namespace of its own (a container's),
// and with /proc mounted with hidepid, which leaves other users' processes
// out of the list (an ordinary user, the machine's PID namespace). With
// hidepid=0 the same user meets root's processes, and is told that.
TEST(OpenDescriptorScanTest, AProcThatListsOnlySomeProcessesIsNoAnswer) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for namespaces of its own";
    }
    const TempFolder folder;
    chmod(folder.Path().c_str(), 0777);
    folder.Write("f", "x", 0666);
    const std::string path = folder.PathOf("f");
    // Not nobody: other tests' children run as nobody, and hidepid shows a
    // user its own processes, which may be ones it cannot read.
    const auto scanAsOtherUser = [&]() -> int {
        if (!test::DropToUnusedUser()) {
            return 90;
        }
        const OwnDescriptor own(path);
        return static_cast<int>(FullScan(own.Get()).why);
    };
    EXPECT_EQ(test::RunInOwnNamespaces([&] {
                  const OwnDescriptor own(path);
                  return Scan(own.Get()) == HoldAnswer::Free()
                             ? static_cast<int>(FullScan(own.Get()).why)
                             : -3;
              }),
              static_cast<int>(Blindness::ScanPidNamespace));
    EXPECT_EQ(test::RunInOwnMountNamespace(scanAsOtherUser, "hidepid=invisible"),
              static_cast<int>(Blindness::ScanHiddenProcesses));
    EXPECT_EQ(test::RunInOwnMountNamespace(scanAsOtherUser, "hidepid=2"),
              static_cast<int>(Blindness::ScanHiddenProcesses));
    EXPECT_EQ(test::RunInOwnMountNamespace(scanAsOtherUser, "hidepid=0"),
              static_cast<int>(Blindness::ScanProcessHidden));
}

bool RingsAreAllowed() {
    io_uring_params params{};
    const long ring = syscall(SYS_io_uring_setup, 1, &params);
    if (ring < 0) {
        return false;
    }
    close(static_cast<int>(ring));
    return true;
}

// Holders the scan must not miss, each in a process of its own, seen by
// root and by an ordinary user whose processes they are. `prepare` runs as
// root in the namespaces before anything else (mounts).
struct HolderKind {
    const char* what;
    std::function<bool(const std::string& path)> hold;
    bool endMainThread = false;
    std::function<bool(const std::string& path)> prepare = nullptr;
    bool hiddenFromItsUser = false;  // its own user cannot look, root can
    bool (*available)() = nullptr;
};

void PrintTo(const HolderKind& holding, std::ostream* out) {
    *out << holding.what;
}

std::string NameOfHolding(const ::testing::TestParamInfo<HolderKind>& param) {
    const std::array<const char*, 8> names = {
        "ThreadWithOwnTable", "ThreadAfterMainEnded", "SecondName",        "RemovedName",
        "MappedOnly",         "RegisteredWithARing",  "ThroughABindMount", "NonDumpable"};
    return names.at(param.index);
}

class HolderKindTest : public ::testing::TestWithParam<HolderKind> {};

TEST_P(HolderKindTest, IsSeen) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for namespaces of its own";
    }
    if (GetParam().available != nullptr && !GetParam().available()) {
        GTEST_SKIP() << "this kernel does not allow it here";
    }
    const TempFolder folder;
    chmod(folder.Path().c_str(), 0777);
    folder.Write("Film#1.mpg", "x", 0666);
    const std::string path = folder.PathOf("Film#1.mpg");
    for (const bool asNobody : {false, true}) {
        SCOPED_TRACE(asNobody ? "as nobody" : "as root");
        const bool hidden = asNobody && GetParam().hiddenFromItsUser;
        const int status = test::RunInOwnNamespaces([&] {
            if (GetParam().prepare && !GetParam().prepare(path)) {
                return 20;
            }
            // Every process of the namespaces is the scanning user's.
            if (asNobody && !test::DropToNobody()) {
                return 21;
            }
            const auto scan = [&] {
                const OwnDescriptor own(path);
                return own.Get() < 0 ? HoldAnswer::Maybe(Blindness::ScanOwnDescriptor)
                                     : Scan(own.Get());
            };
            {
                const HoldingProcess holder([&] { return GetParam().hold(path); }, false,
                                            GetParam().endMainThread);
                if (!holder.Held()) {
                    return 22;
                }
                const Holding held = scan().holding;
                if (held != (hidden ? Holding::MaybeHeld : Holding::Held)) {
                    return 30 + static_cast<int>(held);
                }
            }
            const Holding released = scan().holding;
            return released == Holding::Free ? 0 : 40 + static_cast<int>(released);
        });
        // 3x: wrong while held, 4x: wrong once released (x: Free 0, Held 1, MaybeHeld 2).
        EXPECT_EQ(status, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Holders, HolderKindTest,
    ::testing::Values(
        // The descriptor lives only in a thread's own table: the main
        // thread's /proc/PID/fd does not show it.
        HolderKind{"in a thread with a table of its own",
                   [](const std::string& path) {
                       return OpenInAThreadThatStays([path] {
                           return unshare(CLONE_FILES) == 0 && open(path.c_str(), O_WRONLY) >= 0;
                       });
                   }},
        // The process's main thread has ended: its /proc/PID/fd is gone (and
        // root's), the other thread's table is not.
        HolderKind{"in a thread after the main thread ended",
                   [](const std::string& path) {
                       return OpenInAThreadThatStays(
                           [path] { return open(path.c_str(), O_WRONLY) >= 0; });
                   },
                   true},
        // Opened under a second name that stays: its link shows that name.
        HolderKind{"under a second name",
                   [](const std::string& path) {
                       const std::string other = path + ".link";
                       unlink(other.c_str());
                       return link(path.c_str(), other.c_str()) == 0 &&
                              open(other.c_str(), O_WRONLY) >= 0;
                   }},
        // Opened under another name that was then removed: the holder's link
        // shows the old name, marked deleted.
        HolderKind{"under a name since removed",
                   [](const std::string& path) {
                       const std::string other = path + ".tmp";
                       return link(path.c_str(), other.c_str()) == 0 &&
                              open(other.c_str(), O_WRONLY) >= 0 && unlink(other.c_str()) == 0;
                   }},
        // A shared writable mapping whose descriptor is closed: no table
        // shows the file, the mappings do.
        HolderKind{"through a shared mapping alone",
                   [](const std::string& path) {
                       const int fd = open(path.c_str(), O_RDWR);
                       void* mapped =
                           fd >= 0 ? mmap(nullptr, 1, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                   : MAP_FAILED;
                       return fd >= 0 && close(fd) == 0 && mapped != MAP_FAILED;
                   }},
        // A file registered with an io_uring ring, its descriptor closed: the
        // ring's fdinfo lists it.
        HolderKind{"registered with an io_uring ring alone",
                   [](const std::string& path) {
                       io_uring_params params{};
                       const long ring = syscall(SYS_io_uring_setup, 1, &params);
                       int fd = open(path.c_str(), O_RDWR);
                       return ring >= 0 && fd >= 0 &&
                              syscall(SYS_io_uring_register, static_cast<int>(ring),
                                      IORING_REGISTER_FILES, &fd, 1) == 0 &&
                              close(fd) == 0;
                   },
                   false, nullptr, false, RingsAreAllowed},
        // The file bind-mounted over another name, and opened there: the
        // holder's link shows only that name.
        HolderKind{
            "through a bind mount of the file under another name",
            [](const std::string& path) { return open((path + ".view").c_str(), O_WRONLY) >= 0; },
            false,
            [](const std::string& path) {
                const std::string view = path + ".view";
                const int made = open(view.c_str(), O_WRONLY | O_CREAT, 0666);
                return made >= 0 && close(made) == 0 &&
                       mount(path.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) == 0;
            }},
        // A process of the same user that made itself non-dumpable: its
        // tables are root's to read; its own user cannot tell.
        HolderKind{"by a process that is not dumpable",
                   [](const std::string& path) {
                       return prctl(PR_SET_DUMPABLE, 0) == 0 && open(path.c_str(), O_WRONLY) >= 0;
                   },
                   false, nullptr, true}),
    NameOfHolding);

bool Mounted(const std::string& at) {
    struct stat inside {};
    struct stat parent {};
    return stat(at.c_str(), &inside) == 0 && stat((at + "/..").c_str(), &parent) == 0 &&
           inside.st_dev != parent.st_dev;
}

// A process of the user holds a file on a FUSE mount whose daemon is
// stopped: anything that enters that filesystem waits until the daemon runs
// again. The scan must not. Runs in a mount namespace of its own, so no
// other program on the machine meets the stopped mount.
TEST(OpenDescriptorScanTest, AStoppedFuseDaemonDoesNotStallTheScan) {
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        GTEST_SKIP() << "needs /dev/fuse";
    }
    if (access("/usr/bin/bindfs", X_OK) != 0) {
        GTEST_SKIP() << "needs bindfs (package bindfs)";
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for a private mount namespace";
    }
    const TempFolder folder;
    ASSERT_EQ(mkdir(folder.PathOf("source").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.PathOf("view").c_str(), 0755), 0);
    folder.Write("source/held", "x");
    folder.Write("mine", "y");
    const std::string view = folder.PathOf("view");
    const std::string mine = folder.PathOf("mine");

    const int status = test::RunInChild([&] {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return 10;
        }
        const pid_t daemon = fork();
        if (daemon == 0) {
            execlp("bindfs", "bindfs", "-f", "-o", "attr_timeout=0",
                   folder.PathOf("source").c_str(), view.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500 && !Mounted(view); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        int result = 11;
        if (Mounted(view)) {
            const HoldingProcess holder(
                [&] { return open((view + "/held").c_str(), O_RDONLY) >= 0; }, false, false);
            kill(daemon, SIGSTOP);
            // A stat of the holder's descriptor would wait here for good: with no
            // attribute cache every stat asks the stopped daemon.
            result = holder.Held() ? test::RunInChild(
                                         [&] {
                                             const OwnDescriptor own(mine);
                                             return Openers(own.Get()) == Holding::Held ? 1 : 0;
                                         },
                                         std::chrono::seconds(10))
                                   : 12;
            kill(daemon, SIGCONT);
        }
        umount2(view.c_str(), MNT_DETACH);
        kill(daemon, SIGTERM);
        waitpid(daemon, nullptr, 0);
        return result;
    });
    EXPECT_EQ(status, 0) << "-1: the scan stalled on the stopped mount";
}

}  // namespace
}  // namespace kestavo::platform
