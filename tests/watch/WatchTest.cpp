// The real kestavo-watch, run as a second process the way a supervisor or a
// user at a shell runs it: a working directory holding header.mpeg, a
// folder of recordings elsewhere, real files, real holders. Every line is
// read from the program's standard output while it still runs, where it
// only shows when the program flushed it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CaseLabel.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ShortReadFile.h"
#include "tests/support/TempFolder.h"
#include "tests/watch/WatchRun.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestavo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr int kStopped = 1;
constexpr int kBadArguments = 2;

// Long enough for several of the program's 200 ms ticks.
constexpr auto kSeveralTicks = std::chrono::milliseconds(1200);

std::string Restored(const std::string& name) {
    return "Header \"" + name + "\" restored!";
}

// The last whole line of `text`, without its line end.
std::string LastLine(const std::string& text) {
    const std::string body = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
    const std::size_t start = body.rfind('\n');
    return start == std::string::npos ? body : body.substr(start + 1);
}

class WatchTest : public testing::Test {
  protected:
    WatchTest() {
        work_.Write("header.mpeg", header_);
        recordings_.Write("Film.mpg", "the basic file");
    }

    [[nodiscard]] std::string BasicFile() const { return recordings_.PathOf("Film.mpg"); }

    // Ends a run that should still be running, as a supervisor stops it.
    static void End(WatchRun& run) {
        ASSERT_FALSE(run.WaitForExit(std::chrono::milliseconds(0))) << run.Err();
#ifdef _WIN32
        ASSERT_TRUE(run.RequestEnd(EndRequest::CtrlC));
#else
        ASSERT_TRUE(run.RequestEnd(EndRequest::Terminate));
#endif
        EXPECT_EQ(run.WaitForExit(), 0);
    }

    const std::string header_ = PatternBytes(1024, 3);
    TempFolder work_;
    TempFolder recordings_;
};

// --- What ends the run at once, before any file is touched ---------------

// Whatever a row must keep alive for the run (a second process holding a
// file) is returned from its setup.
using Keep = std::shared_ptr<void>;

struct StopCase {
    std::string label;
    std::function<Keep(const TempFolder& work, const TempFolder& recordings)> setup;
    // The arguments, given the basic file's full path.
    std::function<std::vector<std::string>(const std::string& basicFile)> arguments;
    std::string message;
};

std::vector<std::string> JustTheBasicFile(const std::string& basicFile) {
    return {basicFile};
}

const StopCase kStopCases[] = {
    {"NoHeaderFile",
     [](const TempFolder& work, const TempFolder&) {
         EXPECT_EQ(std::remove(work.PathOf("header.mpeg").c_str()), 0);
         return Keep();
     },
     JustTheBasicFile, "Header file not found!"},
    {"HeaderIsAFolder",
     [](const TempFolder& work, const TempFolder&) {
         EXPECT_EQ(std::remove(work.PathOf("header.mpeg").c_str()), 0);
         work.MakeFolder("header.mpeg");
         return Keep();
     },
     JustTheBasicFile, "Header file not found!"},
    // Sought in the working directory, not beside the basic file.
    {"HeaderOnlyBesideTheBasicFile",
     [](const TempFolder& work, const TempFolder& recordings) {
         EXPECT_EQ(std::remove(work.PathOf("header.mpeg").c_str()), 0);
         recordings.Write("header.mpeg", PatternBytes(1024, 3));
         return Keep();
     },
     JustTheBasicFile, "Header file not found!"},
    // Readers share it; one that may write it keeps it from loading.
    {"HeaderOpenForWritingByAnotherProgram",
     [](const TempFolder& work, const TempFolder&) {
         auto holder = std::make_shared<FileHolder>(work.PathOf("header.mpeg"), Access::Write);
         EXPECT_TRUE(holder->Opened());
         return Keep(holder);
     },
     JustTheBasicFile, "Header file not found!"},
    {"Header63Bytes",
     [](const TempFolder& work, const TempFolder&) {
         work.Write("header.mpeg", PatternBytes(63, 1));
         return Keep();
     },
     JustTheBasicFile, "Header to small! (Minimum 64 Byte)"},
    {"HeaderEmpty",
     [](const TempFolder& work, const TempFolder&) {
         work.Write("header.mpeg", "");
         return Keep();
     },
     JustTheBasicFile, "Header to small! (Minimum 64 Byte)"},
    {"Header2049Bytes",
     [](const TempFolder& work, const TempFolder&) {
         work.Write("header.mpeg", PatternBytes(2049, 1));
         return Keep();
     },
     JustTheBasicFile, "Header to big! (Maximum 2048 Byte)"},
    // 250 characters before the dot: number 10000 and up would not fit.
    {"SeriesNamesTooLong", [](const TempFolder&, const TempFolder&) { return Keep(); },
     [](const std::string& basicFile) {
         const std::string folder = basicFile.substr(0, basicFile.size() - 8);
         return std::vector<std::string>{folder + std::string(250, 'x') + ".mpg"};
     },
     "File name too long!"},
    {"FolderMissing", [](const TempFolder&, const TempFolder&) { return Keep(); },
     [](const std::string& basicFile) {
         const std::string folder = basicFile.substr(0, basicFile.size() - 8);
         return std::vector<std::string>{folder + "gone" + kPathSeparator + "Film.mpg"};
     },
     "Folder not found!"},
};

