#include "platform/EndRequests.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "tests/support/CaseLabel.h"
#include "tests/support/ChildProcess.h"

// The process's end requests and the signals that file work raises. Each
// case runs in a forked child, as the set-up changes the whole process.

namespace kestavo::platform {
namespace {

using std::chrono::milliseconds;

bool WaitableReady() {
    pollfd watched{EndRequestWaitable().fd, POLLIN, 0};
    return poll(&watched, 1, 0) == 1;
}

struct SignalCase {
    const char* label;
    int signal;
    bool endRequest;  // noted as a request; otherwise ignored
};

const SignalCase kSignals[] = {
    {"Terminate", SIGTERM, true},   {"HangUp", SIGHUP, true},     {"Interrupt", SIGINT, true},
    {"BrokenPipe", SIGPIPE, false}, {"LeaseBreak", SIGIO, false},
};

class SignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalTest, IsNotedOrIgnoredNeverEndsTheProcess) {
    const SignalCase& c = GetParam();
    const int status = test::RunInChild([&] {
        PrepareProcess();
        PrepareProcess();  // a second call changes nothing
        if (!EndRequestWaitable().IsValid()) {
            return 2;
        }
        if (TakeEndRequest() || WaitableReady()) {
            return 3;  // nothing is pending before the signal
        }
        (void)raise(c.signal);
        if (WaitableReady() != c.endRequest) {
            return 4;
        }
        // Waiting does not take the request.
        if (WaitForEndRequest(milliseconds(0)) != c.endRequest ||
            WaitForEndRequest(milliseconds(1)) != c.endRequest) {
            return 5;
        }
        if (TakeEndRequest() != c.endRequest) {
            return 6;
        }
        // Taken: nothing pending any more.
        if (TakeEndRequest() || WaitableReady() || WaitForEndRequest(milliseconds(20))) {
            return 7;
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << "-1: the signal ended the process";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::ValuesIn(kSignals),
                         test::CaseLabel<SignalCase>);

TEST(EndRequestsTest, SeveralRequestsAreTakenAsOne) {
    const int status = test::RunInChild([] {
        PrepareProcess();
        for (int i = 0; i < 1000; ++i) {  // more than the pipe holds
            (void)raise(i % 2 == 0 ? SIGTERM : SIGINT);
        }
        const bool first = TakeEndRequest();
        const bool again = TakeEndRequest();
        return first && !again ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(EndRequestsTest, AWriteToAPipeWithoutReaderFailsInstead) {
    const int status = test::RunInChild([] {
        PrepareProcess();
        int ends[2];
        if (pipe(ends) != 0) {
            return 2;
        }
        close(ends[0]);
        const char byte = 0;
        const ssize_t written = write(ends[1], &byte, 1);
        return written < 0 && errno == EPIPE ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

// The headless front-end's loop between ticks: a request that comes during
// the wait ends it; other signals that interrupt the wait do not count.
TEST(EndRequestsTest, AWaitEndsWithARequestFromAnotherThread) {
    const int status = test::RunInChild([] {
        PrepareProcess();
        struct sigaction other {};
        other.sa_handler = [](int) {};
        sigemptyset(&other.sa_mask);
        sigaction(SIGUSR1, &other, nullptr);
        const pid_t self = getpid();
        const pthread_t waiter = pthread_self();
        std::thread sender([waiter] {
            std::this_thread::sleep_for(milliseconds(50));
            pthread_kill(waiter, SIGUSR1);  // to the waiting thread itself
        });
        const bool byOtherSignal = WaitForEndRequest(milliseconds(300));
        sender.join();
        if (byOtherSignal) {
            return 2;
        }
        std::thread requester([self] {
            std::this_thread::sleep_for(milliseconds(50));
            kill(self, SIGTERM);
        });
        const bool requested = WaitForEndRequest(std::chrono::seconds(20));
        requester.join();
        return requested && TakeEndRequest() ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestavo::platform
