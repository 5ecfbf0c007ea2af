#include "engine/RepairCycle.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <thread>

#include "tests/engine/CycleFixture.h"
#include "tests/support/ChildProcess.h"

namespace kestavo {
namespace {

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

TEST_F(RepairCycleTest, AFileHeldOpenElsewhereIsLeftAloneUntilClosed) {
    const std::string before = PatternBytes(3000, 4);
    struct Holding {
        const char* what;
        int flags;
        bool asNobody;
    };
    for (const Holding holding :
         {Holding{"reading", O_RDONLY, false}, Holding{"writing", O_WRONLY, false},
          Holding{"appending", O_WRONLY | O_APPEND, false}, Holding{"read-write", O_RDWR, false},
          Holding{"another user", O_RDONLY, true}}) {
        SCOPED_TRACE(holding.what);
        chmod(rec.Path().c_str(), 0755);
        rec.Write("Film#1.mpg", before, 0666);
        ChooseAndStart();
        {
            FileHolder holder(rec.PathOf("Film#1.mpg"), holding.flags, holding.asNobody);
            ASSERT_TRUE(holder.Opened());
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
        std::function<void(const std::string&)> make;
    };
    const Planted cases[] = {
        {"no write bit",
         [&](const std::string& p) {
             std::ofstream(p) << target;
             chmod(p.c_str(), 0444);
         }},
        {"folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }},
        {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }},
        {"symbolic link",
         [&](const std::string& p) {
             ASSERT_EQ(symlink(rec.PathOf("target.mpg").c_str(), p.c_str()), 0);
         }},
        {"device",
         [](const std::string& p) {
             ASSERT_EQ(mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         }},
    };
    for (const Planted& planted : cases) {
        SCOPED_TRACE(planted.what);
        TempFolder series;
        const std::string name = "Film#1.mpg";
        planted.make(series.PathOf(name));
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
        work.Write(kHeaderFileName, headerBytes);
        {
            const test::ScopedWorkingDirectory inWork(work.Path());
            ReleaseHeaderTemplate(header);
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

TEST_F(RepairCycleTest, AFileTheUserMayNotWriteIsWaitedOn) {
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

TEST_F(RepairCycleTest, TheBasicFileIsNeverWritten) {
    const std::string basic = rec.Read("Film.mpg");
    rec.Write("Film#1.mpg", "");
    ChooseAndStart();
    for (int i = 0; i < 10; ++i) {
        cycle.Tick();
    }
    EXPECT_EQ(rec.Read("Film.mpg"), basic);
}

TEST_F(RepairCycleTest, TheSeriesStaysInTheChosenFolder) {
    ChooseAndStart();
    // Neither the working directory nor the folder's name matter once chosen.
    TempFolder elsewhere;
    elsewhere.Write("Film#1.mpg", "decoy");
    const test::ScopedWorkingDirectory inElsewhere(elsewhere.Path());
    const std::string renamed = rec.Path() + "-renamed";
    ASSERT_EQ(rename(rec.Path().c_str(), renamed.c_str()), 0);
    { std::ofstream(renamed + "/Film#1.mpg") << "x"; }
    cycle.Tick();
    ASSERT_EQ(rename(renamed.c_str(), rec.Path().c_str()), 0);

    EXPECT_THAT(display.events, ElementsAre(Restored("Film#1.mpg"), Shows("Film#2.mpg")));
    EXPECT_EQ(rec.Read("Film#1.mpg"), headerBytes);
    EXPECT_EQ(elsewhere.Read("Film#1.mpg"), "decoy");
}

TEST_F(RepairCycleTest, APostfixWithAFolderSeparatorNeverLeavesTheFolder) {
    // Film/1.mpg would name a file in another folder.
    ASSERT_EQ(mkdir(rec.PathOf("Film").c_str(), 0755), 0);
    rec.Write("Film/1.mpg", "inside a subfolder");
    ASSERT_EQ(Choose(rec.Path(), "Film.mpg", "/"), ChoiceStatus::Accepted);
    cycle.ToggleRunning();
    cycle.Tick();
    EXPECT_THAT(display.events, IsEmpty());
    EXPECT_EQ(rec.Read("Film/1.mpg"), "inside a subfolder");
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
    const std::string tooLong(259 - 5 - 1 - 3, 'x');  // + ".mp" fits exactly; ".mpg" not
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

TEST_F(RepairCycleTest, ARecordersFileIsRepairedOnlyAfterItsClose) {
    constexpr int chunks = 20;
    constexpr std::size_t chunkSize = 4096;
    ChooseAndStart();
    test::Recorder recorder(rec.PathOf("Film#1.mpg"), chunks, chunkSize,
                            std::chrono::milliseconds(50));
    bool repairedWhileOpen = false;
    while (!recorder.HasClosed()) {
        cycle.Tick();
        repairedWhileOpen = repairedWhileOpen || !display.events.empty();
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

// In a child: writes past `bytes` are cut short or refused (EFBIG) instead
// of ending the process. False when the limit cannot be set.
bool LimitFileSize(rlim_t bytes) {
    if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) {
        return false;
    }
    const rlimit limit{bytes, RLIM_INFINITY};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool LiftFileSizeLimit() {
    return LimitFileSize(RLIM_INFINITY);
}

const char* Flag(bool value) {
    return value ? "1" : "0";
}

// A write that the kernel cuts short or refuses, for real: the tick runs in
// a child whose file size limit is below the template's size.
struct FailedWrite {
    const char* what;
    rlim_t sizeLimit;
    std::size_t fileSize;
};

void PrintTo(const FailedWrite& c, std::ostream* out) {
    *out << c.what;
}

class FailedWriteTest : public test::CycleFixture,
                        public ::testing::WithParamInterface<FailedWrite> {};

TEST_P(FailedWriteTest, ReportsStopsAndPassesTheFileBy) {
    rec.Write("Film#1.mpg", std::string(GetParam().fileSize, 'r'));
    rec.Write("Film#2.mpg", "");
    const std::string log = work.PathOf("events");
    const int status = test::RunInChild([&] {
        if (!LimitFileSize(GetParam().sizeLimit)) {
            return 10;
        }
        ChooseAndStart();
        bool othersWait = false;
        display.whileMessageShown = [&] {
            // A tick while the message waits does nothing, and another
            // program's blocking open of the file does not wait on it.
            cycle.Tick();
            const std::string path = rec.PathOf("Film#1.mpg");
            othersWait = test::RunInChild([&] { return open(path.c_str(), O_RDWR) >= 0 ? 0 : 1; },
                                          std::chrono::seconds(1)) != 0;
        };
        cycle.Tick();
        if (!LiftFileSizeLimit()) {
            return 11;
        }
        display.events.push_back(std::string("others wait: ") + Flag(othersWait));
        display.events.push_back(std::string("running: ") + Flag(cycle.IsRunning()));
        SaveEvents(log);
        return 0;
    });
    ASSERT_EQ(status, 0);
    EXPECT_THAT(LoadEvents(log), ElementsAre("message: Couldn't write header file!", "state: Start",
                                             NotRestored("Film#1.mpg"), Shows("Film#2.mpg"),
                                             "others wait: 0", "running: 0"));
    // Closed again: another program can open it now.
    const FileHolder other(rec.PathOf("Film#1.mpg"), O_RDONLY | O_NONBLOCK);
    EXPECT_TRUE(other.Opened());
}

INSTANTIATE_TEST_SUITE_P(Writes, FailedWriteTest,
                         ::testing::Values(FailedWrite{"cut short", 100, 0},
                                           FailedWrite{"refused", 0, 0}),
                         [](const ::testing::TestParamInfo<FailedWrite>& param) {
                             return std::string(param.param.sizeLimit == 0 ? "Refused"
                                                                           : "CutShort");
                         });

TEST_F(RepairCycleTest, AfterAFailedWriteStartContinuesOnTheNextNumber) {
    rec.Write("Film#1.mpg", "");
    rec.Write("Film#2.mpg", "");
    const int status = test::RunInChild([&] {
        if (!LimitFileSize(100)) {
            return 10;
        }
        ChooseAndStart();
        cycle.Tick();  // fails on number 1
        if (!LiftFileSizeLimit()) {
            return 11;
        }
        cycle.Tick();  // stopped: nothing
        cycle.ToggleRunning();
        display.Take();
        cycle.Tick();  // number 2
        return display.events.size() == 2 && display.events[0] == Restored("Film#2.mpg") ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rec.Read("Film#1.mpg").size(), 100U);  // what the cut write left
    EXPECT_EQ(rec.Read("Film#2.mpg"), headerBytes);
}

TEST_F(RepairCycleTest, ANewSeriesChosenDuringTheFailureMessageKeepsItsNumberOne) {
    rec.Write("Film#1.mpg", "");
    const std::string log = work.PathOf("events");
    const int status = test::RunInChild([&] {
        if (!LimitFileSize(100)) {
            return 10;
        }
        ChooseAndStart();
        display.whileMessageShown = [&] {
            Choose(rec.Path(), "Film.mpg", "_");
            cycle.ToggleRunning();
        };
        cycle.Tick();
        if (!LiftFileSizeLimit()) {
            return 11;
        }
        display.events.push_back(std::string("running: ") + Flag(cycle.IsRunning()));
        SaveEvents(log);
        return 0;
    });
    ASSERT_EQ(status, 0);
    EXPECT_THAT(LoadEvents(log),
                ElementsAre("message: Couldn't write header file!", "state: Start",
                            NotRestored("Film#1.mpg"), Shows("Film_1.mpg"), "running: 0"));
}

}  // namespace
}  // namespace kestavo