class WatchStopTest : public WatchTest, public testing::WithParamInterface<StopCase> {};

TEST_P(WatchStopTest, SaysWhyOnStandardErrorAndEndsWithStatus1) {
    recordings_.Write("Film#1.mpg", "one");
    const Keep kept = GetParam().setup(work_, recordings_);
    WatchRun run(GetParam().arguments(BasicFile()), work_.Path());
    EXPECT_EQ(run.WaitForExit(), kStopped);
    // The message is the last line; the platform may say the real reason
    // of a failed load on a line of its own before it.
    EXPECT_EQ(LastLine(run.Err()), GetParam().message);
    EXPECT_EQ(run.Out(), "");
    EXPECT_EQ(recordings_.Read("Film#1.mpg"), "one");
}

INSTANTIATE_TEST_SUITE_P(Stops, WatchStopTest, testing::ValuesIn(kStopCases), CaseLabel<StopCase>);

#ifndef _WIN32
// Linux: a file that reports more bytes than a read delivers, the one the
// engine's own test reads.
TEST_F(WatchTest, AShortReadOfTheHeaderEndsWithStatus1) {
    const ShortReadFile shortRead;
    if (shortRead.Path().empty()) {
        GTEST_SKIP() << shortRead.WhyNot();
    }
    ASSERT_EQ(std::remove(work_.PathOf("header.mpeg").c_str()), 0);
    ASSERT_EQ(symlink(shortRead.Path().c_str(), work_.PathOf("header.mpeg").c_str()), 0);
    WatchRun run({BasicFile()}, work_.Path());
    EXPECT_EQ(run.WaitForExit(), kStopped);
    EXPECT_EQ(LastLine(run.Err()), "Couldn't read header file!");
    EXPECT_EQ(run.Out(), "");
}
#endif

#ifndef _WIN32
// Linux: another user's file from before the watch, which nothing lets an
// ordinary user tell free: it waits, and standard error says why once, with
// the program's own name, however many ticks pass.
TEST_F(WatchTest, AFileThatCannotBeToldFreeIsSaidOnceAndWaitedOn) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run it as another user";
    }
    recordings_.Write("Film#1.mpg", "root's recording", 0666);
    chmod(work_.Path().c_str(), 0755);
    chmod(recordings_.Path().c_str(), 0777);
    ASSERT_EQ(chown(work_.PathOf("header.mpeg").c_str(), NobodyUid(), NobodyGid()), 0);
    WatchRun run({BasicFile()}, work_.Path(), WatchOptions{.asNobody = true});
    const std::string said =
        "kestavo-watch: waiting on Film#1.mpg: cannot tell whether another "
        "program has it open (no lease: it belongs to another user";
    for (int i = 0; i < 200 && run.Err().find(said) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // three more ticks
    End(run);
    const std::string err = run.Err();
    ASSERT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(err.find(said, err.find(said) + 1), std::string::npos) << "said more than once";
    EXPECT_EQ(run.Out(), "");
    EXPECT_EQ(recordings_.Read("Film#1.mpg"), "root's recording");
}
#endif

