#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/SettingsKey.h"
#include "settings/WindowPositionStore.h"
#include "tests/settings/KillAtSyscall.h"
#include "tests/settings/SettingsHome.h"

namespace kestavo::test {
namespace {

namespace fs = std::filesystem;
using Moves = std::vector<ScreenPoint>;

// A writer that dies at one step of replacing the file: the file is still
// the old one, whole; what the dead writer left beside it is ignored.
struct CrashCase {
    // cppcheck-suppress unusedStructMember ; read by ByCaseName
    const char* name;
    std::vector<long> calls;
    std::string before;
    Moves restoredAfterwards;
    std::string afterNextRun;
};

#ifdef SYS_rename
#define KESTAVO_RENAME_CALLS SYS_rename, SYS_renameat, SYS_renameat2
#else
#define KESTAVO_RENAME_CALLS SYS_renameat, SYS_renameat2
#endif

const std::string kStored = "# mine\nxpos=dword:-900\nypos=dword:80\n";

class InterruptedWriteTest : public SettingsHomeTest,
                             public ::testing::WithParamInterface<CrashCase> {};

TEST_P(InterruptedWriteTest, NeverLeavesABrokenFile) {
    const CrashCase& crash = GetParam();
    WriteSettings(crash.before);

    const bool killed = KillAtSystemCall(
        [] {
            platform::SettingsKey key;
            key.CreateOrOpen(kSettingsKeyPath);
            key.SetDword("xpos", 123456);
        },
        crash.calls);

    ASSERT_TRUE(killed) << "the writer never reached that step";
    EXPECT_EQ(ReadSettings(), crash.before);
    std::vector<std::string> leftovers;
    for (const fs::directory_entry& entry : fs::directory_iterator(SettingsFolder())) {
        if (entry.path().filename() != "Settings.conf") {
            leftovers.push_back(entry.path().filename().string());
        }
    }
    ASSERT_EQ(leftovers.size(), 1U) << "the crash should leave the dead writer's file";

    EXPECT_EQ(RunOnce({120, 60}, ScreenPoint{7, 8}), crash.restoredAfterwards);
    EXPECT_EQ(ReadSettings(), crash.afterNextRun);
}

INSTANTIATE_TEST_SUITE_P(Steps, InterruptedWriteTest,
                         ::testing::Values(CrashCase{"WhileWritingTheTemporaryFile",
                                                     {SYS_write},
                                                     kStored,
                                                     Moves{{-900, 80}},
                                                     "# mine\nxpos=dword:7\nypos=dword:8\n"},
                                           CrashCase{"BeforeSyncingIt",
                                                     {SYS_fsync, SYS_fdatasync},
                                                     kStored,
                                                     Moves{{-900, 80}},
                                                     "# mine\nxpos=dword:7\nypos=dword:8\n"},
                                           CrashCase{"BeforeTheRename",
                                                     {KESTAVO_RENAME_CALLS},
                                                     kStored,
                                                     Moves{{-900, 80}},
                                                     "# mine\nxpos=dword:7\nypos=dword:8\n"},
                                           CrashCase{"BeforeTheRenameOfTheFirstWrite",
                                                     {KESTAVO_RENAME_CALLS},
                                                     "",
                                                     Moves{},
                                                     "xpos=dword:7\nypos=dword:8\n"}),
                         ByCaseName());

}  // namespace
}  // namespace kestavo::test
