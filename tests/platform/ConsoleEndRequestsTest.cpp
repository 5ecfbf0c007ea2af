// Windows: the end requests of a console program. Each case runs in a child
// with a console of its own, as a console window gives a program; the test
// joins that console for a moment and sends Ctrl+C there, as a user's key
// press would. Without the handler the system ends the child at once, with
// STATUS_CONTROL_C_EXIT on Windows but with status 0 under Wine, so the
// child also says when it got through all its steps.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/EndRequests.h"
#include "tests/support/CaseLabel.h"
#include "tests/support/ChildProcess.h"

namespace kestavo::platform {
namespace {

using std::chrono::milliseconds;

constexpr DWORD kChildTimeoutMs = 60000;

void Tell(char c) {
    DWORD count = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &c, 1, &count, nullptr);
}

// Argument: how many requests the parent sends. Status 0 when each step
// behaved; another number names the step that did not.
int EndRequestsMode(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) {
        return 2;
    }
    PrepareProcess();
    PrepareProcess();  // a second call changes nothing
    const NativeWaitable waitable = EndRequestWaitable();
    if (!waitable.IsValid()) {
        return 3;
    }
    if (TakeEndRequest() || WaitForEndRequest(milliseconds(50))) {
        return 4;  // nothing is pending before a request
    }
    Tell('R');
    if (!WaitForEndRequest(milliseconds(30000))) {
        return 5;
    }
    // Let every request the parent sends arrive before they are taken.
    Sleep(300);
    // Waiting does not take the request; the waitable shows it too.
    if (!WaitForEndRequest(milliseconds(0)) ||
        WaitForSingleObject(waitable.handle, 0) != WAIT_OBJECT_0) {
        return 6;
    }
    if (!TakeEndRequest()) {
        return 7;
    }
    // Taken, however many came: nothing pending any more.
    if (TakeEndRequest() || WaitForEndRequest(milliseconds(20)) ||
        WaitForSingleObject(waitable.handle, 0) != WAIT_TIMEOUT) {
        return 8;
    }
    Tell('D');
    return 0;
}

const test::ChildModeRegistration endRequests("end-requests", EndRequestsMode);

struct RequestCase {
    const char* label;
    int requests;
};

const RequestCase kRequestCases[] = {{"OneCtrlC", 1}, {"TwoCtrlCAsOne", 2}};

class ConsoleEndRequestsTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ConsoleEndRequestsTest, CtrlCIsNotedAndNeverEndsTheProcess) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE answers = nullptr;
    HANDLE childOutput = nullptr;
    ASSERT_NE(CreatePipe(&answers, &childOutput, &inheritable, 0), 0);
    SetHandleInformation(answers, HANDLE_FLAG_INHERIT, 0);
    std::string command =
        "\"" + test::SelfPath() + "\" --child end-requests " + std::to_string(GetParam().requests);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP, nullptr,
                                        nullptr, &startup, &child);
    CloseHandle(childOutput);
    ASSERT_NE(started, 0);
    CloseHandle(child.hThread);

    char ready = 0;
    DWORD count = 0;
    ASSERT_NE(ReadFile(answers, &ready, 1, &count, nullptr), 0);
    ASSERT_EQ(ready, 'R');
    FreeConsole();
    ASSERT_NE(AttachConsole(child.dwProcessId), 0);
    SetConsoleCtrlHandler(nullptr, TRUE);  // the event is not this test's
    for (int i = 0; i < GetParam().requests; ++i) {
        EXPECT_NE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, child.dwProcessId), 0);
    }
    FreeConsole();

    char done = 0;
    const bool told = ReadFile(answers, &done, 1, &count, nullptr) != 0 && count == 1;
    ASSERT_EQ(WaitForSingleObject(child.hProcess, kChildTimeoutMs), WAIT_OBJECT_0);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hProcess);
    CloseHandle(answers);
    EXPECT_EQ(status, 0U) << "0xC000013A: Ctrl+C ended the process";
    EXPECT_TRUE(told && done == 'D') << "the child ended before its last step";
}

INSTANTIATE_TEST_SUITE_P(Requests, ConsoleEndRequestsTest, ::testing::ValuesIn(kRequestCases),
                         test::CaseLabel<RequestCase>);

}  // namespace
}  // namespace kestavo::platform
