/*
 * Checks what a program run leaves in the settings store and where the next run puts its window.
 * The tests pair a WindowPositionStore with a RecordingPlacement, which stands in for the window
 * and notes the moves made on it. A test seeds the store or leaves it empty, restores, perhaps
 * drags the window, saves, and then compares the moves and stored values. Restore has to come
 * before save, because save writes through the key that restore opened and then closes it. The
 * Linux blocks also compare the settings file byte for byte.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "settings/WindowPositionStore.h"
#include "tests/settings/RecordingPlacement.h"
#include "tests/settings/SettingsHome.h"

namespace kestavo::test {
namespace {

using Moves = std::vector<ScreenPoint>;

// In both corners x and y differ, so swapped coordinates would fail a test.
constexpr ScreenPoint kTemplateCorner{120, 60};
constexpr ScreenPoint kEndCorner{7, 8};

class WindowPositionStoreTest : public SettingsHomeTest {};

TEST_F(WindowPositionStoreTest, FirstRunCreatesTheKeyEmptyAtStartAndWritesBothValuesAtTheEnd) {
    ASSERT_FALSE(KeyExists());
    RecordingPlacement window(kTemplateCorner);
    WindowPositionStore store;

    store.RestoreWindowPosition(window);
    // With nothing stored there is no corner to go to, so the window stays at the template corner.
    EXPECT_TRUE(window.moves.empty());
    EXPECT_TRUE(KeyExists());
    EXPECT_EQ(StoredDword("xpos"), std::nullopt);
#ifndef _WIN32
    // An empty string means the file exists with no bytes in it; a missing file would compare as
    // nothing instead.
    EXPECT_EQ(ReadSettings(), "");
#endif

    // No one moved the window, so the values saved are the template corner's 120 and 60.
    store.SaveWindowPosition(window);
    EXPECT_EQ(StoredDword("xpos"), 120);
    EXPECT_EQ(StoredDword("ypos"), 60);
#ifndef _WIN32
    EXPECT_EQ(ReadSettings(), "xpos=dword:120\nypos=dword:60\n");
#endif
}

TEST_F(WindowPositionStoreTest, WithoutRestoreNothingIsCreatedOrWritten) {
    RecordingPlacement window(kTemplateCorner);
    // This temporary store never restored, so it holds no open key and its save has nowhere to
    // write.
    WindowPositionStore{}.SaveWindowPosition(window);
    EXPECT_FALSE(KeyExists());
#ifndef _WIN32
    EXPECT_FALSE(PathExists(ConfigHome()));
#endif

    // The second half starts with a key that does exist. The window is still at 120, 60, so a save
    // that wrote would replace the 1 and 2.
    StoreDword("xpos", 1);
    StoreDword("ypos", 2);
    WindowPositionStore{}.SaveWindowPosition(window);
    EXPECT_EQ(StoredDword("xpos"), 1);
    EXPECT_EQ(StoredDword("ypos"), 2);
#ifndef _WIN32
    EXPECT_EQ(ReadSettings(), "xpos=dword:1\nypos=dword:2\n");
#endif
}

// Where the system places windows itself (Wayland) a run neither moves the
// window nor writes: the corner stored by a session that places windows
// stays for the next such session, and without one nothing is created.
TEST_F(WindowPositionStoreTest, AWindowThatCannotBePlacedLeavesTheStoredCornerAlone) {
    // The `false` makes this a window that cannot be placed. Its odd corner must not reach the
    // store.
    RecordingPlacement window({-3, -30}, false);
    WindowPositionStore first;
    first.RestoreWindowPosition(window);
    first.SaveWindowPosition(window);
    EXPECT_TRUE(window.moves.empty());
    // Even the empty key that an ordinary first run creates is absent here.
    EXPECT_FALSE(KeyExists());

    StoreDword("xpos", 300);
    StoreDword("ypos", 200);
#ifndef _WIN32
    // Keeping the whole text lets the last check notice a change to any line, not just to the two
    // values.
    const std::optional<std::string> before = ReadSettings();
#endif
    WindowPositionStore second;
    second.RestoreWindowPosition(window);
    // The drag takes the window away from the stored 300, 200, so a wrongly made save would show
    // up as 40, 50.
    window.Drag({40, 50});
    second.SaveWindowPosition(window);
    EXPECT_TRUE(window.moves.empty());
    EXPECT_EQ(StoredDword("xpos"), 300);
    EXPECT_EQ(StoredDword("ypos"), 200);
#ifndef _WIN32
    EXPECT_EQ(ReadSettings(), before);
#endif
}

TEST_F(WindowPositionStoreTest, SaveClosesTheKeySoALaterSaveWritesNothing) {
    RecordingPlacement window(kTemplateCorner);
    WindowPositionStore store;
    store.RestoreWindowPosition(window);
    store.SaveWindowPosition(window);
    // After this drag a second write would leave 1, 1 in place of the first save's 120, 60.
    window.Drag({1, 1});
    store.SaveWindowPosition(window);
    EXPECT_EQ(StoredDword("xpos"), 120);
    EXPECT_EQ(StoredDword("ypos"), 60);
#ifndef _WIN32
    EXPECT_EQ(ReadSettings(), "xpos=dword:120\nypos=dword:60\n");
#endif
}

class RoundTripTest : public WindowPositionStoreTest,
                      public ::testing::WithParamInterface<ScreenPoint> {};

TEST_P(RoundTripTest, TheNextRunOpensWhereThisOneEnded) {
    const ScreenPoint corner = GetParam();
    // The store is still empty in this first run, so no move is expected; the run only leaves
    // `corner` behind.
    EXPECT_EQ(RunOnce(kTemplateCorner, corner), Moves{});
    EXPECT_EQ(RunOnce(kTemplateCorner), Moves{corner});
    // The second run saved where it was put, unmoved by the user.
    EXPECT_EQ(RunOnce(kTemplateCorner), Moves{corner});
}

// Test names may hold only letters, digits and underscores, so the sign is spelled out: -900
// becomes "Minus900". The number is widened before it is negated because the positive counterpart
// of the lowest 32-bit value does not fit in 32 bits.
std::string CoordinateName(std::int32_t n) {
    return n < 0 ? "Minus" + std::to_string(-static_cast<std::int64_t>(n)) : std::to_string(n);
}

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The corners cover negative coordinates, both ends of the 32-bit range in either position, and 0,
// 0, which must count as a stored corner and not as a missing one.
INSTANTIATE_TEST_SUITE_P(Corners, RoundTripTest,
                         ::testing::Values(ScreenPoint{-900, 80}, ScreenPoint{0, 0},
                                           ScreenPoint{-1, -1}, ScreenPoint{kMin, kMax},
                                           ScreenPoint{kMax, kMin}, ScreenPoint{100000, -100000}),
                         [](const ::testing::TestParamInfo<ScreenPoint>& tested) {
                             return CoordinateName(tested.param.x) + "_" +
                                    CoordinateName(tested.param.y);
                         });

#ifndef _WIN32
// Linux only: the settings file's own lines. The registry's value types
// have their table in SettingsKeyTest.cpp.

// A settings file as found at start: where the window goes, and what the file
// holds after the run ends at kEndCorner.
struct StoredFileCase {
    // cppcheck-suppress unusedStructMember ; read by ByCaseName
    const char* name;
    std::string before;
    // Nothing here means no move at all, even if one of the two values could be read.
    std::optional<ScreenPoint> restored;
    std::string after;
};

class StoredFileTest : public WindowPositionStoreTest,
                       public ::testing::WithParamInterface<StoredFileCase> {};

TEST_P(StoredFileTest, RestoresOnlyTwoDwordsAndRewritesOnlyThem) {
    const StoredFileCase& stored = GetParam();
    WriteSettings(stored.before);

    // Each run ends at 7, 8, which is why those numbers appear in every `after` text.
    const Moves moves = RunOnce(kTemplateCorner, kEndCorner);

    EXPECT_EQ(moves, stored.restored ? Moves{*stored.restored} : Moves{});
    EXPECT_EQ(ReadSettings(), stored.after);
}

// The name on its one value line holds a zero byte, so it is no "xpos".
constexpr char kBinaryBytes[] =
    "\x7f"
    "ELF\x02\x01\x00\xff\xfe\nxpos\x00=dword:3\n\x01";
// The length is given because the bytes include zeros, at the first of which a plain C string
// would end. The subtraction drops the terminating zero of the literal.
const std::string kBinary(kBinaryBytes, sizeof kBinaryBytes - 1);

// A value's line is rewritten where it stands, whatever its old type, and a missing value is added
// at the end: with only `ypos` present, `xpos` comes second. Later duplicates go, and an
// unfinished last line such as "yp" gets its newline before anything is added. In the 32-bit case
// both numbers lie just one outside the range.
INSTANTIATE_TEST_SUITE_P(
    Files, StoredFileTest,
    ::testing::Values(
        StoredFileCase{"Both", "xpos=dword:-900\nypos=dword:80\n", ScreenPoint{-900, 80},
                       "xpos=dword:7\nypos=dword:8\n"},
        StoredFileCase{"YposMissing", "xpos=dword:10\n", std::nullopt,
                       "xpos=dword:7\nypos=dword:8\n"},
        StoredFileCase{"XposMissing", "ypos=dword:10\n", std::nullopt,
                       "ypos=dword:8\nxpos=dword:7\n"},
        StoredFileCase{"XposAString", "xpos=string:10\nypos=dword:20\n", std::nullopt,
                       "xpos=dword:7\nypos=dword:8\n"},
        StoredFileCase{"YposAString", "xpos=dword:10\nypos=string:20\n", std::nullopt,
                       "xpos=dword:7\nypos=dword:8\n"},
        StoredFileCase{"NoType", "xpos=10\nypos=20\n", std::nullopt,
                       "xpos=dword:7\nypos=dword:8\n"},
        StoredFileCase{"NotANumber", "xpos=dword:1O\nypos=dword:20\n", std::nullopt,
                       "xpos=dword:7\nypos=dword:8\n"},
        StoredFileCase{"WiderThan32Bits", "xpos=dword:2147483648\nypos=dword:-2147483649\n",
                       std::nullopt, "xpos=dword:7\nypos=dword:8\n"},
        StoredFileCase{"CommentedOut", "# xpos=dword:10\n; ypos=dword:20\n", std::nullopt,
                       "# xpos=dword:10\n; ypos=dword:20\nxpos=dword:7\nypos=dword:8\n"},
        StoredFileCase{"CutShortByAnOldWriter", "xpos=dword:-900\nyp", std::nullopt,
                       "xpos=dword:7\nyp\nypos=dword:8\n"},
        StoredFileCase{"Binary", kBinary, std::nullopt, kBinary + "\nxpos=dword:7\nypos=dword:8\n"},
        StoredFileCase{"BlanksAndCarriageReturns", "  xpos = dword : -900 \r\n\typos=dword:80\r\n",
                       ScreenPoint{-900, 80}, "xpos=dword:7\nypos=dword:8\n"},
        StoredFileCase{"FirstOfTwoLinesDecides",
                       "xpos=dword:1\nypos=dword:2\nxpos=dword:3\nypos=string:4\n",
                       ScreenPoint{1, 2}, "xpos=dword:7\nypos=dword:8\n"},
        StoredFileCase{"AmongOtherLines",
                       "# kept\n\n[Kestavo]\r\ntitle=string:Film #1\nypos=dword:80\n"
                       "no equals sign here\nxpos=dword:-900",
                       ScreenPoint{-900, 80},
                       "# kept\n\n[Kestavo]\r\ntitle=string:Film #1\nypos=dword:8\n"
                       "no equals sign here\nxpos=dword:7\n"}),
    ByCaseName());
#endif

TEST_F(WindowPositionStoreTest, TheLastInstanceToEndLeavesItsPositionAndKeepsValuesAddedMeanwhile) {
    RecordingPlacement first(kTemplateCorner);
    RecordingPlacement second(kTemplateCorner);
    WindowPositionStore firstStore;
    WindowPositionStore secondStore;
    // Both stores restore before either saves, so the two runs overlap.
    firstStore.RestoreWindowPosition(first);
    secondStore.RestoreWindowPosition(second);

    second.Drag({1, 1});
    secondStore.SaveWindowPosition(second);
    // This value arrives after the first store opened its key, so that store's save must keep
    // lines it had not seen at its start.
    StoreDword("width", 640);
    first.Drag({2, 2});
    firstStore.SaveWindowPosition(first);

    EXPECT_EQ(StoredDword("xpos"), 2);
    EXPECT_EQ(StoredDword("ypos"), 2);
    EXPECT_EQ(StoredDword("width"), 640);
#ifndef _WIN32
    // The later save changes the two position lines in place, and `width` stays behind them.
    EXPECT_EQ(ReadSettings(), "xpos=dword:2\nypos=dword:2\nwidth=dword:640\n");
#endif
}

}  // namespace
}  // namespace kestavo::test
