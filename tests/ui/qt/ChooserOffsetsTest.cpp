/*
 * Checks ChooserOffsetsOf against zero-based positions counted by hand: where the name starts
 * behind the last slash and where the extension starts behind the last dot, and then the path
 * length from which it gives no result.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/qt/ChooserOffsets.h"

namespace kestavo::ui {
namespace {

struct OffsetCase {
    const char* path;
    std::uint16_t name;
    std::uint16_t extension;
};

void PrintTo(const OffsetCase& path, std::ostream* out) {
    *out << path.path;
}

class ChooserOffsetsTest : public testing::TestWithParam<OffsetCase> {};

TEST_P(ChooserOffsetsTest, AreThoseAFileOpenChooserReports) {
    const std::optional<ChooserOffsets> offsets = ChooserOffsetsOf(GetParam().path);
    ASSERT_TRUE(offsets.has_value());
    EXPECT_EQ(offsets->name, GetParam().name);
    EXPECT_EQ(offsets->extension, GetParam().extension);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ChooserOffsetsTest,
    testing::Values(OffsetCase{"/rec/Film.mpg", 5, 10},
                    OffsetCase{"/rec/Film.part.mpg", 5, 15},  // the last dot
                    OffsetCase{"/rec/Film", 5, 9},            // no dot: the path's end
                    OffsetCase{"/my.rec/Film", 8, 12},        // a folder's dot is no extension
                    OffsetCase{"/rec/Film.", 5, 0},           // a final dot: 0
                    OffsetCase{"/rec/.mpg", 5, 6}, OffsetCase{"/Film.mpg", 1, 6}));

TEST(ChooserOffsetsLimitTest, PathsBeyondSixteenBitsGiveNothing) {
    // With its slash this path has 65535 characters, the largest value 16 bits hold and, without a
    // dot, also its extension offset. One more character makes 65536, which no longer fits.
    EXPECT_TRUE(ChooserOffsetsOf("/" + std::string(65534, 'a')).has_value());
    EXPECT_FALSE(ChooserOffsetsOf("/" + std::string(65535, 'a')).has_value());
}

}  // namespace
}  // namespace kestavo::ui
