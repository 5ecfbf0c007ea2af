/*
 * Checks ParseCommandLine against a table of argument lists, each row giving either the fields
 * expected in the CommandLine or a refusal. One parameterized test runs the rows. An accepted row
 * is compared field by field, while a refused one has to leave a message in error.
 */
#include "tools/header/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestavo::headertool {
namespace {

// The defaults are what a parse yields when an option is absent, so a row spells out its fields
// only up to the last one that differs. For a refused row nothing after accepted is looked at.
struct ArgumentsCase {
    std::string name;
    std::vector<std::string_view> arguments;
    bool accepted;
    std::uint32_t size = kSmallestThatFits;
    bool force = false;
    std::string recording{};
    std::string output = "header.mpeg";
    bool help = false;
    bool version = false;
};

// GoogleTest finds this by the argument's type and prints the row's name instead of its raw bytes.
void PrintTo(const ArgumentsCase& c, std::ostream* out) {
    *out << c.name;
}

class CommandLineTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLineTest, ReadsTheArguments) {
    const ArgumentsCase& c = GetParam();
    CommandLine line;
    std::string error;
    ASSERT_EQ(ParseCommandLine(c.arguments, line, error), c.accepted) << error;
    // After a refusal the contents of line are not checked, so these tests promise nothing about
    // them.
    if (!c.accepted) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(line.size, c.size);
    EXPECT_EQ(line.force, c.force);
    EXPECT_EQ(line.recording, c.recording);
    EXPECT_EQ(line.output, c.output);
    EXPECT_EQ(line.help, c.help);
    EXPECT_EQ(line.version, c.version);
}

// The size rows sit on both sides of the range: 64 and 2048 pass, 63 and 2049 do not. 4294969344
// is 2^32 + 2048, so a parser that cut it to 32 bits would see a valid 2048 and wrongly accept it.
// In SizeWithEquals the options follow the recording, so order must not matter. The name
// function's results become part of the test names, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        ArgumentsCase{"RecordingAlone", {"Film.mpg"}, true, kSmallestThatFits, false, "Film.mpg"},
        ArgumentsCase{"SizeAndOutput",
                      {"--size", "64", "Film.mpg", "h.mpeg"},
                      true,
                      64,
                      false,
                      "Film.mpg",
                      "h.mpeg"},
        ArgumentsCase{
            "SizeWithEquals", {"Film.mpg", "--size=2048", "--force"}, true, 2048, true, "Film.mpg"},
        ArgumentsCase{"DashNameAfterDoubleDash",
                      {"--", "-Film.mpg"},
                      true,
                      kSmallestThatFits,
                      false,
                      "-Film.mpg"},
        ArgumentsCase{"Nothing", {}, false},
        ArgumentsCase{"SizeWithoutNumber", {"Film.mpg", "--size"}, false},
        ArgumentsCase{"SizeBelowSmallest", {"--size", "63", "Film.mpg"}, false},
        ArgumentsCase{"SizeAboveLargest", {"--size", "2049", "Film.mpg"}, false},
        ArgumentsCase{"SizeNegative", {"--size=-64", "Film.mpg"}, false},
        ArgumentsCase{"SizeNotANumber", {"--size", "2k", "Film.mpg"}, false},
        ArgumentsCase{"SizeHuge", {"--size", "4294969344", "Film.mpg"}, false},
        ArgumentsCase{"UnknownOption", {"--sise", "64", "Film.mpg"}, false},
        ArgumentsCase{"ThreeNames", {"Film.mpg", "a.mpeg", "b.mpeg"}, false},
        ArgumentsCase{"EmptyOutput", {"Film.mpg", ""}, false},
        // --help and --version answer whatever else is given, but not an
        // option that comes before them unknown.
        ArgumentsCase{"Help", {"--help"}, true, kSmallestThatFits, false, "", "header.mpeg", true},
        ArgumentsCase{"HelpAfterARecording",
                      {"Film.mpg", "-h", "--sise"},
                      true,
                      kSmallestThatFits,
                      false,
                      "Film.mpg",
                      "header.mpeg",
                      true},
        ArgumentsCase{"Version",
                      {"--version"},
                      true,
                      kSmallestThatFits,
                      false,
                      "",
                      "header.mpeg",
                      false,
                      true},
        ArgumentsCase{"VersionAfterAnUnknownOption", {"--sise", "--version"}, false},
        ArgumentsCase{"VersionAfterDoubleDashIsAName",
                      {"--", "--version"},
                      true,
                      kSmallestThatFits,
                      false,
                      "--version"}),
    [](const ::testing::TestParamInfo<ArgumentsCase>& row) { return row.param.name; });

}  // namespace
}  // namespace kestavo::headertool