// --- The command line ------------------------------------------------------

struct ArgumentCase {
    std::string label;
    std::vector<std::string> arguments;
    int status;
    std::string expectedIn;  // the start of standard output, or a part of standard error
};

const ArgumentCase kArgumentCases[] = {
    {"Nothing", {}, kBadArguments, "no BASICFILE given"},
    {"TwoFiles", {"Film.mpg", "Other.mpg"}, kBadArguments, "one BASICFILE only"},
    {"UnknownOption", {"--interval", "Film.mpg"}, kBadArguments, "unknown option \"--interval\""},
    {"PostfixWithoutText", {"Film.mpg", "--postfix"}, kBadArguments, "--postfix needs a text"},
    // The window's field never gives more than 7 bytes; cut silently, the
    // names would match no file of the recorder's.
    {"PostfixOf8Bytes", {"--postfix", "_part_no", "Film.mpg"}, kBadArguments, "at most 7 bytes"},
    {"EmptyFileName", {""}, kBadArguments, "an empty file name"},
    {"Help",
     {"--help", "Film.mpg"},
     0,
     "Usage: kestavo-watch [--postfix TEXT] [--from N] [--finished] BASICFILE\n"},
    // How Windows programs are asked for their usage.
    {"HelpSlashQuestion", {"/?"}, 0, "Usage: kestavo-watch "},
    {"HelpDashQuestion", {"-?", "Film.mpg"}, 0, "Usage: kestavo-watch "},
    {"SlashQuestionAfterDoubleDashIsAName",
     {"--", "/?", "Film.mpg"},
     kBadArguments,
     "one BASICFILE only"},
    {"Version", {"--version"}, 0, "kestavo-watch " KESTAVO_VERSION "\n"},
    {"FromWithoutNumber", {"Film.mpg", "--from"}, kBadArguments, "--from needs a number"},
    // Numbers start at 1; 0 only follows 65535.
    {"FromZero",
     {"--from", "0", "Film.mpg"},
     kBadArguments,
     "--from takes a number from 1 to 65535, not \"0\""},
    {"FromPastTheLastNumber", {"--from=65536", "Film.mpg"}, kBadArguments, "not \"65536\""},
    {"FromNotANumber", {"--from", "3rd", "Film.mpg"}, kBadArguments, "not \"3rd\""},
    {"FromNegative", {"--from=-1", "Film.mpg"}, kBadArguments, "not \"-1\""},
    {"FinishedTakesNoValue",
     {"--finished=yes", "Film.mpg"},
     kBadArguments,
     "unknown option \"--finished=yes\""},
};

class WatchArgumentTest : public WatchTest, public testing::WithParamInterface<ArgumentCase> {};

TEST_P(WatchArgumentTest, AnswersAndEnds) {
    recordings_.Write("Film#1.mpg", "one");
    WatchRun run(GetParam().arguments, recordings_.Path());
    EXPECT_EQ(run.WaitForExit(), GetParam().status);
    if (GetParam().status == 0) {
        EXPECT_THAT(run.Out(), StartsWith(GetParam().expectedIn));
        EXPECT_EQ(run.Err(), "");
    } else {
        EXPECT_THAT(run.Err(), StartsWith("kestavo-watch: "));
        EXPECT_THAT(run.Err(), HasSubstr(GetParam().expectedIn));
        EXPECT_THAT(run.Err(), HasSubstr("Usage: kestavo-watch"));
        EXPECT_EQ(run.Out(), "");
    }
    EXPECT_EQ(recordings_.Read("Film#1.mpg"), "one");
}

