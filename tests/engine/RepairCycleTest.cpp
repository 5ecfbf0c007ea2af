#include "engine/RepairCycle.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/engine/CycleFixture.h"
#include "tests/support/CaseLabel.h"
#include "tests/support/ChildProcess.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// The cycle's contract on both systems. Where a system differs, the rows
// or constants of that system are chosen below by #ifdef.

namespace kestavo {
namespace {

using test::Access;
using test::FileHolder;
using test::PatternBytes;
using test::TempFolder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using RepairCycleTest = test::CycleFixture;

TEST_F(RepairCycleTest, AChoiceStopsOnNumberOne) {
    EXPECT_FALSE(cycle.HasSeries());
    ASSERT_EQ(Choose(rec.Path(), "Film.mpg"), ChoiceStatus::Accepted);
    EXPECT_TRUE(cycle.HasSeries());
    EXPECT_FALSE(cycle.IsRunning());
    EXPECT_EQ(cycle.Counter(), 1);
    EXPECT_EQ(cycle.CurrentName(), "Film#1.mpg");
    EXPECT_THAT(display.events, IsEmpty());  // the window shows the choice itself
}

TEST_F(RepairCycleTest, StartsOnlyWithASeries) {
    EXPECT_EQ(cycle.ToggleRunning(), RunningState::Stopped);
    ASSERT_EQ(Choose(rec.Path(), "Film.mpg"), ChoiceStatus::Accepted);
    EXPECT_EQ(cycle.ToggleRunning(), RunningState::Running);
    EXPECT_EQ(cycle.ToggleRunning(), RunningState::Stopped);
}

TEST_F(RepairCycleTest, ShorterLongerAndEmptyFilesGetTheHeaderInPlace) {
    const std::string longer = PatternBytes(10000, 3);
    rec.Write("Film#1.mpg", "");
    rec.Write("Film#2.mpg", PatternBytes(50, 2));
    rec.Write("Film#3.mpg", longer);
    ChooseAndStart();

    for (int i = 0; i < 3; ++i) {
        cycle.Tick();
    }
    EXPECT_THAT(display.events,
                ElementsAre(Restored("Film#1.mpg"), Shows("Film#2.mpg"), Restored("Film#2.mpg"),
                            Shows("Film#3.mpg"), Restored("Film#3.mpg"), Shows("Film#4.mpg")));
    EXPECT_EQ(rec.Read("Film#1.mpg"), headerBytes);
    EXPECT_EQ(rec.Read("Film#2.mpg"), headerBytes);
    EXPECT_EQ(rec.Read("Film#3.mpg"), headerBytes + longer.substr(headerSize));
    EXPECT_EQ(cycle.CurrentName(), "Film#4.mpg");
}

TEST_F(RepairCycleTest, AMissingFileIsWaitedForThenRepaired) {
    ChooseAndStart();
    for (int i = 0; i < 20; ++i) {
        cycle.Tick();
    }
    EXPECT_THAT(display.events, IsEmpty());
    EXPECT_EQ(cycle.CurrentName(), "Film#1.mpg");
    EXPECT_FALSE(rec.Exists("Film#1.mpg"));  // never created

    rec.Write("Film#1.mpg", "x");
    cycle.Tick();
    EXPECT_THAT(display.events, ElementsAre(Restored("Film#1.mpg"), Shows("Film#2.mpg")));
}

TEST_F(RepairCycleTest, TicksDoNothingWhileStopped) {
    rec.Write("Film#1.mpg", "x");
    ASSERT_EQ(Choose(rec.Path(), "Film.mpg"), ChoiceStatus::Accepted);
    cycle.Tick();
    EXPECT_THAT(display.events, IsEmpty());
    EXPECT_EQ(rec.Read("Film#1.mpg"), "x");
}

TEST_F(RepairCycleTest, StopKeepsTheCounterAndStartTriesTheSameFile) {
    ChooseAndStart();
    cycle.Tick();
    EXPECT_EQ(cycle.ToggleRunning(), RunningState::Stopped);
    EXPECT_EQ(cycle.CurrentName(), "Film#1.mpg");
    rec.Write("Film#1.mpg", "x");
    cycle.Tick();
    EXPECT_THAT(display.events, IsEmpty());
    cycle.ToggleRunning();
    cycle.Tick();
    EXPECT_THAT(display.events, ElementsAre(Restored("Film#1.mpg"), Shows("Film#2.mpg")));
}

// Another process holding the file open, and how.
struct Holding {
    const char* what;
    std::unique_ptr<FileHolder> (*open)(const std::string& path);
    bool needsRoot = false;  // only root can hold it as another user
};

template <Access access>
std::unique_ptr<FileHolder> HoldWith(const std::string& path) {
    return std::make_unique<FileHolder>(path, access);
}

const Holding kHoldings[] = {
    {"reading", HoldWith<Access::Read>},
    {"writing", HoldWith<Access::Write>},
    {"appending", HoldWith<Access::Append>},
    {"read-write", HoldWith<Access::ReadWrite>},
#ifndef _WIN32
    // A lease cannot be taken on another user's file: /proc tells instead.
    {"another user",
     [](const std::string& path) { return std::make_unique<FileHolder>(path, O_RDONLY, true); },
     true},
#endif
};

TEST_F(RepairCycleTest, AFileHeldOpenElsewhereIsLeftAloneUntilClosed) {
    const std::string before = PatternBytes(3000, 4);
#ifndef _WIN32
    chmod(rec.Path().c_str(), 0755);  // the other user may enter
#endif
    for (const Holding& holding : kHoldings) {
        SCOPED_TRACE(holding.what);
#ifndef _WIN32
        if (holding.needsRoot && geteuid() != 0) {
            continue;
        }
#endif
        rec.Write("Film#1.mpg", before);
#ifndef _WIN32
        chmod(rec.PathOf("Film#1.mpg").c_str(), 0666);
#endif
        ChooseAndStart();
        {
            const auto holder = holding.open(rec.PathOf("Film#1.mpg"));
            ASSERT_TRUE(holder->Opened());
            for (int i = 0; i < 5; ++i) {
                cycle.Tick();
            }
            EXPECT_THAT(display.events, IsEmpty());
            EXPECT_EQ(rec.Read("Film#1.mpg"), before);
        }
        cycle.Tick();
        EXPECT_THAT(display.events, ElementsAre(Restored("Film#1.mpg"), Shows("Film#2.mpg")));
        EXPECT_EQ(rec.Read("Film#1.mpg"), headerBytes + before.substr(headerSize));
    }
}

TEST_F(RepairCycleTest, WhatIsNotAWritableRegularFileIsWaitedOnAndNeverWrittenThrough) {
    const std::string target = PatternBytes(1000, 5);
    rec.Write("target.mpg", target);
    struct Planted {
        const char* what;
        std::function<void(const TempFolder& series, const std::string& name)> make;
        bool needsRoot = false;  // mknod
    };
    const Planted cases[] = {
        {"no write permission",
         [&](const TempFolder& series, const std::string& name) {
             series.Write(name, target);
             series.MakeReadOnly(name);
         }},
        {"folder",
         [](const TempFolder& series, const std::string& name) {
             series.MakeFolder(name);
             ASSERT_TRUE(series.Exists(name));
         }},
#ifndef _WIN32
        {"fifo",
         [](const TempFolder& series, const std::string& name) {
             ASSERT_EQ(mkfifo(series.PathOf(name).c_str(), 0666), 0);
         }},
        {"symbolic link",
         [&](const TempFolder& series, const std::string& name) {
             ASSERT_EQ(symlink(rec.PathOf("target.mpg").c_str(), series.PathOf(name).c_str()), 0);
         }},
        {"device",
         [](const TempFolder& series, const std::string& name) {
             ASSERT_EQ(mknod(series.PathOf(name).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         },
         true},
#endif
    };
    for (const Planted& planted : cases) {
        SCOPED_TRACE(planted.what);
#ifndef _WIN32
        if (planted.needsRoot && geteuid() != 0) {
            continue;
        }
#endif
        const TempFolder series;
        const std::string name = "Film#1.mpg";
        planted.make(series, name);
        ASSERT_EQ(Choose(series.Path(), "Film.mpg"), ChoiceStatus::Accepted);
        cycle.ToggleRunning();
        for (int i = 0; i < 5; ++i) {
            cycle.Tick();
        }
        EXPECT_THAT(display.events, IsEmpty());
        EXPECT_EQ(cycle.CurrentName(), name);
        EXPECT_EQ(rec.Read("target.mpg"), target);
        display.Take();
    }
}

#ifndef _WIN32
// A follow-on name that leads to a file with another name, or to the basic
// file or the template themselves, is waited on: the header must never
// reach them.
TEST_F(RepairCycleTest, ANameLeadingToAnotherFileIsWaitedOnAndNeverWritten) {
    struct Planted {
        const char* what;
        const char* victim;  // in rec, or "" for the template
        std::function<void(const std::string& name)> make;
    };
    const Planted cases[] = {
        {"hard link to the basic file", "Film.mpg",
         [&](const std::string& name) {
             ASSERT_EQ(link(rec.PathOf("Film.mpg").c_str(), name.c_str()), 0);
         }},
        {"hard link to another file", "other.mpg",
         [&](const std::string& name) {
             ASSERT_EQ(link(rec.PathOf("other.mpg").c_str(), name.c_str()), 0);
         }},
        {"the basic file renamed", "Film#1.mpg",
         [&](const std::string& name) {
             ASSERT_EQ(rename(rec.PathOf("Film.mpg").c_str(), name.c_str()), 0);
         }},
        {"the template moved in", "Film#1.mpg",
         [&](const std::string& name) {
             ASSERT_EQ(rename(work.PathOf(kHeaderFileName).c_str(), name.c_str()), 0);
         }},
    };
    for (const Planted& planted : cases) {
        SCOPED_TRACE(planted.what);
        rec.Write("Film.mpg", PatternBytes(5000, 1));
        rec.Write("other.mpg", PatternBytes(3000, 6));
        // Released first: a loaded template keeps writers out.
        ReleaseHeaderTemplate(header);
        work.Write(kHeaderFileName, headerBytes);
        {
            const test::ScopedWorkingDirectory inWork(work.Path());
            ASSERT_EQ(LoadHeaderTemplate(header), LoadStatus::Loaded);
        }
        ChooseAndStart();
        planted.make(rec.PathOf("Film#1.mpg"));
        const std::string before = rec.Read(planted.victim);
        for (int i = 0; i < 5; ++i) {
            cycle.Tick();
        }
        EXPECT_THAT(display.events, IsEmpty());
        EXPECT_EQ(rec.Read(planted.victim), before);
        ASSERT_EQ(unlink(rec.PathOf("Film#1.mpg").c_str()), 0);
    }
}

// Linux: the permission bits of a file of root's, seen by an ordinary user.
TEST_F(RepairCycleTest, AFileTheUserMayNotWriteIsWaitedOn) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to nobody";
    }
    rec.Write("Film#1.mpg", "root's", 0644);
    chmod(rec.Path().c_str(), 0755);
    const int status = test::RunInChild([&] {
        if (!test::DropToNobody()) {
            return 10;
        }
        ChooseAndStart();
        cycle.Tick();
        return display.events.empty() && cycle.CurrentName() == "Film#1.mpg" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rec.Read("Film#1.mpg"), "root's");
}

// The recorder is a service with an account of its own; Kestavo, run by
// the desktop user, gets no lease on its files and cannot look at its
// process. Started before the recording, it counts the file's opens and
// closes and repairs it only after the recorder's last close. Namespaces of
// their own keep the machine's other processes out of the count.
TEST_F(RepairCycleTest, AnotherUsersRecordingIsRepairedOnlyAfterItsClose) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: namespaces, another user";
    }
    chmod(rec.Path().c_str(), 0777);
    const std::string file = rec.PathOf("Film#1.mpg");
    const int status = test::RunInOwnNamespaces([&] {
        int go[2];
        if (pipe(go) != 0) {
            return 90;
        }
        const pid_t service = fork();
        if (service == 0) {
            close(go[1]);
            char byte = 0;
            constexpr uid_t kServiceUid = 4242;
            if (setgroups(0, nullptr) != 0 ||
                setresgid(kServiceUid, kServiceUid, kServiceUid) != 0 ||
                setresuid(kServiceUid, kServiceUid, kServiceUid) != 0 ||
                read(go[0], &byte, 1) != 1) {
                _exit(91);
            }
            test::Recorder recorder(file, 20, 4096, std::chrono::milliseconds(40));
            // The recording is the desktop user's to repair once finished.
            while (chmod(file.c_str(), 0666) != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            _exit(recorder.Wait());
        }
        close(go[0]);
        if (service < 0 || !test::DropToNobody() ||
            Choose(rec.Path(), "Film.mpg", "#") != ChoiceStatus::Accepted ||
            cycle.ToggleRunning() != RunningState::Running) {
            return 92;
        }
        display.Take();
        (void)write(go[1], "g", 1);
        int ended = -1;
        for (int tick = 0; tick < 2000 && display.events.empty(); ++tick) {
            cycle.Tick();
            if (ended < 0 && waitpid(service, &ended, WNOHANG) != service) {
                ended = -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (ended < 0 && waitpid(service, &ended, 0) != service) {
            return 93;
        }
        if (!WIFEXITED(ended) || WEXITSTATUS(ended) != 0) {
            return 94;  // the header appeared while the recorder had the file open
        }
        const std::vector<std::string> expected = {Restored("Film#1.mpg"), Shows("Film#2.mpg")};
        return display.events == expected ? 0 : 95;
    });
    EXPECT_EQ(status, 0) << "94: written while recording; 95: not repaired after the close";
    EXPECT_EQ(rec.Read("Film#1.mpg").substr(0, headerSize), headerBytes);
}
#endif

#ifndef _WIN32
// Linux: another user's file that was there before the watch, looked at by
// an ordinary user, whom root's processes hide from: nothing can tell it
// free. The window is told why once, however many ticks wait, and the
// reason is taken back once the file under that name is written.
TEST_F(RepairCycleTest, AFileThatCannotBeToldFreeSaysWhyOnceUntilWritten) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to nobody";
    }
    chmod(rec.Path().c_str(), 0777);
    rec.Write("Film#1.mpg", "root's recording", 0666);
    const int status = test::RunInChild([&] {
        if (!test::DropToNobody() ||
            Choose(rec.Path(), "Film.mpg", "#") != ChoiceStatus::Accepted ||
            cycle.ToggleRunning() != RunningState::Running) {
            return 90;
        }
        for (int tick = 0; tick < 5; ++tick) {
            cycle.Tick();
        }
        const std::vector<std::string> waiting = display.Take();
        if (waiting.size() != 1) {
            return 1;
        }
        const std::string& reason = waiting.front();
        if (reason.rfind("reason: Film#1.mpg: cannot tell whether another program has it open",
                         0) != 0 ||
            reason.find("CAP_LEASE") == std::string::npos ||
            reason.find("it existed before Kestavo watched its folder") == std::string::npos ||
            reason.find("/proc does not show the open files of a process") == std::string::npos) {
            return 2;
        }
        // The user's own file under that name: the lease tells it free.
        if (unlink(rec.PathOf("Film#1.mpg").c_str()) != 0) {
            return 91;
        }
        rec.Write("Film#1.mpg", "own recording", 0666);
        cycle.Tick();
        const std::vector<std::string> expected = {Restored("Film#1.mpg"), "reason: Film#1.mpg",
                                                   Shows("Film#2.mpg")};
        return display.events == expected ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "1: not said once; 2: not the true reason; 3: not taken back";
}
#endif

TEST_F(RepairCycleTest, TheBasicFileIsNeverWritten) {
    const std::string basic = rec.Read("Film.mpg");
    rec.Write("Film#1.mpg", "");
    ChooseAndStart();
    for (int i = 0; i < 10; ++i) {
        cycle.Tick();
    }
    EXPECT_EQ(rec.Read("Film.mpg"), basic);
}

// Linux lets the chosen folder be renamed meanwhile, and the series follows
// it; Windows keeps it from being renamed or removed while it is chosen.
#ifdef _WIN32
constexpr bool kChosenFolderCanBeRenamed = false;
#else
constexpr bool kChosenFolderCanBeRenamed = true;
#endif

TEST_F(RepairCycleTest, TheSeriesStaysInTheChosenFolder) {
    ChooseAndStart();
    // Neither the working directory nor the folder's name matter once chosen.
    const TempFolder elsewhere;
    elsewhere.Write("Film#1.mpg", "decoy");
    const test::ScopedWorkingDirectory inElsewhere(elsewhere.Path());
    const std::string renamed = rec.Path() + "-renamed";
    const bool wasRenamed = std::rename(rec.Path().c_str(), renamed.c_str()) == 0;
    EXPECT_EQ(wasRenamed, kChosenFolderCanBeRenamed);
    {
        const std::string folder = wasRenamed ? renamed : rec.Path();
        std::ofstream(folder + test::kPathSeparator + "Film#1.mpg") << "x";
    }
    cycle.Tick();
    if (wasRenamed) {
        ASSERT_EQ(std::rename(renamed.c_str(), rec.Path().c_str()), 0);
    }

    EXPECT_THAT(display.events, ElementsAre(Restored("Film#1.mpg"), Shows("Film#2.mpg")));
    EXPECT_EQ(rec.Read("Film#1.mpg"), headerBytes);
    EXPECT_EQ(elsewhere.Read("Film#1.mpg"), "decoy");
}

// Postfixes that would make a follow-on name a path into a subfolder.
#ifdef _WIN32
const char* const kSeparatorPostfixes[] = {"/", "\\"};
#else
const char* const kSeparatorPostfixes[] = {"/"};
#endif

TEST_F(RepairCycleTest, APostfixWithAFolderSeparatorNeverLeavesTheFolder) {
    // Film/1.mpg would name a file in another folder.
    rec.MakeFolder("Film");
    for (const char* separator : kSeparatorPostfixes) {
        SCOPED_TRACE(separator);
        const std::string inSubfolder = std::string("Film") + separator + "1.mpg";
        rec.Write(inSubfolder, "inside a subfolder");
        ASSERT_EQ(Choose(rec.Path(), "Film.mpg", separator), ChoiceStatus::Accepted);
        cycle.ToggleRunning();
        cycle.Tick();
        EXPECT_THAT(display.events, IsEmpty());
        EXPECT_EQ(rec.Read(inSubfolder), "inside a subfolder");
    }
}

TEST_F(RepairCycleTest, AChoiceWhileRunningStopsOnNumberOneOfTheNewSeries) {
    rec.Write("Film#1.mpg", "");
    rec.Write("Film#2.mpg", "");
    ChooseAndStart();
    cycle.Tick();
    ASSERT_EQ(cycle.CurrentName(), "Film#2.mpg");

    ASSERT_EQ(Choose(rec.Path(), "Film.mpg", "_"), ChoiceStatus::Accepted);
    EXPECT_FALSE(cycle.IsRunning());
    EXPECT_EQ(cycle.CurrentName(), "Film_1.mpg");
}

TEST_F(RepairCycleTest, ChoosingTheSameSeriesAgainRepairsFromNumberOne) {
    rec.Write("Film#1.mpg", "1");
    ChooseAndStart();
    cycle.Tick();
    ChooseAndStart();
    cycle.Tick();
    EXPECT_THAT(display.events, ElementsAre(Restored("Film#1.mpg"), Shows("Film#2.mpg")));
}

TEST_F(RepairCycleTest, ATooLongSeriesIsRefusedAndChangesNothing) {
    rec.Write("Film#1.mpg", "");
    ChooseAndStart();
    // + ".mp" fits exactly; ".mpg" not.
    const std::string tooLong(kMaxPathLength - kMaxCounterDigits - 1 - 3, 'x');
    EXPECT_EQ(Choose(rec.Path(), tooLong + ".mpg"), ChoiceStatus::NameTooLong);
    EXPECT_EQ(MessageOf(ChoiceStatus::NameTooLong), "File name too long!");
    EXPECT_TRUE(cycle.IsRunning());
    EXPECT_EQ(cycle.CurrentName(), "Film#1.mpg");
    EXPECT_EQ(Choose(rec.Path(), tooLong + ".mp"), ChoiceStatus::Accepted);
}

TEST_F(RepairCycleTest, AChoiceInAFolderThatIsGoneIsRefused) {
    ChooseAndStart();
    EXPECT_EQ(Choose(rec.Path() + "/gone", "Film.mpg"), ChoiceStatus::FolderUnavailable);
    EXPECT_TRUE(cycle.IsRunning());
    EXPECT_EQ(cycle.CurrentName(), "Film#1.mpg");
}

// A real recorder writing chunk by chunk, ticked against meanwhile.
TEST_F(RepairCycleTest, ARecordersFileIsRepairedOnlyAfterItsClose) {
    constexpr int chunks = 20;
    constexpr std::size_t chunkSize = 4096;
    ChooseAndStart();
    test::Recorder recorder(rec.PathOf("Film#1.mpg"), chunks, chunkSize,
                            std::chrono::milliseconds(50));
    bool repairedWhileOpen = false;
    while (display.events.empty() && !recorder.HasClosed()) {
        cycle.Tick();
        // Asked after the tick: a file the tick could open was closed, so
        // the recorder had said so before.
        repairedWhileOpen = !display.events.empty() && !recorder.HasClosed();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < 100 && display.events.empty(); ++i) {
        cycle.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(recorder.Wait(), 0) << "the header appeared while the recorder had the file open";
    EXPECT_FALSE(repairedWhileOpen);
    EXPECT_THAT(display.events, ElementsAre(Restored("Film#1.mpg"), Shows("Film#2.mpg")));
    EXPECT_EQ(rec.Read("Film#1.mpg"), headerBytes + recorder.Content().substr(headerSize));
}

// Writes that the system cuts short or refuses, for real: the ticks run in
// a child of this program under a file size limit below the template's 2048
// bytes, and the child reports what the display was handed.
constexpr const char* kTicksUnderSizeLimit = "ticks-under-size-limit";

// What the user does while the failure message waits.
constexpr const char* kWaitOnly = "wait";
constexpr const char* kChooseAgain = "choose-again";
constexpr const char* kStartAgain = "start-again";

const char* Flag(bool value) {
    return value ? "1" : "0";
}

// Arguments: the template's folder, the recording folder, what the user
// does, and where the events go.
int TicksUnderSizeLimit(const std::vector<std::string>& arguments) {
    const std::string& work = arguments.at(0);
    const std::string& rec = arguments.at(1);
    const std::string& scenario = arguments.at(2);
    HeaderTemplate header;
    test::RecordingDisplay display;
    RepairCycle cycle(header, display);
    {
        const test::ScopedWorkingDirectory inWork(work);
        if (LoadHeaderTemplate(header) != LoadStatus::Loaded) {
            return 10;
        }
    }
    if (test::ChooseIn(cycle, rec, "Film.mpg") != ChoiceStatus::Accepted ||
        cycle.ToggleRunning() != RunningState::Running) {
        return 11;
    }
    const std::string opened = rec + test::kPathSeparator + "Film#1.mpg";
    bool heldMeanwhile = false;
    int messages = 0;
    display.whileMessageShown = [&] {
        if (messages++ > 0) {
            return;
        }
        // A tick while the message waits does nothing, and the file is
        // still kept from other processes.
        cycle.Tick();
#ifdef _WIN32
        heldMeanwhile = !FileHolder(opened, Access::Read).Opened();
#else
        // A blocking open, which a lease still held would make wait.
        heldMeanwhile = test::RunInChild([&] { return open(opened.c_str(), O_RDWR) >= 0 ? 0 : 1; },
                                         std::chrono::seconds(1)) != 0;
#endif
        if (scenario == kChooseAgain) {
            test::ChooseIn(cycle, rec, "Film.mpg", "_");
            cycle.ToggleRunning();
        }
    };
    cycle.Tick();
    cycle.Tick();  // stopped now: does nothing
    if (scenario == kStartAgain) {
        cycle.ToggleRunning();
        cycle.Tick();
    }
    std::string report;
    for (const auto& event : display.events) {
        report += event + "\n";
    }
    report += std::string("held: ") + Flag(heldMeanwhile) + "\n";
    report += std::string("running: ") + Flag(cycle.IsRunning()) + "\n";
    ReleaseHeaderTemplate(header);
    test::PublishResult(arguments.at(3), report);
    return 0;
}

const test::ChildModeRegistration ticksUnderSizeLimit(kTicksUnderSizeLimit, TicksUnderSizeLimit);

// While the failure message waits, Windows keeps others out of the file
// (their opens fail at once); Linux gives its lease up first, so that no
// other program's open waits on the message.
#ifdef _WIN32
constexpr const char* kHeldDuringMessage = "held: 1";
#else
constexpr const char* kHeldDuringMessage = "held: 0";
#endif

struct FailedWrite {
    const char* label;
    std::uint64_t sizeLimit;
    std::size_t kept;  // bytes of the template that reach the file
};

void PrintTo(const FailedWrite& c, std::ostream* out) {
    *out << c.label;
}

const FailedWrite kFailedWrites[] = {
    {"CutShort", 512, 512},
#ifndef _WIN32
    // Under Wine the child's report would be refused as well.
    {"Refused", 0, 0},
#endif
};

class TicksInChildTest : public test::CycleFixture {
  protected:
    const TempFolder childWork;
    const std::string bigHeader = PatternBytes(kLargestHeader, 4);

    std::vector<std::string> TickInChild(const char* scenario, std::uint64_t sizeLimit) {
        childWork.Write(kHeaderFileName, bigHeader);
        const std::string events = childWork.PathOf("events");
        EXPECT_TRUE(test::RunUnderFileSizeLimit(kTicksUnderSizeLimit,
                                                {childWork.Path(), rec.Path(), scenario, events},
                                                events, sizeLimit))
            << "the child under a file size limit gave no report";
        return LoadEvents(events);
    }
};

class FailedWriteTest : public TicksInChildTest,
                        public ::testing::WithParamInterface<FailedWrite> {};

TEST_P(FailedWriteTest, ReportsStopsAndPassesTheFileBy) {
    rec.Write("Film#1.mpg", "");
    rec.Write("Film#2.mpg", "");
    EXPECT_THAT(TickInChild(kWaitOnly, GetParam().sizeLimit),
                ElementsAre("message: Couldn't write header file!", "state: Start",
                            NotRestored("Film#1.mpg"), Shows("Film#2.mpg"), kHeldDuringMessage,
                            "running: 0"));
    // What the failed write left stays; nothing more is tried.
    EXPECT_EQ(rec.Read("Film#1.mpg"), bigHeader.substr(0, GetParam().kept));
    EXPECT_EQ(rec.Read("Film#2.mpg"), "");
    // Closed again: another program can open it now.
    EXPECT_TRUE(FileHolder(rec.PathOf("Film#1.mpg"), Access::Read).Opened());
}

INSTANTIATE_TEST_SUITE_P(Writes, FailedWriteTest, ::testing::ValuesIn(kFailedWrites),
                         test::CaseLabel<FailedWrite>);

TEST_F(TicksInChildTest, AfterAFailedWriteStartContinuesOnTheNextNumber) {
    rec.Write("Film#1.mpg", "");
    rec.Write("Film#2.mpg", "");
    // Number 2 fails as well under the same limit, which shows it was tried.
    EXPECT_THAT(TickInChild(kStartAgain, 512),
                ElementsAre("message: Couldn't write header file!", "state: Start",
                            NotRestored("Film#1.mpg"), Shows("Film#2.mpg"),
                            "message: Couldn't write header file!", "state: Start",
                            NotRestored("Film#2.mpg"), Shows("Film#3.mpg"), kHeldDuringMessage,
                            "running: 0"));
    EXPECT_EQ(rec.Read("Film#2.mpg"), bigHeader.substr(0, 512));
}

TEST_F(TicksInChildTest, ANewSeriesChosenDuringTheFailureMessageKeepsItsNumberOne) {
    rec.Write("Film#1.mpg", "");
    EXPECT_THAT(TickInChild(kChooseAgain, 512),
                ElementsAre("message: Couldn't write header file!", "state: Start",
                            NotRestored("Film#1.mpg"), Shows("Film_1.mpg"), kHeldDuringMessage,
                            "running: 0"));
}

}  // namespace
}  // namespace kestavo
