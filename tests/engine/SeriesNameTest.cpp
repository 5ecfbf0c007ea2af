/*
 * Checks how a numbered follow-on name is built from a chosen path, a postfix and a counter. The
 * path is cut into offsets, the offsets make a pattern, and the pattern with a counter gives the
 * name, so the table runs all three steps at once. The later tests look at the split position, the
 * postfix length and the fit check by themselves.
 */
#include "engine/SeriesName.h"

#include <gtest/gtest.h>

#include <string>

namespace kestavo {
namespace {

// The pattern the repair cycle makes of a chosen `path`.
SeriesPattern PatternFor(std::string_view path, std::string_view postfix) {
    const std::optional<ChooserOffsets> offsets = ChooserOffsetsOf(path, kLinuxSeparators);
    // The offsets count from the start of the path, but the pattern gets the bare title, so the
    // name's offset goes along. For /rec/Film.mpg the name starts at 5 and the extension at 10;
    // the split is then 10 - 5 - 1 = 4, the dot.
    return MakeSeriesPattern(path.substr(offsets->name), offsets->name, offsets->extension,
                             postfix);
}

struct NameCase {
    const char* path;
    const char* postfix;
    std::uint16_t counter;
    const char* expected;
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.path << " '" << c.postfix << "' " << c.counter;
}

class SeriesNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SeriesNameTest, FormsTheFollowOnName) {
    const NameCase& c = GetParam();
    EXPECT_EQ(SeriesName(PatternFor(c.path, c.postfix), c.counter).View(), c.expected);
}

// The postfix 12345678 loses its eighth character, so counter 1 gives 12345671. The %s%d row shows
// that a postfix is copied as text, not read as a format.
INSTANTIATE_TEST_SUITE_P(
    Names, SeriesNameTest,
    ::testing::Values(NameCase{"/rec/Film.mpg", "#", 1, "Film#1.mpg"},
                      NameCase{"/rec/Film.mpg", "#", 2, "Film#2.mpg"},
                      NameCase{"/rec/Film.mpg", "#", 10, "Film#10.mpg"},
                      NameCase{"/rec/Film.mpg", "_part", 3, "Film_part3.mpg"},
                      NameCase{"/rec/Film.part.mpg", "#", 1, "Film.part#1.mpg"},
                      NameCase{"/rec/.mpg", "#", 1, "#1.mpg"},
                      NameCase{"/rec/Film.mpg", "", 1, "Film1.mpg"},
                      NameCase{"/rec/Film.mpg", "12345678", 1, "Film12345671.mpg"},
                      NameCase{"/rec/Film.mpg", "#", 65535, "Film#65535.mpg"},
                      NameCase{"/rec/Film.mpg", "#", 0, "Film#0.mpg"},
                      NameCase{"/rec/Film.mpg", "%s%d", 4, "Film%s%d4.mpg"},
                      // Without a dot the number goes at the end.
                      NameCase{"/rec/Film", "#", 1, "Film#1"},
                      // A name ending in a dot is split at that dot.
                      NameCase{"/rec/Film.", "#", 1, "Film#1."},
                      NameCase{"/a.b/Film", "#", 2, "Film#2"},
                      NameCase{"Film.mpg", "#", 1, "Film#1.mpg"}));

TEST(SeriesPatternTest, SplitsAtTheLastDotOfTheTitle) {
    EXPECT_EQ(PatternFor("C:/rec/Film.mpg", "#").splitPosition, 4);
    EXPECT_EQ(PatternFor("/rec/Film.part.mpg", "#").splitPosition, 9);
    EXPECT_EQ(PatternFor("/rec/.mpg", "#").splitPosition, 0);
}

TEST(SeriesPatternTest, TakesAtMostSevenPostfixCharacters) {
    EXPECT_EQ(PatternFor("/rec/Film.mpg", "abcdefghij").postfix.View(), "abcdefg");
}

TEST(SeriesPatternTest, TellsWhetherEveryNameFits) {
    // Leaves one byte for the postfix # and five for the digits of 65535, the highest 16-bit
    // counter.
    const std::string longest(kMaxPathLength - 1 - 5, 'x');
    EXPECT_TRUE(SeriesNamesFit(longest, "#"));
    EXPECT_FALSE(SeriesNamesFit(longest + "x", "#"));
    // An empty postfix frees one byte, which the extra x takes.
    EXPECT_TRUE(SeriesNamesFit(longest + "x", ""));
    // The longest title that fits gives a name of exactly the longest length.
    const FileNameText name = SeriesName(MakeSeriesPattern(longest, 0, 0, "#"), 65535);
    EXPECT_EQ(name.Length(), kMaxPathLength);
}

}  // namespace
}  // namespace kestavo
