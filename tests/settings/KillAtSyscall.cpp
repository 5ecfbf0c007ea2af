/*
 * Runs a body in a forked child under ptrace and kills it on entry to one of the given system
 * calls, before the kernel carries the call out. The child first stops itself so that the tracer
 * can set its options; from then on the tracer resumes it from stop to stop, passing on its
 * signals. The result is true for a kill at such a call, and false when the child ended first or
 * tracing failed.
 */
#include "tests/settings/KillAtSyscall.h"

#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestavo::test {
namespace {

constexpr int kSystemCallStop = SIGTRAP | 0x80;  // with PTRACE_O_TRACESYSGOOD

// Whether the child's descriptor is a pipe. UndefinedBehaviorSanitizer
// probes whether memory is readable by writing it into a pipe of its own;
// such a write is no step of the code under test.
bool IsPipe(pid_t child, std::uint64_t fd) {
    const std::string link = "/proc/" + std::to_string(child) + "/fd/" + std::to_string(fd);
    std::array<char, 64> target{};
    const ssize_t length = readlink(link.c_str(), target.data(), target.size() - 1);
    return length > 0 &&
           std::string_view(target.data(), static_cast<std::size_t>(length)).starts_with("pipe:");
}

bool IsEntryToOneOf(pid_t child, const std::vector<long>& calls) {
    __ptrace_syscall_info info{};
    // A call stops the child twice, on entry and on exit. At the exit its effect is already there,
    // so that stop does not count.
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY) {
        return false;
    }
    const auto call = static_cast<long>(info.entry.nr);
    if (std::find(calls.begin(), calls.end(), call) == calls.end()) {
        return false;
    }
    return call != SYS_write || !IsPipe(child, info.entry.args[0]);
}

// Reaps the child as well, so that it has stopped touching files and leaves no zombie when this
// returns.
void Kill(pid_t child) {
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}

}  // namespace

bool KillAtSystemCall(const std::function<void()>& body, const std::vector<long>& calls) {
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            _exit(2);
        }
        // Lets the tracer set its options before the body runs.
        if (raise(SIGSTOP) != 0) {
            _exit(2);
        }
        body();
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status) ||
        ptrace(PTRACE_SETOPTIONS, child, nullptr,
               static_cast<std::intptr_t>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) != 0) {
        Kill(child);
        return false;
    }
    int pendingSignal = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, child, nullptr, static_cast<std::intptr_t>(pendingSignal)) !=
            0) {
            Kill(child);
            return false;
        }
        pendingSignal = 0;
        if (waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status)) {
            return false;
        }
        // Another stop means a signal for the child, which is held back until the next
        // PTRACE_SYSCALL hands it over; 0 hands over nothing.
        if (WSTOPSIG(status) != kSystemCallStop) {
            pendingSignal = WSTOPSIG(status);
        } else if (IsEntryToOneOf(child, calls)) {
            Kill(child);
            return true;
        }
    }
}

}  // namespace kestavo::test
