/*
 * Checks that a settings save cut short by SIGKILL leaves a whole file, in two ways. The
 * parameterised test runs a save in a child that dies on entering a chosen system call, then
 * inspects the folder and lets a further run restore and save again. The random test kills a child
 * that saves in a loop, and carries the pair found after one round into the next as the old value.
 * Both need the child to be gone before the file is read.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "settings/WindowPositionStore.h"
#include "tests/settings/KillAtSyscall.h"
#include "tests/settings/RecordingPlacement.h"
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
    // Alternatives, not a sequence: the writer dies on entering whichever of these it reaches
    // first.
    std::vector<long> calls;
    std::string before;
    // The moves the next run must make while restoring: for kStored a single one, to (-900, 80).
    Moves restoredAfterwards;
    std::string afterNextRun;
};

#ifdef SYS_rename
#define KESTAVO_RENAME_CALLS SYS_rename, SYS_renameat, SYS_renameat2
#else
// SYS_rename is undefined on architectures whose kernel lacks the plain call, so naming it there
// would not compile.
#define KESTAVO_RENAME_CALLS SYS_renameat, SYS_renameat2
#endif

const std::string kStored = "# mine\nxpos=dword:-900\nypos=dword:80\n";

class InterruptedWriteTest : public SettingsHomeTest,
                             public ::testing::WithParamInterface<CrashCase> {};

TEST_P(InterruptedWriteTest, NeverLeavesABrokenFile) {
    const CrashCase& crash = GetParam();
    WriteSettings(crash.before);

    // The call the child dies on is not carried out, so at a rename the settings name still leads
    // to the old file.
    const bool killed = KillAtSystemCall(
        [] {
            RunOnce({120, 60}, ScreenPoint{123, 456});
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
    // Exactly one leftover also shows that the writer had already created its second file when it
    // was killed, even at its first write.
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

// The x of a file that holds a matched pair "xpos=x, ypos=-x" below a
// comment line, as the saves of KillAtRandomMomentsOfSaving write it;
// nothing for any other file.
std::optional<std::int32_t> MatchedPairIn(const std::string& text) {
    constexpr std::string_view kHead = "# mine\nxpos=dword:";
    constexpr std::string_view kMiddle = "\nypos=dword:";
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (!text.starts_with(kHead) || !text.ends_with('\n')) {
        return std::nullopt;
    }
    // Leaves out the final newline. For x = 4 the text from the number on is "4\nypos=dword:-4":
    // afterX stops at the newline, the middle matches, and -4 runs exactly up to end.
    const char* end = text.data() + text.size() - 1;
    const auto [afterX, xError] = std::from_chars(text.data() + kHead.size(), end, x);
    // substr cuts to what is left, so a text that stops early compares unequal instead of being
    // read past its end.
    if (xError != std::errc() ||
        std::string_view(afterX, end).substr(0, kMiddle.size()) != kMiddle) {
        return std::nullopt;
    }
    const auto [afterY, yError] = std::from_chars(afterX + kMiddle.size(), end, y);
    // Text behind y fails by afterY, and halves of two different saves, such as 7 with -6, fail by
    // the sum of their signs: y has to be -x.
    if (yError != std::errc() || afterY != end || y != -x) {
        return std::nullopt;
    }
    return x;
}

// Saves without end, as instances ending one after another would: save i
// stores the corner (first + i, -(first + i)).
[[noreturn]] void SaveForever(std::int32_t first) {
    // There is no end condition: the caller has to run this in a child and kill it.
    for (std::int32_t i = 0;; ++i) {
        RecordingPlacement window({0, 0});
        WindowPositionStore store;
        store.RestoreWindowPosition(window);
        window.Drag({first + i, -(first + i)});
        store.SaveWindowPosition(window);
    }
}

class KillDuringSaveTest : public SettingsHomeTest {
  protected:
    static std::chrono::microseconds TimeOfOneSave() {
        const auto start = std::chrono::steady_clock::now();
        constexpr int kSaves = 5;
        // The last of these saves stores (4, -4), which the test takes as its starting pair.
        for (int i = 0; i < kSaves; ++i) {
            RunOnce({0, 0}, ScreenPoint{i, -i});
        }
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start) /
               kSaves;
    }
};

TEST_F(KillDuringSaveTest, KillAtRandomMomentsOfSavingLeavesTheOldPairOrTheNewOne) {
    WriteSettings("# mine\nxpos=dword:0\nypos=dword:0\n");
    const std::chrono::microseconds save = TimeOfOneSave();
    ASSERT_EQ(MatchedPairIn(*ReadSettings()), 4);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", one save " + std::to_string(save.count()) +
                 " us");
    std::mt19937 random(seed);
    // From before the first save to a few saves into the loop.
    std::uniform_int_distribution<std::int64_t> delay(0, 4 * save.count());

    constexpr int kRounds = 150;
    // Gives each round its own range of x, round 3 having 300000 to 399999, so x alone tells which
    // round wrote a pair. The largest possible value, 15099999, fits 32 bits.
    constexpr std::int32_t kSavesPerRound = 100000;
    int changed = 0;
    std::int32_t stored = 4;
    for (int round = 1; round <= kRounds; ++round) {
        const std::int32_t first = round * kSavesPerRound;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SaveForever(first);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(child, SIGKILL);
        int status = 0;
        // Once reaped, the child can no longer replace the file while it is being read below.
        ASSERT_EQ(waitpid(child, &status, 0), child);

        const std::optional<std::string> text = ReadSettings();
        ASSERT_TRUE(text) << "round " << round << ": no settings file";
        const std::optional<std::int32_t> x = MatchedPairIn(*text);
        ASSERT_TRUE(x) << "round " << round << ": a mixed or broken file:\n" << *text;
        // Either the kill came before this round replaced the file, or x lies in this round's
        // range; a pair from a round older than the stored one fails.
        ASSERT_TRUE(*x == stored || (*x >= first && *x < first + kSavesPerRound))
            << "round " << round << ": neither the old pair nor a new one:\n"
            << *text;
        changed += *x != stored ? 1 : 0;
        stored = *x;
    }
    std::cout << "[          ] " << changed << " of " << kRounds
              << " kills left a new pair, the others the old one\n";
    // Kills that all came too early would pass the checks in the loop, so at least one round must
    // have changed the pair.
    EXPECT_GT(changed, 0) << "no save ever completed: the kills tested nothing";
    EXPECT_EQ(RunOnce({0, 0}), (Moves{{stored, -stored}}));
}

}  // namespace
}  // namespace kestavo::test
