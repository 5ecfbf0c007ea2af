#include "tests/watch/WatchRun.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/support/ChildProcess.h"

namespace kestavo::test {

struct WatchRun::Process {
    // The destructor signals positive numbers only: kill with -1 would reach every process the
    // user may signal.
    pid_t pid = -1;
};

namespace {

// In the forked child, before exec: only calls that are safe there.
[[noreturn]] void StartInChild(const std::vector<char*>& argv, const std::string& folder,
                               const std::string& outPath, const std::string& errPath,
                               const WatchOptions& options) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nothing = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || nothing < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        dup2(nothing, 0) < 0 || chdir(folder.c_str()) != 0) {
        _exit(126);
    }
    // The test program's own dispositions are not the program's.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        (void)std::signal(signal, SIG_DFL);
    }
    if (options.fileSizeLimit > 0) {
        // Ignored dispositions survive exec: a short write, not a kill.
        (void)std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = options.fileSizeLimit;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(125);
        }
    }
    if (options.ownNamespaces) {
        if (unshare(CLONE_NEWNS | CLONE_NEWPID) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            _exit(123);
        }
        const pid_t program = fork();
        if (program < 0) {
            _exit(123);
        }
        if (program > 0) {
            int status = 0;
            _exit(waitpid(program, &status, 0) == program && WIFEXITED(status) ? WEXITSTATUS(status)
                                                                               : 123);
        }
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
            _exit(123);
        }
    }
    if (options.asNobody && !DropToNobody()) {
        _exit(124);
    }
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace

WatchRun::WatchRun(const std::vector<std::string>& arguments, const std::string& folder,
                   const WatchOptions& options)
    : process_(std::make_unique<Process>()) {
    // Another user may not reach the build (a clone in /root): that user
    // runs a copy in the capture folder, which is opened to everyone.
    std::vector<std::string> words{options.asNobody ? ReachableCopy(WatchProgram(), capture_.Path())
                                                    : WatchProgram()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    std::transform(words.begin(), words.end(), std::back_inserter(argv),
                   [](std::string& word) { return word.data(); });
    argv.push_back(nullptr);
    const std::string outPath = capture_.PathOf("out");
    const std::string errPath = capture_.PathOf("err");
    process_->pid = fork();
    if (process_->pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (process_->pid == 0) {
        StartInChild(argv, folder, outPath, errPath, options);
    }
}

WatchRun::~WatchRun() {
    if (!status_ && process_->pid > 0) {
        kill(process_->pid, SIGKILL);
        waitpid(process_->pid, nullptr, 0);
    }
}

std::optional<int> WatchRun::WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Looks at the child before the clock, so even a zero timeout notices one that has already
    // ended. A normal exit gives its code, a death by signal gives -1, and a timeout gives an
    // empty result, after which the call may be repeated.
    while (!status_) {
        int status = 0;
        const pid_t ended = waitpid(process_->pid, &status, WNOHANG);
        if (ended == process_->pid) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (ended < 0 || std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

bool WatchRun::RequestEnd(EndRequest request) {
    if (status_) {
        return false;
    }
    int signal = SIGTERM;
    switch (request) {
        case EndRequest::Terminate:
            signal = SIGTERM;
            break;
        case EndRequest::Interrupt:
            signal = SIGINT;
            break;
        case EndRequest::HangUp:
            signal = SIGHUP;
            break;
    }
    // True means the signal was sent, not that the program has ended; WaitForExit tells that.
    return kill(process_->pid, signal) == 0;
}

std::string WatchProgram() {
    return KESTAVO_WATCH;
}

}  // namespace kestavo::test
