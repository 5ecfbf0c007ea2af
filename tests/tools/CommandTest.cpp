// The real kestavo-header command, run as a user runs it, in a temporary
// folder: what it refuses, what it writes, and that the recording and the
// folder are left as they were.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/programstream/StreamBytes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/RunProgram.h"
#include "tools/header/HeaderBlock.h"

namespace kestavo::headertool {
namespace {

using test::AsText;
using test::Bytes;
using test::Join;
using test::Mpeg1PackHeader;
using test::Mpeg2PackHeader;
using test::Packet;
using test::StreamMap;
using test::SystemHeader;
using test::TempFolder;

// In MPEG program streams 0xE0 is the first video stream id and 0xC0 the first audio one, so the
// packets below look like those of a film with one of each.
constexpr std::uint8_t kVideo = 0xE0;
constexpr std::uint8_t kAudio = 0xC0;
// Exit statuses the command has to keep apart: 1 when the arguments make sense but the recording,
// the size or the output prevents the work, 2 when the command line itself is wrong and the usage
// is shown.
constexpr int kRefused = 1;
constexpr int kBadArguments = 2;

// Two packs of a VOB-style stream.
const Bytes kRecording = Join({Mpeg2PackHeader(), SystemHeader(), Packet(kVideo, 2010, 3),
                               Mpeg2PackHeader(), Packet(kAudio, 2028, 9)});

using Setup = std::function<void(const TempFolder&)>;

// The lambda holds its own copy of the bytes, because it runs long after this call has returned
// and many rows pass a temporary. Film.mpg is the name the argument lists and the write test rely
// on.
Setup Recording(const Bytes& bytes) {
    return [bytes](const TempFolder& folder) { folder.Write("Film.mpg", AsText(bytes)); };
}

// Runs the two setups in order, so the second can link to, or add files beside, what the first has
// written. Both are captured by value, as the combined setup outlives the arguments.
Setup Also(const Setup& first, const Setup& then) {
    return [first, then](const TempFolder& folder) {
        first(folder);
        then(folder);
    };
}

// Every entry of the folder, links as their target's name, files as their
// content, so that any change shows.
std::map<std::string, std::string> Snapshot(const TempFolder& folder) {
    // Keyed by the path relative to the folder, so that entries in subfolders keep distinct names
    // and a failed comparison prints in a stable order.
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
        const std::string name = entry.path().lexically_relative(folder.Path()).string();
        // Must come before the regular file check, which follows links: a link to Film.mpg would
        // otherwise be recorded as a file, and replacing the link by a copy could go unnoticed.
        if (entry.is_symlink()) {
            entries[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            // The nanoseconds of the modification time are added to the content so that a file
            // rewritten with the very same bytes shows up too.
            struct stat status {};
            stat(entry.path().c_str(), &status);
            entries[name] = folder.Read(name) + " @" + std::to_string(status.st_mtim.tv_nsec);
        } else {
            // Whatever is neither a link nor a regular file ends here, a FIFO included. It must
            // not be opened: reading a FIFO that has no writer would block the test.
            entries[name] = "folder";
        }
    }
    return entries;
}

// Runs the built command with the temporary folder as its working folder, which is why the rows
// can use bare names such as Film.mpg and why the default header.mpeg lands where Snapshot sees
// it.
test::ProgramRun RunTool(const TempFolder& folder, const std::vector<std::string>& arguments) {
    return test::RunProgram(KESTAVO_HEADER_TOOL, arguments, folder.Path());
}

// One refused command line. The setup prepares the folder before the run, and the message need
// only occur somewhere in the standard error, so a row can quote just the part that matters to it.
struct RefusalCase {
    std::string name;
    Setup setup;
    std::vector<std::string> arguments;
    int status;
    std::string message;
};

class CommandRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CommandRefusalTest, SaysWhyAndLeavesEverythingAsItWas) {
    const RefusalCase& c = GetParam();
    const TempFolder folder;
    c.setup(folder);
    // Taken after the setup, so that the files the row itself creates belong to the state that has
    // to survive the run.
    const auto before = Snapshot(folder);

