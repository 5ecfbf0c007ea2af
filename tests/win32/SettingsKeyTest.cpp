/*
 * Exercises SettingsKey against the real registry, with raw Win32 calls as the second party. Store
 * plants values of various types and lengths for the key to read, while ExpectStoredDword and
 * KeyExists look at what the key itself left behind. Both sides work on the same path below a
 * parent of the test's own, which is deleted around each test, so every test starts with no key
 * present.
 */
#include "platform/SettingsKey.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tests/win32/support/CaseLabel.h"

namespace kestavo::platform {
namespace {

// A key of the test's own under HKEY_CURRENT_USER, so the program's real
// settings are left alone; removed before and after.
class SettingsKeyTest : public ::testing::Test {
  protected:
    // The process id keeps test programs that run at the same time out of each other's keys.
    const std::string parent = "Software\\Kestavo\\Tests-" + std::to_string(GetCurrentProcessId());
    // Two levels below parent, neither of which exists at the start, so opening has to create the
    // whole chain.
    const std::string path = parent + "\\Deep\\Settings";
    SettingsKey key;

    // Usually there is nothing to delete, so the result is ignored; this clears what a run that
    // broke off may have left under the same process id.
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, parent.c_str()); }
    void TearDown() override {
        // Closed first, so that the key holds no handle into the tree being deleted.
        key.Close();
        RegDeleteTreeA(HKEY_CURRENT_USER, parent.c_str());
    }

    // Writes a value behind the key's back, as another program might.
    void Store(const char* name, DWORD type, const void* data, DWORD size) const {
        HKEY raw = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &raw, nullptr),
                  ERROR_SUCCESS);
        // The registry does not check the length against the type, which lets the tests store a
        // REG_DWORD of 2 or 8 bytes.
        RegSetValueExA(raw, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(raw);
    }

    // Opening, unlike creating, leaves nothing behind, so asking does not change the answer.
    [[nodiscard]] bool KeyExists() const {
        HKEY raw = nullptr;
        const bool exists =
            RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &raw) == ERROR_SUCCESS;
        if (exists) {
            RegCloseKey(raw);
        }
        return exists;
    }

    // What another program reads: the type and the 4 bytes.
    void ExpectStoredDword(const char* name, std::int32_t expected) const {
        // RRF_RT_ANY lets a value of any type through, so that a wrong type fails in the
        // comparison below with both types shown. A value longer than 4 bytes does not fit into
        // data and already fails the ASSERT.
        DWORD type = 0;
        DWORD data = 0;
        DWORD size = sizeof data;
        ASSERT_EQ(
            RegGetValueA(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY, &type, &data, &size),
            ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(size, 4U);
        EXPECT_EQ(static_cast<std::int32_t>(data), expected);
    }
};

TEST_F(SettingsKeyTest, CreatesTheKeyWithItsParents) {
    ASSERT_FALSE(KeyExists());
    key.CreateOrOpen(path);
    EXPECT_TRUE(key.IsOpen());
    EXPECT_TRUE(KeyExists());
    EXPECT_EQ(key.QueryDword("xpos"), std::nullopt);
}

TEST_F(SettingsKeyTest, WritesEachValueThroughAtOnceAndKeepsItAcrossOpens) {
    key.CreateOrOpen(path);
    key.SetDword("xpos", -900);
    // Read while key is still open, so the value has to be there without a Close.
    ExpectStoredDword("xpos", -900);
    key.SetDword("ypos", 80);
    EXPECT_EQ(key.QueryDword("xpos"), -900);
    key.Close();

    key.CreateOrOpen(path);
    EXPECT_EQ(key.QueryDword("xpos"), -900);
    EXPECT_EQ(key.QueryDword("ypos"), 80);
    ExpectStoredDword("ypos", 80);
}

TEST_F(SettingsKeyTest, ReplacesAValueOfAnotherType) {
    // The 3 bytes are the two digits and the terminating zero.
    Store("xpos", REG_SZ, "12", 3);
    key.CreateOrOpen(path);
    EXPECT_EQ(key.QueryDword("xpos"), std::nullopt);
    key.SetDword("xpos", 12);
    EXPECT_EQ(key.QueryDword("xpos"), 12);
    ExpectStoredDword("xpos", 12);
}

// What a read gives for values that others may have stored.
struct StoredCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char* label;
    DWORD type;
    std::string data;
    // Empty where the read must not yield a number.
    std::optional<std::int32_t> expected;
};

class StoredValueTest : public SettingsKeyTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValueTest, OnlyADwordOfAtMostFourBytesIsANumber) {
    const StoredCase& c = GetParam();
    Store("xpos", c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
    key.CreateOrOpen(path);
    EXPECT_EQ(key.QueryDword("xpos"), c.expected);
}

// The lengths are given because a std::string made from a bare literal would end at its first zero
// byte. 7c fc ff ff is 0xFFFFFC7C with the low byte first, which is -900 as a signed number. The
// short value 05 01 reads as 0x105, or 261, while the 8-byte one is refused although its first
// four bytes would make 5.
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
    test::CaseLabel<StoredCase>);

TEST_F(SettingsKeyTest, AClosedKeyReadsEmptyAndDropsWrites) {
    key.SetDword("xpos", 1);
    EXPECT_EQ(key.QueryDword("xpos"), std::nullopt);
    // The dropped write must not have created the key on its own.
    EXPECT_FALSE(KeyExists());

    // A path the registry refuses (it starts with a separator) leaves the key
    // closed.
    key.CreateOrOpen("\\" + path);
    EXPECT_FALSE(key.IsOpen());
    // After a refused open the key behaves just like one that was never opened.
    key.SetDword("xpos", 1);
    EXPECT_EQ(key.QueryDword("xpos"), std::nullopt);
}

}  // namespace
}  // namespace kestavo::platform