INSTANTIATE_TEST_SUITE_P(Arguments, WatchArgumentTest, testing::ValuesIn(kArgumentCases),
                         CaseLabel<ArgumentCase>);

// --- Repairs ---------------------------------------------------------------

TEST_F(WatchTest, RepairsFinishedFilesInOrderThenWaitsForTheNextNumber) {
    recordings_.Write("Film#1.mpg", "");
    recordings_.Write("Film#2.mpg", PatternBytes(100, 2));
    const std::string longer = PatternBytes(3000, 3);
    recordings_.Write("Film#3.mpg", longer);
    recordings_.Write("Film#5.mpg", "five");
    WatchRun run({BasicFile()}, work_.Path());

    ASSERT_TRUE(run.WaitForOutLines(3)) << run.Err();
    std::this_thread::sleep_for(kSeveralTicks);
    EXPECT_THAT(run.OutLines(), ElementsAre(Restored("Film#1.mpg"), Restored("Film#2.mpg"),
                                            Restored("Film#3.mpg")));
    EXPECT_EQ(recordings_.Read("Film#1.mpg"), header_);
    EXPECT_EQ(recordings_.Read("Film#2.mpg"), header_);
    EXPECT_EQ(recordings_.Read("Film#3.mpg"), header_ + longer.substr(header_.size()));
    // Number 4 is waited for; 5 is not reached past it.
    EXPECT_EQ(recordings_.Read("Film#5.mpg"), "five");

    recordings_.Write("Film#4.mpg", "four");
    ASSERT_TRUE(run.WaitForOutLines(5)) << run.Err();
    EXPECT_EQ(run.OutLines().at(3), Restored("Film#4.mpg"));
    EXPECT_EQ(run.OutLines().at(4), Restored("Film#5.mpg"));
    EXPECT_EQ(recordings_.Read("Film#5.mpg"), header_);
    EXPECT_EQ(recordings_.Read("Film.mpg"), "the basic file");
    EXPECT_EQ(run.Err(), "");
    End(run);
}

// Two series recorded into one folder, a kestavo-watch for each started in
// the folder of their one template: both load it and repair their own
// series, and while they run no program may open the template for writing.
TEST_F(WatchTest, TwoWatchesShareTheTemplateAndKeepWritersOut) {
    recordings_.Write("Show.mpg", "another basic file");
    recordings_.Write("Film#1.mpg", PatternBytes(100, 1));
    recordings_.Write("Show#1.mpg", PatternBytes(100, 2));
    WatchRun film({BasicFile()}, work_.Path());
    ASSERT_TRUE(film.WaitForOutLines(1)) << film.Err();
    WatchRun show({recordings_.PathOf("Show.mpg")}, work_.Path());
    ASSERT_TRUE(show.WaitForOutLines(1)) << show.Err();
    EXPECT_THAT(film.OutLines(), ElementsAre(Restored("Film#1.mpg")));
    EXPECT_THAT(show.OutLines(), ElementsAre(Restored("Show#1.mpg")));
    EXPECT_EQ(recordings_.Read("Film#1.mpg"), header_);
    EXPECT_EQ(recordings_.Read("Show#1.mpg"), header_);

    EXPECT_FALSE(FileHolder(work_.PathOf("header.mpeg"), Access::Write).Opened());
    recordings_.Write("Show#2.mpg", PatternBytes(100, 3));
    ASSERT_TRUE(show.WaitForOutLines(2)) << show.Err();
    EXPECT_EQ(recordings_.Read("Show#2.mpg"), header_);
    EXPECT_EQ(film.Err(), "");
    EXPECT_EQ(show.Err(), "");
    End(film);
    End(show);
    EXPECT_TRUE(FileHolder(work_.PathOf("header.mpeg"), Access::Write).Opened());
    EXPECT_EQ(work_.Read("header.mpeg"), header_);
}