    const auto run = RunTool(folder, c.arguments);

    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // A refusal goes to the standard error alone; a script reading the standard output must not
    // mistake it for a result.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Snapshot(folder), before);
}

// Has to stay below kRecording: Recording copies the bytes when this constant is initialized, and
// constants of one source file are initialized from top to bottom.
const Setup kGood = Recording(kRecording);

// GoogleTest finds this by argument-dependent lookup, so it belongs in the namespace of
// RefusalCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

// The sizes in the messages follow from the helpers: a system header or stream map takes its
// argument plus 6 bytes. For HeadersLargerThanTheSize that is 14 + 18 + 206 = 238. For
// NoRoomForPadding it is 12 + 52 = 64, so 67 leaves 3 bytes, and the sizes that work are 64
// exactly or 64 + 6 = 70 and up. With 61 bytes of headers an exact fit would lie below the
// smallest template, so only 67 and up is offered. Each row's name becomes part of the test's
// name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CommandRefusalTest,
    ::testing::Values(
        RefusalCase{"NotMpeg",
                    Recording(Bytes{'J', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'}),
                    {"Film.mpg"},
                    kRefused,
                    "Film.mpg does not begin with an MPEG program stream pack header"},
        RefusalCase{"TruncatedFirstPack",
                    Recording(Bytes(kRecording.begin(), kRecording.begin() + 1000)),
                    {"Film.mpg"},
                    kRefused,
                    "Film.mpg ends inside its first pack, after 1000 bytes: the file is truncated"},
        RefusalCase{"TruncatedInTheHeaders",
                    Recording(Bytes(kRecording.begin(), kRecording.begin() + 20)),
                    {"Film.mpg"},
                    kRefused,
                    "Film.mpg ends inside its first pack's headers, after 20 bytes"},
        RefusalCase{"HeadersLargerThanTheSize",
                    Recording(Join({Mpeg2PackHeader(), SystemHeader(), StreamMap(200),
                                    Packet(kVideo, 500)})),
                    {"--size", "64", "Film.mpg"},
                    kRefused,
                    "the first pack's headers take 238 bytes (pack header 14, system header 18, "
                    "program stream map 206), more than a template of 64 bytes holds"},
        RefusalCase{"NoRoomForPadding",
                    Recording(Join({Mpeg1PackHeader(), SystemHeader(46), Packet(kVideo, 500)})),
                    {"--size", "67", "Film.mpg"},
                    kRefused,
                    "a template of 67 would leave 3, too few for a padding packet (6); give "
                    "--size 64 or --size 70 or more"},
        // Headers shorter than the smallest template: only a padding packet fits.
        RefusalCase{"NoRoomForPaddingInTheSmallest",
                    Recording(Join({Mpeg1PackHeader(), SystemHeader(43), Packet(kVideo, 500)})),
                    {"--size", "64", "Film.mpg"},
                    kRefused,
                    "the first pack's headers take 61 bytes; a template of 64 would leave 3, too "
                    "few for a padding packet (6); give --size 67 or more\n"},
        RefusalCase{"OutputExists",
                    Also(kGood, [](const TempFolder& f) { f.Write("header.mpeg", "mine"); }),
                    {"Film.mpg"},
                    kRefused,
                    "header.mpeg already exists (--force replaces it)"},
        RefusalCase{"OutputIsTheRecording",
                    kGood,
                    {"--force", "Film.mpg", "Film.mpg"},
                    kRefused,
                    "Film.mpg is the recording itself"},
        RefusalCase{"OutputIsTheRecordingByAnotherPath",
                    Also(kGood, [](const TempFolder& f) { mkdir(f.PathOf("sub").c_str(), 0755); }),
                    {"--force", "Film.mpg", "sub/../Film.mpg"},
                    kRefused,
                    "sub/../Film.mpg is the recording itself"},
        RefusalCase{"OutputIsAHardLinkOfTheRecording",
                    Also(kGood,
                         [](const TempFolder& f) {
                             // Two names of one file: comparing paths cannot reveal this, only
                             // comparing the identity of the files behind them can.
                             link(f.PathOf("Film.mpg").c_str(), f.PathOf("Other.mpg").c_str());
                         }),
                    {"--force", "Film.mpg", "Other.mpg"},
                    kRefused,
                    "Other.mpg is the recording itself"},
        RefusalCase{
            "OutputIsASymbolicLinkToTheRecording",
            Also(kGood,
                 [](const TempFolder& f) { symlink("Film.mpg", f.PathOf("header.mpeg").c_str()); }),
            {"--force", "Film.mpg"},
            kRefused,
            "header.mpeg is the recording itself"},
        // --force replaces a regular file only: never what a link leads to,
        // nor the link, nor a FIFO or a folder (or, as root, /dev/null).
        RefusalCase{"ForceRefusesASymbolicLink",
                    Also(kGood,
                         [](const TempFolder& f) {
                             // The target has a content of its own, so writing through the link
                             // would change Other.mpg in the snapshot, while replacing the link
                             // would change the entry of header.mpeg.
                             f.Write("Other.mpg", "keep me");
                             symlink("Other.mpg", f.PathOf("header.mpeg").c_str());
                         }),
                    {"--force", "Film.mpg"},
                    kRefused,
                    "header.mpeg is a symbolic link; --force replaces only a regular file"},
        RefusalCase{
            "ForceRefusesAFifo",
            Also(kGood, [](const TempFolder& f) { mkfifo(f.PathOf("header.mpeg").c_str(), 0644); }),
            {"--force", "Film.mpg"},
            kRefused,
            "header.mpeg is not a regular file; --force replaces only a regular file"},
        RefusalCase{"ForceRefusesAFolder",
                    Also(kGood, [](const TempFolder& f) { mkdir(f.PathOf("h").c_str(), 0755); }),
                    {"--force", "Film.mpg", "h"},
                    kRefused,
                    "h is not a regular file; --force replaces only a regular file"},
        RefusalCase{"OutputFolderMissing",
                    kGood,
                    {"Film.mpg", "missing/header.mpeg"},
                    kRefused,
                    "cannot write missing/header.mpeg"},
        RefusalCase{"NoRecording",
                    [](const TempFolder&) {},
                    {"Film.mpg"},
                    kRefused,
                    "Film.mpg does not exist"},
        RefusalCase{"RecordingIsAFolder",
                    [](const TempFolder& f) { mkdir(f.PathOf("Film.mpg").c_str(), 0755); },
                    {"Film.mpg"},
                    kRefused,
                    "Film.mpg is not a regular file"},
        RefusalCase{"SizeOutOfRange",
                    kGood,
                    {"--size", "63", "Film.mpg"},
                    kBadArguments,
                    "Usage: kestavo-header [--size N] [--force] RECORDING [OUTPUT]"},
        RefusalCase{"NoArguments", kGood, {}, kBadArguments, "no RECORDING given\nUsage:"}),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return row.param.name; });

// One command line that is answered without any work. Where the whole output is not given, as for
// the help, it stays empty and only the beginning is compared.
struct AnswerCase {
    std::string name;
    std::vector<std::string> arguments;
    std::string printed;  // the start of what goes to the standard output
    std::string whole{};  // all of it, where the test knows it
};

class CommandAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

// --help and --version answer on the standard output, as a terminal's pager
// and scripts expect, with status 0, and do nothing else.
TEST_P(CommandAnswerTest, PrintsToTheStandardOutputAndDoesNothingElse) {
    const AnswerCase& c = GetParam();
    const TempFolder folder;
    // A usable recording is in place on purpose: in the rows that name Film.mpg beside the option,
    // a command that went on to its normal work would leave a header.mpeg behind.
    kGood(folder);
    const auto before = Snapshot(folder);

    const auto run = RunTool(folder, c.arguments);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // If the output is shorter than expected, substr returns what there is, so the comparison
    // fails and prints it instead of throwing.
    EXPECT_EQ(run.out.substr(0, c.printed.size()), c.printed) << run.out;
    if (!c.whole.empty()) {
        EXPECT_EQ(run.out, c.whole);
    }
    EXPECT_EQ(Snapshot(folder), before);
}

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CommandAnswerTest,
    ::testing::Values(
        AnswerCase{"Help", {"--help"}, "Usage: kestavo-header [--size N] [--force] RECORDING"},
        AnswerCase{"ShortHelpBeside",
                   {"Film.mpg", "-h"},
                   "Usage: kestavo-header [--size N] [--force] RECORDING"},
        AnswerCase{
            "Version", {"--version"}, "kestavo-header ", "kestavo-header " KESTAVO_VERSION "\n"},
        AnswerCase{"VersionBeside",
                   {"Film.mpg", "--version", "--force"},
                   "kestavo-header ",
                   "kestavo-header " KESTAVO_VERSION "\n"}),
    [](const ::testing::TestParamInfo<AnswerCase>& row) { return row.param.name; });

