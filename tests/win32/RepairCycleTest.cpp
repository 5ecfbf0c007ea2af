/*
 * Drives RepairCycle by hand over real files and compares both the files and the events that
 * RecordingDisplay noted. The template is loaded from one folder, the basic file is chosen in
 * another, the cycle is started, and then each Tick tries the awaited follow-on file. If the file
 * opens, the template goes over its first bytes and the cycle moves on to the next number; if not,
 * the cycle keeps waiting for the same name. A write that comes up short stops the cycle, which is
 * tested in a child process.
 */
#include "engine/RepairCycle.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/RecordingDisplay.h"
#include "tests/win32/support/CaseLabel.h"
#include "tests/win32/support/ChildProcess.h"
#include "tests/win32/support/TempFolder.h"

namespace kestavo {
namespace {

using test::FileHolder;
using test::PatternBytes;
using test::RecordingDisplay;
using test::ScopedWorkingDirectory;
using test::TempFolder;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Lies between the sizes of the follow-on files used below, so some have to grow to it (0 and 100
// bytes) and others must keep their tail (500, 1000 and 9000 bytes).
constexpr std::size_t kHeaderSize = 300;

// As the window does after a confirmed choice of `folder`\`name`: the
// chooser's full path and offsets.
ChoiceStatus Choose(RepairCycle& cycle, const std::string& folder, const std::string& name,
                    std::string_view postfix = "#") {
    const std::string path = folder + "\\" + name;
    // For folder C:\rec and name Film.mpg the name starts at 6 + 1 = 7; the dot is at 4 within the
    // name, so the extension starts at 7 + 4 + 1 = 12. A name without a dot gets the length of the
    // path, which is its end. Both offsets are 16 bits wide, so the path must stay below 65536
    // characters.
    const auto nameOffset = static_cast<std::uint16_t>(folder.size() + 1);
    const auto dot = name.find_last_of('.');
    const auto extensionOffset =
        static_cast<std::uint16_t>(dot == std::string::npos ? path.size() : nameOffset + dot + 1);
    return cycle.ChooseBasicFile(path, nameOffset, extensionOffset, postfix);
}

// RecordingDisplay notes each event as its kind, a colon and the text; this is the one expected
// after a successful repair.
std::string Restored(const std::string& name) {
    return "line: Header \"" + name + "\" restored!";
}

// A loaded template and a recording folder holding the basic file Film.mpg.
class RepairCycleTest : public ::testing::Test {
  protected:
    TempFolder work;
    TempFolder rec;
    HeaderTemplate header;
    RecordingDisplay display;
    // Declared after header and display because members are built in the order of declaration and
    // it is handed both. It exists before SetUp loads the template, and the tests expect it to
    // write the bytes loaded afterwards.
    RepairCycle cycle{header, display};
    const std::string headerBytes = PatternBytes(kHeaderSize, 99);
    const std::string basicBytes = PatternBytes(5000, 1);

    void SetUp() override {
        work.Write(kHeaderFileName, headerBytes);
        {
            // The working directory is needed for the load alone; the cycle later has to find its
            // files without it.
            const ScopedWorkingDirectory inWork(work.Path());
            ASSERT_EQ(LoadHeaderTemplate(header), LoadStatus::Loaded);
        }
        rec.Write("Film.mpg", basicBytes);
    }

    void TearDown() override { ReleaseHeaderTemplate(header); }

    // Choosing must come before starting. The final Take throws away the events of both steps, so
    // that the tests compare only what the ticks add. A failed ASSERT here leaves this helper but
    // not the test that called it.
    void ChooseAndStart() {
        ASSERT_EQ(Choose(cycle, rec.Path(), "Film.mpg"), ChoiceStatus::Accepted);
        ASSERT_EQ(cycle.ToggleRunning(), RunningState::Running);
        display.Take();
    }
};

// What a follow-on file holds before and after the tick that opened it.
struct FileCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char* label;
    std::string before;
    // The larger of the old size and kHeaderSize: 0 and 100 bytes both become 300, while 9000
    // stays 9000.
    std::size_t expectedSize;
};

class RepairedFileTest : public RepairCycleTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(RepairedFileTest, HoldsTheTemplateOverItsFirstBytes) {
    const FileCase& c = GetParam();
    rec.Write("Film#1.mpg", c.before);
    ChooseAndStart();
    cycle.Tick();
    const std::string after = rec.Read("Film#1.mpg");
    ASSERT_EQ(after.size(), c.expectedSize);
    EXPECT_EQ(after.substr(0, kHeaderSize), headerBytes);
    // substr throws when it starts past the end, as it would at 300 in the 100-byte case; files
    // that short have no tail to compare.
    if (c.before.size() > kHeaderSize) {
        EXPECT_EQ(after.substr(kHeaderSize), c.before.substr(kHeaderSize));
    }
    EXPECT_EQ(display.Take(),
              (std::vector<std::string>{Restored("Film#1.mpg"), "file: Film#2.mpg"}));
    // The basic file only gives the series its name and must not be written to.
    EXPECT_EQ(rec.Read("Film.mpg"), basicBytes);
}

INSTANTIATE_TEST_SUITE_P(Files, RepairedFileTest,
                         ::testing::Values(FileCase{"Empty", "", kHeaderSize},
                                           FileCase{"Shorter", PatternBytes(100, 5), kHeaderSize},
                                           FileCase{"Longer", PatternBytes(9000, 5), 9000}),
                         test::CaseLabel<FileCase>);

// Follow-on names that never open: waited on without a word.
struct WaitCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char* label;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    void (*make)(const TempFolder& rec);
};

class WaitedOnTest : public RepairCycleTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitedOnTest, ChangesNothing) {
    GetParam().make(rec);
    ChooseAndStart();
    // Several ticks, to show that a name that will not open is neither skipped nor reported after
    // repeated tries.
    for (int i = 0; i < 3; ++i) {
        cycle.Tick();
    }
    EXPECT_TRUE(display.Take().empty());
    EXPECT_EQ(cycle.CurrentName(), "Film#1.mpg");
    EXPECT_EQ(cycle.Counter(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Names, WaitedOnTest,
    ::testing::Values(WaitCase{"Missing", [](const TempFolder&) {}},
                      WaitCase{"Folder", [](const TempFolder& r) { r.MakeFolder("Film#1.mpg"); }},
                      WaitCase{"ReadOnly",
                               [](const TempFolder& r) {
                                   r.Write("Film#1.mpg", "recorded");
                                   // The file exists and can be read, but the attribute makes
                                   // opening it for writing fail.
                                   SetFileAttributesA(r.PathOf("Film#1.mpg").c_str(),
                                                      FILE_ATTRIBUTE_READONLY);
                               }}),
    test::CaseLabel<WaitCase>);

TEST_F(RepairCycleTest, WaitsWhileTheRecorderHoldsTheFileThenRepairsIt) {
    const std::string recorded = PatternBytes(1000, 8);
    rec.Write("Film#1.mpg", recorded);
    ChooseAndStart();
    {
        // The recorder's handle shares everything, so the cycle is kept out only by its own demand
        // for exclusive access. The sharing also lets the test read the file in the meantime.
        FileHolder recorder(rec.PathOf("Film#1.mpg"), GENERIC_WRITE, kShareAll);
        ASSERT_TRUE(recorder.Opened());
        cycle.Tick();
        cycle.Tick();
        EXPECT_TRUE(display.Take().empty());
        EXPECT_EQ(rec.Read("Film#1.mpg"), recorded);
    }
    // The recorder's handle closed with the scope above; the cycle, still running, needs no
    // restart to pick the file up.
    cycle.Tick();
    EXPECT_EQ(display.Take(),
              (std::vector<std::string>{Restored("Film#1.mpg"), "file: Film#2.mpg"}));
    // 300 template bytes followed by the last 700 of the 1000 recorded ones.
    EXPECT_EQ(rec.Read("Film#1.mpg"), headerBytes + recorded.substr(kHeaderSize));
}

TEST_F(RepairCycleTest, RepairsFinishedFilesOnSuccessiveTicks) {
    for (const char* name : {"Film#1.mpg", "Film#2.mpg", "Film#3.mpg"}) {
        rec.Write(name, PatternBytes(500, 2));
    }
    ChooseAndStart();
    // One tick more than there are files: once Film#3.mpg is done, Film#4.mpg is missing and a
    // tick on it must add no event.
    for (int i = 0; i < 4; ++i) {
        cycle.Tick();
    }
    EXPECT_EQ(display.Take(),
              (std::vector<std::string>{Restored("Film#1.mpg"), "file: Film#2.mpg",
                                        Restored("Film#2.mpg"), "file: Film#3.mpg",
                                        Restored("Film#3.mpg"), "file: Film#4.mpg"}));
}

// The series stays in the chosen folder whatever the working directory does.
TEST_F(RepairCycleTest, SeeksFollowOnFilesBesideTheBasicFile) {
    rec.Write("Film#1.mpg", "");
    // A decoy of the same name in what becomes the working directory; it must stay empty.
    work.Write("Film#1.mpg", "");
    ChooseAndStart();
    const ScopedWorkingDirectory inWork(work.Path());
    cycle.Tick();
    EXPECT_EQ(rec.Read("Film#1.mpg"), headerBytes);
    EXPECT_EQ(work.Read("Film#1.mpg"), "");
}

TEST_F(RepairCycleTest, RefusesAFolderThatIsGone) {
    EXPECT_EQ(Choose(cycle, rec.PathOf("gone"), "Film.mpg"), ChoiceStatus::FolderUnavailable);
    EXPECT_FALSE(cycle.HasSeries());
}

// A follow-on file that fills the disk: a child under a file size limit of
// 512 bytes ticks on an empty follow-on file with a 2048-byte template, so
// the write comes up short for real, and reports what it saw.
int TickUnderSizeLimit(const std::vector<std::string>& arguments) {
    // The order is fixed by the call in FailedWriteTest: first the template's folder, then the
    // recording folder. at() throws if either is missing.
    const std::string& workPath = arguments.at(0);
    const std::string& recPath = arguments.at(1);
    HeaderTemplate header;
    RecordingDisplay display;
    RepairCycle cycle(header, display);
    {
        const ScopedWorkingDirectory inWork(workPath);
        if (LoadHeaderTemplate(header) != LoadStatus::Loaded) {
            // The parent sees only events.txt, so early exits publish their reason there too and
            // it shows up in the failed comparison.
            test::PublishResult(recPath + "\\events.txt", "no template\n");
            return 1;
        }
    }
    if (Choose(cycle, recPath, "Film.mpg") != ChoiceStatus::Accepted) {
        test::PublishResult(recPath + "\\events.txt", "choice refused\n");
        return 1;
    }
    cycle.ToggleRunning();
    // Drops the events of choosing and starting, so the report begins with the first tick.
    display.Take();
    cycle.Tick();
    cycle.Tick();  // stopped now: does nothing
    std::string report;
    for (const auto& event : display.events) {
        report += event + "\n";
    }
    // Comes after the events as the last line of the report, where the parent expects it.
    report += std::string("running: ") + (cycle.IsRunning() ? "1" : "0") + "\n";
    ReleaseHeaderTemplate(header);
    test::PublishResult(recPath + "\\events.txt", report);
    return 0;
}

// Built during static initialisation, so the mode is known before main runs. The name must match
// the one FailedWriteTest passes to RunUnderFileSizeLimit.
const test::ChildModeRegistration tickUnderSizeLimit("tick-under-size-limit", TickUnderSizeLimit);

TEST(FailedWriteTest, ReportsStopsAndMovesOn) {
    const TempFolder work;
    const TempFolder rec;
    // The largest template is needed here: the fixture's 300 bytes would fit under the limit of
    // 512 and the write would succeed.
    const std::string headerBytes = PatternBytes(kLargestHeader, 4);
    work.Write(kHeaderFileName, headerBytes);
    rec.Write("Film.mpg", "basic");
    rec.Write("Film#1.mpg", "");
    ASSERT_TRUE(test::RunUnderFileSizeLimit("tick-under-size-limit", {work.Path(), rec.Path()},
                                            rec.PathOf("events.txt")))
        << "the child under a file size limit (Wine and /bin/sh) gave no result";
    std::ifstream in(rec.PathOf("events.txt"));
    std::vector<std::string> events;
    for (std::string line; std::getline(in, line);) {
        events.push_back(line);
    }
    // The order counts: the message, then the button text that goes with a stopped cycle, then the
    // result line, then the next name. The failed file is given up, not retried, and the second
    // tick adds nothing.
    EXPECT_EQ(events,
              (std::vector<std::string>{"message: Couldn't write header file!", "state: Start",
                                        "line: Header \"Film#1.mpg\" not restored!",
                                        "file: Film#2.mpg", "running: 0"}));
    // What the short write put there stays; nothing more is tried.
    EXPECT_EQ(rec.Read("Film#1.mpg"), headerBytes.substr(0, 512));
}

}  // namespace
}  // namespace kestavo