class WatchHeldFileTest : public WatchTest, public testing::WithParamInterface<Access> {};

// Number 1 shows the run is ticking; number 2 is held by a second process
// in each way a recorder or a player opens it.
TEST_P(WatchHeldFileTest, AHeldFileIsUntouchedUntilItsHolderClosesIt) {
    recordings_.Write("Film#1.mpg", "one");
    const std::string held = PatternBytes(500, 7);
    recordings_.Write("Film#2.mpg", held);
    recordings_.Write("Film#3.mpg", "three");
    FileHolder holder(recordings_.PathOf("Film#2.mpg"), GetParam());
    ASSERT_TRUE(holder.Opened());
    WatchRun run({BasicFile()}, work_.Path());

    ASSERT_TRUE(run.WaitForOutLines(1)) << run.Err();
    std::this_thread::sleep_for(kSeveralTicks);
    EXPECT_THAT(run.OutLines(), ElementsAre(Restored("Film#1.mpg")));
    EXPECT_EQ(recordings_.Read("Film#2.mpg"), held);
    EXPECT_EQ(recordings_.Read("Film#3.mpg"), "three");

    holder.Release();
    ASSERT_TRUE(run.WaitForOutLines(3)) << run.Err();
    EXPECT_THAT(run.OutLines(), ElementsAre(Restored("Film#1.mpg"), Restored("Film#2.mpg"),
                                            Restored("Film#3.mpg")));
    EXPECT_EQ(recordings_.Read("Film#2.mpg"), header_);
    End(run);
}

std::string AccessLabel(const testing::TestParamInfo<Access>& access) {
    switch (access.param) {
        case Access::Read:
            return "Read";
        case Access::Write:
            return "Write";
        case Access::ReadWrite:
            return "ReadWrite";
        case Access::Append:
            return "Append";
    }
    return "Other";
}

INSTANTIATE_TEST_SUITE_P(Holders, WatchHeldFileTest,
                         testing::Values(Access::Read, Access::Write, Access::ReadWrite,
                                         Access::Append),
                         AccessLabel);

// BASICFILE is taken relative to the working directory, as the chooser's
// full path would name it; the follow-on files are sought beside it.
struct PathCase {
    std::string label;
    std::string argument;   // relative to the working directory
    std::string subfolder;  // where the series lies in the working directory
};

const PathCase kPathCases[] = {
    {"BareName", "Film.mpg", ""},
    {"InASubfolder", std::string("rec") + kPathSeparator + "Film.mpg", "rec"},
    {"ThroughDotDot",
     std::string(".") + kPathSeparator + "rec" + kPathSeparator + ".." + kPathSeparator + "rec" +
         kPathSeparator + "Film.mpg",
     "rec"},
#ifdef _WIN32
    {"ForwardSlash", "rec/Film.mpg", "rec"},
#endif
};

class WatchPathTest : public WatchTest, public testing::WithParamInterface<PathCase> {};

TEST_P(WatchPathTest, FollowOnFilesAreSoughtBesideTheBasicFile) {
    const std::string prefix =
        GetParam().subfolder.empty() ? "" : GetParam().subfolder + kPathSeparator;
    if (!GetParam().subfolder.empty()) {
        work_.MakeFolder(GetParam().subfolder);
        work_.Write("Film#1.mpg", "decoy");  // beside the working directory, not the series
    }
    work_.Write(prefix + "Film.mpg", "the basic file");
    work_.Write(prefix + "Film#1.mpg", "one");
    WatchRun run({GetParam().argument}, work_.Path());

    ASSERT_TRUE(run.WaitForOutLines(1)) << run.Err();
    EXPECT_THAT(run.OutLines(), ElementsAre(Restored("Film#1.mpg")));
    EXPECT_EQ(work_.Read(prefix + "Film#1.mpg"), header_);
    if (!GetParam().subfolder.empty()) {
        EXPECT_EQ(work_.Read("Film#1.mpg"), "decoy");
    }
    End(run);
}