// One successful run. The size goes to BuildHeaderBlock and not to the command, so it must agree
// with the --size among the arguments, or be kSmallestThatFits where the row gives none.
struct WriteCase {
    std::string name;
    Setup setup;
    std::vector<std::string> arguments;
    std::string output;  // relative to the folder
    std::string printed;
    std::uint32_t size;
};

class CommandWriteTest : public ::testing::TestWithParam<WriteCase> {};

// Runs the command, builds the expected block from the same recording within the test, and
// compares the two byte for byte. HeaderBlockTest checks that such a block is right; here the
// matter is that the command writes it, to the right place, and reports it.
TEST_P(CommandWriteTest, WritesTheTemplateAndNothingElse) {
    const WriteCase& c = GetParam();
    const TempFolder folder;
    c.setup(folder);
    // Not const, because the output's entry is taken out of it further down.
    auto expected = Snapshot(folder);

    const auto run = RunTool(folder, c.arguments);

    // Stops here on failure, since without a successful run there may be no output file to read.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.printed);
    EXPECT_EQ(run.err, "");
    const std::string recording = folder.Read("Film.mpg");
    const Bytes start(recording.begin(), recording.end());
    HeaderBlock block;
    ASSERT_EQ(BuildHeaderBlock(start, ReadPack(std::as_bytes(std::span(start))), c.size, block),
              BlockStatus::Built);
    EXPECT_EQ(folder.Read(c.output), AsText(block.Bytes()));
    // Only the output is new or changed: no temporary file is left, the
    // recording is untouched.
    auto after = Snapshot(folder);
    // The output is removed from both maps: ForceReplaces has it before the run as well, with the
    // old content. Erasing a name that is not there does nothing, so the other rows need no
    // special case.
    after.erase(c.output);
    expected.erase(c.output);
    EXPECT_EQ(after, expected);
}

