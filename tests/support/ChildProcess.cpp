#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/TempFolder.h"

namespace kestavo::test {
namespace {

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
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void MakePipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
}

}  // namespace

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
        _exit(result);
    }
    return WaitForChild(pid, timeout);
}

uid_t NobodyUid() {
    const passwd* entry = getpwnam("nobody");
    return entry != nullptr ? entry->pw_uid : 65534;
}

gid_t NobodyGid() {
    const passwd* entry = getpwnam("nobody");
    return entry != nullptr ? entry->pw_gid : 65534;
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

FileHolder::FileHolder(const std::string& path, int flags, bool asNobody) {
    int ready[2];
    int control[2];
    MakePipe(ready);
    MakePipe(control);
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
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
    close(ready[1]);
    close(control[0]);
    control_ = control[1];
    char answer = 'n';
    opened_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
}

FileHolder::~FileHolder() {
    Release();
}

void FileHolder::Release() {
    if (pid_ < 0) {
        return;
    }
    close(control_);
    WaitForChild(pid_, std::chrono::seconds(10));
    pid_ = -1;
}

Recorder::Recorder(const std::string& path, int chunks, std::size_t chunkSize,
                   std::chrono::milliseconds pause)
    : chunks_(chunks), chunkSize_(chunkSize) {
    int closed[2];
    MakePipe(closed);
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        close(closed[0]);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            _exit(2);
        }
        for (int i = 0; i < chunks; ++i) {
            const std::string chunk = PatternBytes(chunkSize, static_cast<unsigned>(i));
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
        close(fd);
        (void)write(closed[1], "c", 1);
        _exit(untouched ? 0 : 3);
    }
    close(closed[1]);
    closedSignal_ = closed[0];
}

Recorder::~Recorder() {
    Wait();
    if (closedSignal_ >= 0) {
        close(closedSignal_);
    }
}

bool Recorder::HasClosed() {
    if (!closed_) {
        pollfd poller{closedSignal_, POLLIN, 0};
        closed_ = poll(&poller, 1, 0) == 1;
    }
    return closed_;
}

int Recorder::Wait() {
    if (pid_ < 0) {
        return -1;
    }
    const int result = WaitForChild(pid_, std::chrono::seconds(30));
    pid_ = -1;
    closed_ = true;
    return result;
}

std::string Recorder::Content() const {
    std::string content;
    for (int i = 0; i < chunks_; ++i) {
        content += PatternBytes(chunkSize_, static_cast<unsigned>(i));
    }
    return content;
}

}  // namespace kestavo::test
