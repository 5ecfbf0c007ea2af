#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "settings/WindowPlacement.h"
#include "tests/support/TempFolder.h"

namespace kestavo::test {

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

// A user whose config home is a fresh, not yet existing folder under a
// temporary root: $XDG_CONFIG_HOME is <root>/config, $HOME is <root>/home.
class SettingsHomeTest : public ::testing::Test {
  protected:
    SettingsHomeTest();

    [[nodiscard]] const std::string& Root() const { return root_.Path(); }
    [[nodiscard]] std::string ConfigHome() const { return root_.PathOf("config"); }
    [[nodiscard]] std::string SettingsFolder() const { return ConfigHome() + "/Kestavo"; }
    [[nodiscard]] std::string SettingsFile() const { return SettingsFolder() + "/Settings.conf"; }

    // Puts the settings file there, creating its folders.
    void WriteSettings(std::string_view text) const;
    // The settings file's bytes; nothing when there is no such file.
    [[nodiscard]] std::optional<std::string> ReadSettings() const;

    // One run of the program as far as the store goes: the window starts
    // at `templateCorner`, the store restores, the user leaves the window at
    // `endCorner` (or where it was put), the store saves. Gives the moves the
    // store made.
    static std::vector<ScreenPoint> RunOnce(ScreenPoint templateCorner,
                                            std::optional<ScreenPoint> endCorner = std::nullopt);

  private:
    TempFolder root_;
    ScopedEnvironment configHome_;
    ScopedEnvironment home_;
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
