#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/WindowPlacement.h"
#include "settings/WindowPositionStore.h"
#include "tests/support/TempFolder.h"

namespace kestavo::test {

#ifndef _WIN32
// Sets an environment variable (or unsets it, for nothing) until the scope ends.
class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};
#endif

// A user with no settings yet. Linux: the config home is a fresh, not yet
// existing folder under a temporary root ($XDG_CONFIG_HOME is <root>/config,
// $HOME is <root>/home). Windows: HKEY_CURRENT_USER\Software\Kestavo is
// removed before and after, so the tests that use it hold CTest's lock on
// the settings key.
class SettingsHomeTest : public ::testing::Test {
  public:
    SettingsHomeTest(const SettingsHomeTest&) = delete;
    SettingsHomeTest& operator=(const SettingsHomeTest&) = delete;

  protected:
    SettingsHomeTest();
    ~SettingsHomeTest() override;

    // What another program finds under the key, read or put there behind
    // the key's back. Linux: the key's settings file; Windows: the registry.
    [[nodiscard]] static bool KeyExists(std::string_view keyPath = kSettingsKeyPath);
    // The value as a 32-bit number (Windows: a REG_DWORD of 4 bytes); nothing
    // when it is missing or of another kind.
    [[nodiscard]] static std::optional<std::int32_t> StoredDword(
        std::string_view name, std::string_view keyPath = kSettingsKeyPath);
    static void StoreDword(std::string_view name, std::int32_t value,
                           std::string_view keyPath = kSettingsKeyPath);
    // A value of another kind (Windows: REG_SZ).
    static void StoreString(std::string_view name, std::string_view text,
                            std::string_view keyPath = kSettingsKeyPath);

    // One run of the program as far as the store goes: the window starts
    // at `templateCorner`, the store restores, the user leaves the window at
    // `endCorner` (or where it was put), the store saves. Gives the moves the
    // store made.
    static std::vector<ScreenPoint> RunOnce(ScreenPoint templateCorner,
                                            std::optional<ScreenPoint> endCorner = std::nullopt);

#ifndef _WIN32
    [[nodiscard]] const std::string& Root() const {
        return root_.Path();
    }
    [[nodiscard]] std::string ConfigHome() const {
        return root_.PathOf("config");
    }
    [[nodiscard]] std::string SettingsFolder() const {
        return ConfigHome() + "/Kestavo";
    }
    [[nodiscard]] std::string SettingsFile() const {
        return SettingsFolder() + "/Settings.conf";
    }

    // Puts the settings file there, creating its folders.
    void WriteSettings(std::string_view text) const;
    // The settings file's bytes; nothing when there is no such file.
    [[nodiscard]] std::optional<std::string> ReadSettings() const;

  private:
    TempFolder root_;
    ScopedEnvironment configHome_;
    ScopedEnvironment home_;
#endif
};

// Names each case of a test table after its `name` member.
struct ByCaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& tested) const {
        return tested.param.name;
    }
};

[[nodiscard]] bool PathExists(const std::string& path);
[[nodiscard]] std::optional<std::string> ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view content);

}  // namespace kestavo::test
