/*
 * Starts forked helper processes for tests and turns the way they end into plain results.
 * RunInChild forks, runs a function and hands back its exit status; the two namespace runners
 * build on it and set up mounts before the function runs. FileHolder and Recorder keep a child
 * alive beside the test and talk to it over pipes, while RunUnderFileSizeLimit executes this
 * program afresh under a lowered limit. These waits go through WaitForChild, which kills a child
 * that overstays its time. The functions that drop privileges or limit file size change the
 * calling process itself, so they belong in a child.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/TempFolder.h"

namespace kestavo::test {
namespace {

// Polls rather than blocks, so that the deadline can be kept. The child is asked about before the
// clock is read, so one that has already ended reports its status even with a zero timeout.
int WaitForChild(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (true) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (done < 0) {
            return -1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // SIGKILL cannot be caught or ignored, so the blocking wait that follows ends soon and
            // leaves no zombie.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Close-on-exec acts only at an exec: a merely forked child still holds both ends, so each side
// must close the end it does not use.
void MakePipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
}

// None of these flags creates a file, so the file must exist beforehand.
int OpenFlagsOf(Access access) {
    switch (access) {
        case Access::Read:
            return O_RDONLY;
        case Access::Write:
            return O_WRONLY;
        case Access::ReadWrite:
            return O_RDWR;
        case Access::Append:
            return O_WRONLY | O_APPEND;
    }
    return O_RDONLY;
}

}  // namespace

// Only the low 8 bits of the body's result survive as an exit status: 256 comes back as 0. An
// exception ends the child with 101.
int RunInChild(const std::function<int()>& body, std::chrono::milliseconds timeout) {
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        int result = 100;
        try {
            result = body();
        } catch (...) {
            result = 101;
        }
        // Skips exit handlers and the flushing of stdio buffers copied from the parent, which
        // would otherwise print pending output twice.
        _exit(result);
    }
    return WaitForChild(pid, timeout);
}

// Statuses 254 and 255 are taken: 254 means the setup failed and becomes -2, 255 means the first
// process was killed by a signal and becomes -1. The body should return neither.
int RunInOwnNamespaces(const std::function<int()>& body, bool withProc,
                       std::chrono::milliseconds timeout) {
    const int status = RunInChild(
        [&] {
            // Private propagation keeps the mounts made below from spreading back to the machine's
            // own mount namespace.
            if (unshare(CLONE_NEWNS | CLONE_NEWPID) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                return 254;
            }
            // A new PID namespace takes in only children forked after unshare, so a second fork is
            // needed to get its first process. That process must also mount /proc itself, because
            // a proc mount shows the PID namespace of whoever mounts it.
            const pid_t first = fork();
            if (first == 0) {
                // Killed with its parent, and every process of the namespace with it.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                const int shown =
                    withProc
                        ? mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr)
                        : mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV, "size=4k");
                _exit(shown == 0 ? body() : 254);
            }
            int ended = 0;
            if (first < 0 || waitpid(first, &ended, 0) != first) {
                return 254;
            }
            return WIFEXITED(ended) ? WEXITSTATUS(ended) : 255;
        },
        timeout);
    return status == 254 ? -2 : status == 255 ? -1 : status;
}

int RunInOwnMountNamespace(const std::function<int()>& body, const char* procOptions,
                           std::chrono::milliseconds timeout) {
    const int status = RunInChild(
        [&] {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                return 254;
            }
            if (procOptions != nullptr &&
                mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, procOptions) !=
                    0) {
                return 254;
            }
            return body();
        },
        timeout);
    // Only 254 is translated here: the body runs directly in RunInChild's process, so a death by
    // signal already arrives as -1.
    return status == 254 ? -2 : status;
}

uid_t NobodyUid() {
    const passwd* entry = getpwnam("nobody");
    return entry != nullptr ? entry->pw_uid : 65534;
}

gid_t NobodyGid() {
    const passwd* entry = getpwnam("nobody");
    return entry != nullptr ? entry->pw_gid : 65534;
}

std::string SelfPath() {
    std::vector<char> path(4096);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    // readlink adds no terminating zero, so the string is built from the returned length.
    return length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : std::string();
}

bool LimitFileSize(std::uint64_t bytes) {
    rlimit limit{};
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
    // process. Both the ignored signal and the limit survive execv, which RunUnderFileSizeLimit
    // relies on.
    if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return false;
    }
    // Only the soft limit is lowered; the untouched hard limit is what LiftFileSizeLimit later
    // raises it back to without privileges.
    limit.rlim_cur = std::min<rlim_t>(bytes, limit.rlim_max);
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool LiftFileSizeLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return false;
    }
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool RunUnderFileSizeLimit(const std::string& mode, const std::vector<std::string>& arguments,
                           const std::string& resultPath, std::uint64_t limitBytes) {
    const std::string self = SelfPath();
    std::vector<std::string> words{self, "--child", mode};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // One slot more than the words, left null to end the list: with one argument there are four
    // words and five slots. The pointers lead into `words`, which must stay unchanged until execv.
    std::vector<char*> argv(words.size() + 1, nullptr);
    std::transform(words.begin(), words.end(), argv.begin(),
                   [](std::string& word) { return word.data(); });
    const pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        if (LimitFileSize(limitBytes)) {
            execv(self.c_str(), argv.data());
        }
        _exit(127);
    }
    // The exit status is not used; the result file alone decides, so `resultPath` must not exist
    // before the call.
    WaitForChild(pid, std::chrono::seconds(60));
    struct stat status {};
    return stat(resultPath.c_str(), &status) == 0;
}

std::string ReachableCopy(const std::string& program, const std::string& folder) {
    const std::filesystem::path copy =
        std::filesystem::path(folder) / std::filesystem::path(program).filename();
    std::error_code error;
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing,
                               error);
    // Only `folder` itself is opened up; the folders above it must already let other users
    // through.
    if (error || chmod(copy.c_str(), 0755) != 0 || chmod(folder.c_str(), 0755) != 0) {
        return {};
    }
    return copy;
}

bool DropToNobody() {
    if (geteuid() == NobodyUid()) {
        return true;
    }
    const gid_t gid = NobodyGid();
    // Changing the user makes a process undumpable, which hides its /proc
    // entries from its own user; a process started as that user is not so.
    return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(NobodyUid()) == 0 &&
           geteuid() != 0 && prctl(PR_SET_DUMPABLE, 1) == 0;
}

bool DropToUnusedUser() {
    // Above the range that accounts and containers' mapped ranges use.
    const auto id = static_cast<uid_t>(3'000'000 + getpid());
    return setgroups(0, nullptr) == 0 && setgid(id) == 0 && setuid(id) == 0 && geteuid() == id &&
           prctl(PR_SET_DUMPABLE, 1) == 0;
}

struct FileHolder::Child {
    pid_t pid = -1;
    int control = -1;  // closing it tells the child to close the file and end
};

FileHolder::FileHolder(const std::string& path, Access access)
    : FileHolder(path, OpenFlagsOf(access) | O_NONBLOCK) {}

FileHolder::FileHolder(const std::string& path, int flags, bool asNobody)
    : child_(std::make_unique<Child>()) {
    int ready[2];
    int control[2];
    MakePipe(ready);
    MakePipe(control);
    child_->pid = fork();
    if (child_->pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child_->pid == 0) {
        close(ready[0]);
        close(control[1]);
        if (asNobody && !DropToNobody()) {
            _exit(2);
        }
        const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
        const char answer = fd >= 0 ? 'y' : 'n';
        (void)write(ready[1], &answer, 1);
        char ignored = 0;
        (void)read(control[0], &ignored, 1);  // returns at EOF: Release()
        if (fd >= 0) {
            close(fd);
        }
        _exit(0);
    }
    // Unless the parent drops its own write end, a child that dies before answering would leave
    // the read below waiting forever instead of seeing EOF, which counts as not opened.
    close(ready[1]);
    close(control[0]);
    child_->control = control[1];
    char answer = 'n';
    opened_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
}

FileHolder::~FileHolder() {
    Release();
}

void FileHolder::Release() {
    if (!child_ || child_->pid < 0) {
        return;
    }
    // Closing comes before waiting: the child sits in its read until then and would otherwise be
    // killed after ten seconds.
    close(child_->control);
    WaitForChild(child_->pid, std::chrono::seconds(10));
    child_->pid = -1;
}

struct Recorder::Child {
    pid_t pid = -1;
    int closedSignal = -1;  // readable once the recorder is closing the file
};

Recorder::Recorder(const std::string& path, int chunks, std::size_t chunkSize,
                   std::chrono::milliseconds pause)
    : child_(std::make_unique<Child>()), chunks_(chunks), chunkSize_(chunkSize) {
    int closed[2];
    MakePipe(closed);
    child_->pid = fork();
    if (child_->pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child_->pid == 0) {
        close(closed[0]);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            _exit(2);
        }
        for (int i = 0; i < chunks; ++i) {
            const std::string chunk = PatternBytes(chunkSize, static_cast<unsigned>(i));
            // Chunk i is seeded with i, so with chunks of 1000 bytes the third has seed 2 and
            // starts at offset 2000. A short write ends the recorder with 2.
            if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
                _exit(2);
            }
            std::this_thread::sleep_for(pause);
        }
        const std::string first = PatternBytes(chunkSize, 0);
        std::string seen(chunkSize, '\0');
        const bool untouched =
            pread(fd, seen.data(), seen.size(), 0) == static_cast<ssize_t>(seen.size()) &&
            seen == first;
        // Told before the close, so that whoever sees the file opened
        // afterwards also sees the signal.
        (void)write(closed[1], "c", 1);
        close(fd);
        _exit(untouched ? 0 : 3);
    }
    close(closed[1]);
    child_->closedSignal = closed[0];
}

// Waits before closing the pipe: a recorder writing its signal with no reader left would die of
// SIGPIPE and lose its status.
Recorder::~Recorder() {
    Wait();
    if (child_->closedSignal >= 0) {
        close(child_->closedSignal);
    }
}

bool Recorder::HasClosed() {
    if (!closed_) {
        pollfd poller{child_->closedSignal, POLLIN, 0};
        // The byte is never read, so it stays readable. A recorder that ended without sending it
        // counts too, as poll also reports the hangup.
        closed_ = poll(&poller, 1, 0) == 1;
    }
    return closed_;
}

// Gives the status once; later calls return -1. Besides 0, it is 2 when opening or writing failed,
// 3 when the first chunk had changed, and -1 when the recorder was killed.
int Recorder::Wait() {
    if (child_->pid < 0) {
        return -1;
    }
    const int result = WaitForChild(child_->pid, std::chrono::seconds(30));
    child_->pid = -1;
    closed_ = true;
    return result;
}

}  // namespace kestavo::test