void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.name;
}

// The parts in each printed line add up to the size: 14 + 18 + 32 = 64 by default, and 12 + 18 +
// 106 + 6 = 142 for StreamMapAndMpeg1, where the headers need more than the smallest block. In
// GapTakenUpByStuffing the headers take 14 + 50 = 64 bytes, and the 3 left of 67 cannot hold a
// padding packet, so the pack header grows to 17. Parts that are absent, such as the padding
// there, are not printed.
INSTANTIATE_TEST_SUITE_P(
    Writes, CommandWriteTest,
    ::testing::Values(
        // The smallest block that holds the headers and a padding packet.
        WriteCase{"DefaultSizeAndName",
                  kGood,
                  {"Film.mpg"},
                  "header.mpeg",
                  "header.mpeg: 64 bytes \u2014 pack header 14, system header 18, padding 32\n",
                  kSmallestThatFits},
        WriteCase{"LargestByName",
                  kGood,
                  {"--size", "2048", "Film.mpg"},
                  "header.mpeg",
                  "header.mpeg: 2048 bytes \u2014 pack header 14, system header 18, padding 2016\n",
                  2048},
        WriteCase{"SmallestIntoAnotherFolder",
                  Also(kGood, [](const TempFolder& f) { mkdir(f.PathOf("out").c_str(), 0755); }),
                  {"--size", "64", "Film.mpg", "out/h.mpeg"},
                  "out/h.mpeg",
                  "out/h.mpeg: 64 bytes \u2014 pack header 14, system header 18, padding 32\n",
                  64},
        WriteCase{"ForceReplaces",
                  Also(kGood, [](const TempFolder& f) { f.Write("header.mpeg", "old"); }),
                  {"--force", "--size=100", "Film.mpg"},
                  "header.mpeg",
                  "header.mpeg: 100 bytes \u2014 pack header 14, system header 18, padding 68\n",
                  100},
        WriteCase{"StreamMapAndMpeg1",
                  Recording(Join({Mpeg1PackHeader(), SystemHeader(), StreamMap(100),
                                  Packet(kVideo, 900)})),
                  {"Film.mpg"},
                  "header.mpeg",
                  "header.mpeg: 142 bytes \u2014 pack header 12, system header 18, program "
                  "stream map 106, padding 6\n",
                  kSmallestThatFits},
        WriteCase{"GapTakenUpByStuffing",
                  Recording(Join({Mpeg2PackHeader(), SystemHeader(44), Packet(kVideo, 900)})),
                  {"--size", "67", "Film.mpg"},
                  "header.mpeg",
                  "header.mpeg: 67 bytes \u2014 pack header 17, system header 50\n",
                  67}),
    [](const ::testing::TestParamInfo<WriteCase>& row) { return row.param.name; });

