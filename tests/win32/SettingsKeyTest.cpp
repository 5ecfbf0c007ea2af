#include "platform/SettingsKey.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "tests/win32/support/CaseLabel.h"

namespace kestavo::platform {
namespace {

// A key of the test's own under HKEY_CURRENT_USER, so the program's real
// settings are left alone; removed before and after.
class SettingsKeyTest : public ::testing::Test {
  protected:
    const std::string parent = "Software\\Kestavo\\Tests-" + std::to_string(GetCurrentProcessId());
    const std::string path = parent + "\\Deep\\Settings";
    SettingsKey key;

    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, parent.c_str()); }
    void TearDown() override {
        key.Close();
        RegDeleteTreeA(HKEY_CURRENT_USER, parent.c_str());
    }

    // Writes a value behind the key's back, as another program might.
    void Store(const char* name, DWORD type, const void* data, DWORD size) const {
        HKEY raw = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &raw, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(raw, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(raw);
    }

    [[nodiscard]] bool KeyExists() const {
        HKEY raw = nullptr;
        const bool exists =
            RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &raw) == ERROR_SUCCESS;
        if (exists) {
            RegCloseKey(raw);
        }
        return exists;
    }
};

std::uint32_t BitsOf(const SettingsValue& value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, value.data.data(), sizeof bits);
    return bits;
}

TEST_F(SettingsKeyTest, CreatesTheKeyWithItsParents) {
    ASSERT_FALSE(KeyExists());
    key.CreateOrOpen(path);
    EXPECT_TRUE(key.IsOpen());
    EXPECT_TRUE(KeyExists());
    EXPECT_EQ(key.Query("xpos").type, SettingsValueType::None);
}

TEST_F(SettingsKeyTest, KeepsValuesAsDwordsAcrossOpens) {
    key.CreateOrOpen(path);
    key.SetDword("xpos", static_cast<std::uint32_t>(-900));
    key.SetDword("ypos", 80);
    key.Close();

    key.CreateOrOpen(path);
    const SettingsValue x = key.Query("xpos");
    EXPECT_EQ(x.type, SettingsValueType::Dword);
    EXPECT_EQ(x.length, 4U);
    EXPECT_EQ(static_cast<std::int32_t>(BitsOf(x)), -900);
    EXPECT_EQ(BitsOf(key.Query("ypos")), 80U);

    // What another program sees: REG_DWORD, 4 bytes.
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    ASSERT_EQ(
        RegGetValueA(HKEY_CURRENT_USER, path.c_str(), "ypos", RRF_RT_ANY, &type, &data, &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(size, 4U);
    EXPECT_EQ(data, 80U);
}

TEST_F(SettingsKeyTest, ReplacesAValueOfAnotherType) {
    Store("xpos", REG_SZ, "12", 3);
    key.CreateOrOpen(path);
    EXPECT_EQ(key.Query("xpos").type, SettingsValueType::Other);
    key.SetDword("xpos", 12);
    EXPECT_EQ(key.Query("xpos").type, SettingsValueType::Dword);
}

// What a read reports for values that others may have stored.
struct StoredCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char* label;
    DWORD type;
    std::string data;
    SettingsValueType expectedType;
    std::size_t expectedLength;
};

class StoredValueTest : public SettingsKeyTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValueTest, ReportsTypeAndAtMostFourBytes) {
    const StoredCase& c = GetParam();
    Store("xpos", c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
    key.CreateOrOpen(path);
    const SettingsValue value = key.Query("xpos");
    EXPECT_EQ(value.type, c.expectedType);
    EXPECT_EQ(value.length, c.expectedLength);
    if (c.expectedLength == 4) {
        EXPECT_EQ(std::memcmp(value.data.data(), c.data.data(), 4), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, StoredValueTest,
    ::testing::Values(
        StoredCase{"Dword", REG_DWORD, std::string("\x7c\xfc\xff\xff", 4), SettingsValueType::Dword,
                   4},
        StoredCase{"String", REG_SZ, std::string("-9\0", 3), SettingsValueType::Other, 3},
        StoredCase{"BinaryOfFour", REG_BINARY, std::string("\x01\x02\x03\x04", 4),
                   SettingsValueType::Other, 4},
        StoredCase{"ShortDword", REG_DWORD, std::string("\x05\x00", 2), SettingsValueType::Dword,
                   2},
        // Longer than 4 bytes: the type is known, no data is delivered.
        StoredCase{"LongDword", REG_DWORD, std::string("\x05\x00\x00\x00\x07\x00\x00\x00", 8),
                   SettingsValueType::Dword, 0},
        StoredCase{"LongString", REG_SZ, std::string("a long text value\0", 18),
                   SettingsValueType::Other, 0}),
    test::CaseLabel<StoredCase>);

TEST_F(SettingsKeyTest, AClosedKeyReadsEmptyAndDropsWrites) {
    key.SetDword("xpos", 1);
    EXPECT_EQ(key.Query("xpos").type, SettingsValueType::None);
    EXPECT_FALSE(KeyExists());

    // A path the registry refuses (it starts with a separator) leaves the key
    // closed.
    key.CreateOrOpen("\\" + path);
    EXPECT_FALSE(key.IsOpen());
    key.SetDword("xpos", 1);
    EXPECT_EQ(key.Query("xpos").type, SettingsValueType::None);
}

}  // namespace
}  // namespace kestavo::platform
