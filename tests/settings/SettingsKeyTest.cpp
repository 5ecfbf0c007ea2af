#include "platform/SettingsKey.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tests/settings/SettingsHome.h"
#include "tests/support/CaseLabel.h"

#ifdef _WIN32
#include <windows.h>
#endif

// The contract of platform/SettingsKey.h, run on both systems against the
// real store: the registry, the settings file. The file's own format and
// its replace are tests/settings/SettingsFileTest.cpp's.

namespace kestavo::test {
namespace {

using platform::SettingsKey;

// Where the header lets the systems differ: Windows writes each value
// through as it is set, Linux all of them as the key closes.
#ifdef _WIN32
constexpr bool kWritesLastBeforeClose = true;
#else
constexpr bool kWritesLastBeforeClose = false;
#endif

// A key below the program's own, with parents that do not exist yet.
constexpr const char* kKeyPath = R"(Software\Kestavo\Tests\Deep\Settings)";

class SettingsKeyTest : public SettingsHomeTest {
  protected:
    SettingsKey key;
};

TEST_F(SettingsKeyTest, CreatesTheKeyWithItsParents) {
    ASSERT_FALSE(KeyExists(kKeyPath));
    key.CreateOrOpen(kKeyPath);
    EXPECT_TRUE(key.IsOpen());
    EXPECT_TRUE(KeyExists(kKeyPath));
    EXPECT_EQ(key.QueryDword("xpos"), std::nullopt);
}

TEST_F(SettingsKeyTest, ReadsItsOwnWritesAndKeepsThemOnceClosed) {
    key.CreateOrOpen(kKeyPath);
    key.SetDword("xpos", -900);
    key.SetDword("ypos", 80);
    key.SetDword("ypos", 81);
    EXPECT_EQ(key.QueryDword("xpos"), -900);
    EXPECT_EQ(key.QueryDword("ypos"), 81);
    EXPECT_EQ(StoredDword("xpos", kKeyPath),
              kWritesLastBeforeClose ? std::optional<std::int32_t>(-900) : std::nullopt);
    key.Close();
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(StoredDword("xpos", kKeyPath), -900);
    EXPECT_EQ(StoredDword("ypos", kKeyPath), 81);

    key.CreateOrOpen(kKeyPath);
    EXPECT_EQ(key.QueryDword("xpos"), -900);
    EXPECT_EQ(key.QueryDword("ypos"), 81);
}

TEST_F(SettingsKeyTest, ReadsWhatOthersStoredAndReplacesAValueOfAnotherKind) {
    StoreDword("ypos", 80, kKeyPath);
    StoreString("xpos", "12", kKeyPath);
    key.CreateOrOpen(kKeyPath);
    EXPECT_EQ(key.QueryDword("ypos"), 80);
    EXPECT_EQ(key.QueryDword("xpos"), std::nullopt);
    key.SetDword("xpos", 12);
    EXPECT_EQ(key.QueryDword("xpos"), 12);
    key.Close();
    EXPECT_EQ(StoredDword("xpos", kKeyPath), 12);
    EXPECT_EQ(StoredDword("ypos", kKeyPath), 80);
}

TEST_F(SettingsKeyTest, AClosedKeyReadsEmptyAndDropsWrites) {
    key.SetDword("xpos", 1);
    EXPECT_EQ(key.QueryDword("xpos"), std::nullopt);
    key.Close();
    EXPECT_FALSE(KeyExists(kKeyPath));

    // A path neither store takes (it starts with a separator) leaves the key
    // closed.
    key.CreateOrOpen(std::string("\\") + kKeyPath);
    EXPECT_FALSE(key.IsOpen());
    key.SetDword("xpos", 1);
    EXPECT_EQ(key.QueryDword("xpos"), std::nullopt);
    key.Close();
    EXPECT_FALSE(KeyExists(kKeyPath));
}

#ifdef _WIN32
// Windows only: what a read gives for registry values of every type that
// others may have stored. The Linux file's lines have their table in
// WindowPositionStoreTest.cpp.
struct StoredCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char* label;
    DWORD type;
    std::string data;
    std::optional<std::int32_t> expected;
};

class StoredValueTest : public SettingsKeyTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValueTest, OnlyADwordOfAtMostFourBytesIsANumber) {
    const StoredCase& c = GetParam();
    HKEY raw = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &raw, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(raw, "xpos", 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                   static_cast<DWORD>(c.data.size()));
    RegCloseKey(raw);
    key.CreateOrOpen(kKeyPath);
    EXPECT_EQ(key.QueryDword("xpos"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, StoredValueTest,
    ::testing::Values(
        StoredCase{"Dword", REG_DWORD, std::string("\x7c\xfc\xff\xff", 4), -900},
        StoredCase{"String", REG_SZ, std::string("-9\0", 3), std::nullopt},
        StoredCase{"BinaryOfFour", REG_BINARY, std::string("\x7c\xfc\xff\xff", 4), std::nullopt},
        StoredCase{"BigEndianDword", REG_DWORD_BIG_ENDIAN, std::string("\x00\x00\x00\x05", 4),
                   std::nullopt},
        // The bytes there are the low ones.
        StoredCase{"ShortDword", REG_DWORD, std::string("\x05\x01", 2), 0x105},
        StoredCase{"LongDword", REG_DWORD, std::string("\x05\x00\x00\x00\x07\x00\x00\x00", 8),
                   std::nullopt},
        StoredCase{"LongString", REG_SZ, std::string("a long text value\0", 18), std::nullopt}),
    CaseLabel<StoredCase>);
#endif

}  // namespace
}  // namespace kestavo::test