// A replaced template keeps its owner, group and mode; where they cannot
// be kept (another user's file, replaced by an ordinary user), it is not
// replaced at all.
TEST(CommandOwnershipTest, ForceKeepsOwnerGroupAndModeOrRefuses) {
    // Only root may give a file to another user, and runuser is what starts the command as nobody.
    if (geteuid() != 0 || !test::IsInPath("runuser")) {
        GTEST_SKIP() << "needs root and runuser";
    }
    const TempFolder folder;
    // Lets nobody create and rename files in the folder, and the mode of Film.mpg lets nobody read
    // it, so that the later refusal can only be about the owner, group and mode of the output.
    chmod(folder.Path().c_str(), 0777);
    kGood(folder);
    chmod(folder.PathOf("Film.mpg").c_str(), 0644);
    const std::string header = folder.PathOf("header.mpeg");
    const passwd* entry = getpwnam("nobody");
    ASSERT_NE(entry, nullptr);
    // Copied at once, since getpwnam returns storage that a later lookup may overwrite. The group
    // is whatever the system gives nobody, as its name differs between systems.
    const uid_t nobody = entry->pw_uid;
    const gid_t nogroup = entry->pw_gid;

    folder.Write("header.mpeg", "nobody's", 0640);
    ASSERT_EQ(chown(header.c_str(), nobody, nogroup), 0);
    const auto asRoot = RunTool(folder, {"--force", "Film.mpg"});
    EXPECT_EQ(asRoot.status, 0) << asRoot.err;
    // Snapshot records neither owner nor mode, so they are read from the file itself.
    struct stat replaced {};
    ASSERT_EQ(stat(header.c_str(), &replaced), 0);
    EXPECT_EQ(replaced.st_uid, nobody);
    EXPECT_EQ(replaced.st_gid, nogroup);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(replaced.st_mode & 07777, 0640U);
    // Shows that the file was really replaced; an untouched one would keep its owner and mode too.
    EXPECT_NE(folder.Read("header.mpeg"), "nobody's");

    // Anyone may write to this file, so its mode is no obstacle. But an ordinary user cannot give
    // a new file to root, so a replacement could not keep the owner.
    folder.Write("header.mpeg", "root's", 0666);
    ASSERT_EQ(chown(header.c_str(), 0, 0), 0);
    const auto before = Snapshot(folder);
    // The build itself may be out of nobody's reach (a clone in /root).
    const TempFolder programs;
    // The copy goes into a second folder, because in the first it would be one more entry in the
    // snapshot. An empty path means that no copy could be made.
    const std::string tool = test::ReachableCopy(KESTAVO_HEADER_TOOL, programs.Path());
    ASSERT_FALSE(tool.empty());
    // The -- ends runuser's own options, so that --force reaches the command.
    const auto asNobody = test::RunProgram(
        "runuser", {"-u", "nobody", "--", tool, "--force", "Film.mpg"}, folder.Path());
    EXPECT_EQ(asNobody.status, kRefused);
    // The message matters beside the status, as runuser itself can also end with 1.
    EXPECT_NE(asNobody.err.find("cannot replace header.mpeg keeping its owner, group and mode"),
              std::string::npos)
        << asNobody.err;
    EXPECT_EQ(Snapshot(folder), before);
}

}  // namespace
}  // namespace kestavo::headertool
