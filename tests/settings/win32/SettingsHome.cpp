/*
 * Gives each settings test on Windows an empty program key in the real registry, and reads and
 * plants values there with direct registry calls. The fixture deletes the whole tree on both sides
 * of a test, so keys planted below it go too.
 */
#include "tests/settings/SettingsHome.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace kestavo::test {
namespace {

// Everything of the program's under HKEY_CURRENT_USER.
constexpr const char* kProgramKey = "Software\\Kestavo";

// Creates the key with any missing parents, or opens the one there, and replaces a value of the
// same name. `size` counts bytes.
void Store(std::string_view keyPath, std::string_view name, DWORD type, const void* data,
           DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, std::string(keyPath).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot create the key " + std::string(keyPath));
    }
    // The result is held back so that the key is closed before a failure throws.
    const LSTATUS stored = RegSetValueExA(key, std::string(name).c_str(), 0, type,
                                          static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    if (stored != ERROR_SUCCESS) {
        throw std::runtime_error("cannot store " + std::string(name));
    }
}

}  // namespace

SettingsHomeTest::SettingsHomeTest() {
    // The tree is often not there yet, so a failed delete is not an error here.
    RegDeleteTreeA(HKEY_CURRENT_USER, kProgramKey);
}

SettingsHomeTest::~SettingsHomeTest() {
    RegDeleteTreeA(HKEY_CURRENT_USER, kProgramKey);
}

bool SettingsHomeTest::KeyExists(std::string_view keyPath) {
    HKEY key = nullptr;
    // Opens without creating, so that asking does not change the answer.
    const bool exists = RegOpenKeyExA(HKEY_CURRENT_USER, std::string(keyPath).c_str(), 0, KEY_READ,
                                      &key) == ERROR_SUCCESS;
    if (exists) {
        RegCloseKey(key);
    }
    return exists;
}

std::optional<std::int32_t> SettingsHomeTest::StoredDword(std::string_view name,
                                                          std::string_view keyPath) {
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    // Any type is let through and checked afterwards. Data longer than 4 bytes makes the call
    // fail, and shorter data shows in the returned size.
    if (RegGetValueA(HKEY_CURRENT_USER, std::string(keyPath).c_str(), std::string(name).c_str(),
                     RRF_RT_ANY, &type, &data, &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof data) {
        return std::nullopt;
    }
    // Reads the same 32 bits as signed: 0xFFFFFC7C gives -900.
    return static_cast<std::int32_t>(data);
}

void SettingsHomeTest::StoreDword(std::string_view name, std::int32_t value,
                                  std::string_view keyPath) {
    const auto data = static_cast<DWORD>(value);
    Store(keyPath, name, REG_DWORD, &data, sizeof data);
}

void SettingsHomeTest::StoreString(std::string_view name, std::string_view text,
                                   std::string_view keyPath) {
    const std::string terminated(text);
    // The stored size includes the terminating zero, so "12" takes 3 bytes.
    Store(keyPath, name, REG_SZ, terminated.c_str(), static_cast<DWORD>(terminated.size() + 1));
}

}  // namespace kestavo::test