INSTANTIATE_TEST_SUITE_P(Paths, WatchPathTest, testing::ValuesIn(kPathCases), CaseLabel<PathCase>);

// Folders and names in scripts that few code pages hold: any name the file
// system holds can be given, and the status line shows it as it is.
struct NameCase {
    std::string label;
    std::string folder;
    std::string stem;  // the basic file is stem.mpg
};

const NameCase kNameCases[] = {
    {"Cyrillic", "Записи", "Фильм"},
    {"Cjk", "録画", "映画"},
};

class WatchNameTest : public WatchTest, public testing::WithParamInterface<NameCase> {};

TEST_P(WatchNameTest, SeriesInAnyScriptAreRepaired) {
    const std::string folder = GetParam().folder + kPathSeparator;
    const std::string firstName = GetParam().stem + "#1.mpg";
    recordings_.MakeFolder(GetParam().folder);
    recordings_.Write(folder + GetParam().stem + ".mpg", "the basic file");
    recordings_.Write(folder + firstName, "one");
    WatchRun run({recordings_.PathOf(folder + GetParam().stem + ".mpg")}, work_.Path());

    ASSERT_TRUE(run.WaitForOutLines(1)) << run.Err();
    EXPECT_THAT(run.OutLines(), ElementsAre(Restored(firstName)));
    EXPECT_EQ(recordings_.Read(folder + firstName), header_);
    End(run);
}

INSTANTIATE_TEST_SUITE_P(Names, WatchNameTest, testing::ValuesIn(kNameCases), CaseLabel<NameCase>);

#ifdef _WIN32
// A working directory of 251 characters: Film.mpg in it has a full path of
// 260, past the limit. Named relatively or in full, it is refused alike.
class WatchLongWorkingDirectoryTest : public WatchTest, public testing::WithParamInterface<bool> {};

TEST_P(WatchLongWorkingDirectoryTest, ABasicFilePastThePathLimitIsTooLong) {
    constexpr std::size_t kLength = 251;
    const std::string longFolder(kLength - work_.Path().size() - 1, 'w');
    work_.MakeFolder(longFolder);
    const std::string working = work_.PathOf(longFolder);
    ASSERT_EQ(working.size(), kLength);
    ASSERT_TRUE(work_.Exists(longFolder));
    // header.mpeg's full path is past MAX_PATH too: only a relative name
    // reaches it.
    const bool full = GetParam();
    {
        const ScopedWorkingDirectory inLongFolder(working);
        std::FILE* header = std::fopen("header.mpeg", "wb");
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(std::fwrite(header_.data(), 1, header_.size(), header), header_.size());
        EXPECT_EQ(std::fclose(header), 0);
    }
    {
        WatchRun run({full ? working + "\\Film.mpg" : "Film.mpg"}, working);
        EXPECT_EQ(run.WaitForExit(), kStopped);
        EXPECT_EQ(LastLine(run.Err()), "File name too long!");
        EXPECT_EQ(run.Out(), "");
    }
    const ScopedWorkingDirectory inLongFolder(working);
    EXPECT_EQ(std::remove("header.mpeg"), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, WatchLongWorkingDirectoryTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                             return row.param ? "FullPath" : "RelativePath";
                         });
#endif

// The postfix as the window's field gives it.
struct PostfixCase {
    std::string label;
    std::vector<std::string> options;
    std::string firstName;
};

const PostfixCase kPostfixCases[] = {
    {"Default", {}, "Film#1.mpg"},
    {"Word", {"--postfix", "_part"}, "Film_part1.mpg"},
    {"Empty", {"--postfix", ""}, "Film1.mpg"},
    {"SevenBytesJoined", {"--postfix=%s%d-x."}, "Film%s%d-x.1.mpg"},
};

class WatchPostfixTest : public WatchTest, public testing::WithParamInterface<PostfixCase> {};

