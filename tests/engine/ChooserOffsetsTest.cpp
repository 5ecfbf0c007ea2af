/*
 * Checks, against offsets counted by hand, where the file name and the extension begin in a chosen
 * path. A row gives a path and the characters that end a folder, and the parameterized test asks
 * ChooserOffsetsOf for both offsets. A separate test sets the longest path that still gets an
 * answer beside one a single character longer.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/SeriesName.h"

namespace kestavo {
namespace {

// Both offsets count from zero at the path's start: in "/rec/Film.mpg" the name begins at 5, after
// the slash at 4, and the extension at 10, after the dot at 9.
struct OffsetCase {
    const char* path;
    std::string_view separators;
    std::uint16_t name;
    std::uint16_t extension;
};

void PrintTo(const OffsetCase& path, std::ostream* out) {
    *out << path.path;
}

class ChooserOffsetsTest : public testing::TestWithParam<OffsetCase> {};

TEST_P(ChooserOffsetsTest, AreThoseAFileOpenChooserReports) {
    const std::optional<ChooserOffsets> offsets =
        ChooserOffsetsOf(GetParam().path, GetParam().separators);
    // An empty optional has to end the test here, since the next lines read through it.
    ASSERT_TRUE(offsets.has_value());
    EXPECT_EQ(offsets->name, GetParam().name);
    EXPECT_EQ(offsets->extension, GetParam().extension);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ChooserOffsetsTest,
    testing::Values(OffsetCase{"/rec/Film.mpg", kLinuxSeparators, 5, 10},
                    OffsetCase{"/rec/Film.part.mpg", kLinuxSeparators, 5, 15},  // the last dot
                    OffsetCase{"/rec/Film", kLinuxSeparators, 5, 9},      // no dot: the path's end
                    OffsetCase{"/my.rec/Film", kLinuxSeparators, 8, 12},  // a folder's dot
                    OffsetCase{"/rec/Film.", kLinuxSeparators, 5, 0},     // a final dot: 0
                    OffsetCase{"/rec/.mpg", kLinuxSeparators, 5, 6},
                    OffsetCase{"/Film.mpg", kLinuxSeparators, 1, 6},
                    // A backslash is part of a Linux name.
                    OffsetCase{"/rec/a\\Film.mpg", kLinuxSeparators, 5, 12},
                    // Windows: either separator ends a folder.
                    OffsetCase{"C:\\rec\\Film.mpg", kWindowsSeparators, 7, 12},
                    OffsetCase{"C:\\my.rec\\Film", kWindowsSeparators, 10, 14},
                    OffsetCase{"C:\\rec/Film.mpg", kWindowsSeparators, 7, 12},
                    OffsetCase{"\\\\server\\share\\Film.mpg", kWindowsSeparators, 15, 20}));

TEST(ChooserOffsetsLimitTest, PathsBeyondSixteenBitsGiveNothing) {
    // With its slash this path has 65535 characters, and having no dot it puts the extension at
    // that length, the largest value 16 bits hold. One more letter would need 65536.
    EXPECT_TRUE(ChooserOffsetsOf("/" + std::string(65534, 'a'), kLinuxSeparators).has_value());
    EXPECT_FALSE(ChooserOffsetsOf("/" + std::string(65535, 'a'), kLinuxSeparators).has_value());
}

}  // namespace
}  // namespace kestavo
