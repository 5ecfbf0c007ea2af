// The real kestavo-header command, run as a user runs it, in a temporary
// folder: what it refuses, what it writes, and that the recording and the
// folder are left as they were.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/StreamBytes.h"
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

constexpr std::uint8_t kVideo = 0xE0;
constexpr std::uint8_t kAudio = 0xC0;
constexpr int kRefused = 1;
constexpr int kBadArguments = 2;

// Two packs of a VOB-style stream.
const Bytes kRecording = Join({Mpeg2PackHeader(), SystemHeader(), Packet(kVideo, 2010, 3),
                               Mpeg2PackHeader(), Packet(kAudio, 2028, 9)});

using Setup = std::function<void(const TempFolder&)>;

Setup Recording(const Bytes& bytes) {
    return [bytes](const TempFolder& folder) { folder.Write("Film.mpg", AsText(bytes)); };
}

Setup Also(const Setup& first, const Setup& then) {
    return [first, then](const TempFolder& folder) {
        first(folder);
        then(folder);
    };
}

// Every entry of the folder, links as their target's name, files as their
// content, so that any change shows.
std::map<std::string, std::string> Snapshot(const TempFolder& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
        const std::string name = entry.path().lexically_relative(folder.Path()).string();
        if (entry.is_symlink()) {
            entries[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            struct stat status {};
            stat(entry.path().c_str(), &status);
            entries[name] = folder.Read(name) + " @" + std::to_string(status.st_mtim.tv_nsec);
        } else {
            entries[name] = "folder";
        }
    }
    return entries;
}

test::ProgramRun RunTool(const TempFolder& folder, const std::vector<std::string>& arguments) {
    return test::RunProgram(KESTAVO_HEADER_TOOL, arguments, folder.Path());
}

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
    const auto before = Snapshot(folder);

    const auto run = RunTool(folder, c.arguments);

    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Snapshot(folder), before);
}

const Setup kGood = Recording(kRecording);

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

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

struct WriteCase {
    std::string name;
    Setup setup;
    std::vector<std::string> arguments;
    std::string output;  // relative to the folder
    std::string printed;
    std::uint32_t size;
};

class CommandWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(CommandWriteTest, WritesTheTemplateAndNothingElse) {
    const WriteCase& c = GetParam();
    const TempFolder folder;
    c.setup(folder);
    auto expected = Snapshot(folder);

    const auto run = RunTool(folder, c.arguments);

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
    after.erase(c.output);
    expected.erase(c.output);
    EXPECT_EQ(after, expected);
}

void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.name;
}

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
        // The link itself is replaced; the file it pointed to stays as it was.
        WriteCase{"ForceReplacesALinkNotItsTarget",
                  Also(kGood,
                       [](const TempFolder& f) {
                           f.Write("Other.mpg", "keep me");
                           symlink("Other.mpg", f.PathOf("header.mpeg").c_str());
                       }),
                  {"--force", "Film.mpg"},
                  "header.mpeg",
                  "header.mpeg: 64 bytes \u2014 pack header 14, system header 18, padding 32\n",
                  kSmallestThatFits},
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

}  // namespace
}  // namespace kestavo::headertool