TEST_P(WatchPostfixTest, ThePostfixGoesBeforeTheNumber) {
    recordings_.Write(GetParam().firstName, "one");
    std::vector<std::string> arguments = GetParam().options;
    arguments.push_back(BasicFile());
    WatchRun run(arguments, work_.Path());

    ASSERT_TRUE(run.WaitForOutLines(1)) << run.Err();
    EXPECT_THAT(run.OutLines(), ElementsAre(Restored(GetParam().firstName)));
    EXPECT_EQ(recordings_.Read(GetParam().firstName), header_);
    End(run);
}

INSTANTIATE_TEST_SUITE_P(Postfixes, WatchPostfixTest, testing::ValuesIn(kPostfixCases),
                         CaseLabel<PostfixCase>);

// --- A finished series, and where to start --------------------------------

struct FinishedCase {
    std::string label;
    std::vector<std::string> options;
    std::vector<std::string> files;  // the follow-on files there are
    std::vector<std::string> restored;
    std::vector<std::string> untouched;
};

const FinishedCase kFinishedCases[] = {
    {"AllRepaired",
     {"--finished"},
     {"Film#1.mpg", "Film#2.mpg", "Film#3.mpg"},
     {"Film#1.mpg", "Film#2.mpg", "Film#3.mpg"},
     {}},
    {"NoFollowOnFile", {"--finished"}, {}, {}, {}},
    // The first number missing ends the series; what lies past it is not
    // part of it.
    {"EndsAtAGap",
     {"--finished"},
     {"Film#1.mpg", "Film#2.mpg", "Film#4.mpg"},
     {"Film#1.mpg", "Film#2.mpg"},
     {"Film#4.mpg"}},
    {"FromANumber",
     {"--from", "3", "--finished"},
     {"Film#1.mpg", "Film#3.mpg", "Film#4.mpg"},
     {"Film#3.mpg", "Film#4.mpg"},
     {"Film#1.mpg"}},
    {"FromTheLastNumberOnToZero",
     {"--finished", "--from=65535"},
     {"Film#65535.mpg", "Film#0.mpg", "Film#1.mpg"},
     {"Film#65535.mpg", "Film#0.mpg", "Film#1.mpg"},
     {}},
};

class WatchFinishedTest : public WatchTest, public testing::WithParamInterface<FinishedCase> {};

TEST_P(WatchFinishedTest, RepairsWhatThereIsThenEndsWithStatus0) {
    for (const std::string& name : GetParam().files) {
        recordings_.Write(name, "a file of " + name);
    }
    std::vector<std::string> arguments = GetParam().options;
    arguments.push_back(BasicFile());
    WatchRun run(arguments, work_.Path());

    EXPECT_EQ(run.WaitForExit(), 0) << run.Err();
    EXPECT_EQ(run.Err(), "");
    std::vector<std::string> lines;
    for (const std::string& name : GetParam().restored) {
        lines.push_back(Restored(name));
        EXPECT_EQ(recordings_.Read(name), header_);
    }
    EXPECT_EQ(run.OutLines(), lines);
    for (const std::string& name : GetParam().untouched) {
        EXPECT_EQ(recordings_.Read(name), "a file of " + name);
    }
}

INSTANTIATE_TEST_SUITE_P(Finished, WatchFinishedTest, testing::ValuesIn(kFinishedCases),
                         CaseLabel<FinishedCase>);

// A file that is there but still open is waited for: the run ends only
// once it is written and the next number is missing.
TEST_F(WatchTest, FinishedWaitsForAFileStillOpen) {
    recordings_.Write("Film#1.mpg", "one");
    recordings_.Write("Film#2.mpg", "two");
    auto holder = std::make_unique<FileHolder>(recordings_.PathOf("Film#2.mpg"), Access::Write);
    ASSERT_TRUE(holder->Opened());
    WatchRun run({"--finished", BasicFile()}, work_.Path());

    ASSERT_TRUE(run.WaitForOutLines(1)) << run.Err();
    EXPECT_FALSE(run.WaitForExit(kSeveralTicks)) << run.Err();
    EXPECT_EQ(recordings_.Read("Film#2.mpg"), "two");

    holder.reset();
    EXPECT_EQ(run.WaitForExit(), 0) << run.Err();
    EXPECT_THAT(run.OutLines(), ElementsAre(Restored("Film#1.mpg"), Restored("Film#2.mpg")));
    EXPECT_EQ(recordings_.Read("Film#2.mpg"), header_);
}

