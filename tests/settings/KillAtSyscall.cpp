#include "tests/settings/KillAtSyscall.h"

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <stdexcept>

namespace kestavo::test {
namespace {

constexpr int kSystemCallStop = SIGTRAP | 0x80;  // with PTRACE_O_TRACESYSGOOD

bool IsEntryToOneOf(pid_t child, const std::vector<long>& calls) {
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY) {
        return false;
    }
    return std::find(calls.begin(), calls.end(), static_cast<long>(info.entry.nr)) != calls.end();
}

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
        if (WSTOPSIG(status) != kSystemCallStop) {
            pendingSignal = WSTOPSIG(status);
        } else if (IsEntryToOneOf(child, calls)) {
            Kill(child);
            return true;
        }
    }
}

}  // namespace kestavo::test