// Without --finished the first number given is waited for as number 1 is.
TEST_F(WatchTest, FromStartsAtTheNumberAndWaitsThere) {
    recordings_.Write("Film#1.mpg", "one");
    WatchRun run({"--from", "7", BasicFile()}, work_.Path());
    EXPECT_FALSE(run.WaitForExit(kSeveralTicks)) << run.Err();
    EXPECT_EQ(run.Out(), "");

    recordings_.Write("Film#7.mpg", "seven");
    ASSERT_TRUE(run.WaitForOutLines(1)) << run.Err();
    EXPECT_THAT(run.OutLines(), ElementsAre(Restored("Film#7.mpg")));
    EXPECT_EQ(recordings_.Read("Film#1.mpg"), "one");
    End(run);
}

// --- Ending ----------------------------------------------------------------

struct EndCase {
    std::string label;
    EndRequest request;
};

const EndCase kEndCases[] = {
#ifdef _WIN32
    {"CtrlC", EndRequest::CtrlC},
    {"CtrlBreak", EndRequest::CtrlBreak},
#else
    {"SIGTERM", EndRequest::Terminate},
    {"SIGINT", EndRequest::Interrupt},
    {"SIGHUP", EndRequest::HangUp},
#endif
};

class WatchEndTest : public WatchTest, public testing::WithParamInterface<EndCase> {};

// Under Wine a console program that takes no Ctrl+C also ends with 0; that
// the handler takes it is shown by the platform's console test, which has
// its child say when it got through.

// While it waits on a file another program holds: the request ends the run
// with status 0 and the held file untouched.
TEST_P(WatchEndTest, ARequestToEndEndsTheRunWithStatus0) {
    recordings_.Write("Film#1.mpg", "one");
    recordings_.Write("Film#2.mpg", "two");
    auto holder = std::make_unique<FileHolder>(recordings_.PathOf("Film#2.mpg"), Access::Read);
    ASSERT_TRUE(holder->Opened());
    WatchRun run({BasicFile()}, work_.Path());
    ASSERT_TRUE(run.WaitForOutLines(1)) << run.Err();

    if (!run.RequestEnd(GetParam().request)) {
        GTEST_SKIP() << "this system does not send " << GetParam().label;
    }
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(run.Err(), "");
    EXPECT_THAT(run.OutLines(), ElementsAre(Restored("Film#1.mpg")));
    EXPECT_EQ(recordings_.Read("Film#2.mpg"), "two");
}

INSTANTIATE_TEST_SUITE_P(Requests, WatchEndTest, testing::ValuesIn(kEndCases), CaseLabel<EndCase>);

#ifndef _WIN32
// Linux: a full disk, made by a file size limit below the template's size.
// The failure line is printed before the program ends, and nothing after
// the failed file is tried.
TEST_F(WatchTest, AFailedWriteIsSaidAndEndsTheRunWithStatus1) {
    recordings_.Write("Film#1.mpg", "one");
    recordings_.Write("Film#2.mpg", "two");
    WatchRun run({BasicFile()}, work_.Path(), WatchOptions{.fileSizeLimit = 512});
    EXPECT_EQ(run.WaitForExit(), kStopped);
    EXPECT_EQ(run.Err(), "Couldn't write header file!\n");
    EXPECT_THAT(run.OutLines(), ElementsAre("Header \"Film#1.mpg\" not restored!"));
    EXPECT_EQ(recordings_.Read("Film#1.mpg"), header_.substr(0, 512));
    EXPECT_EQ(recordings_.Read("Film#2.mpg"), "two");
}
#endif

}  // namespace
}  // namespace kestavo::test
