/*
 * Implements the Linux half of the test fixture, pointing the config and home variables into a
 * temporary folder and accessing the settings file directly. The helpers taking a key path ask the
 * platform code for the file's location, while lines are put together here as plain text, so a
 * test can store values without going through the key class.
 */
#include "tests/settings/SettingsHome.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/linux/settingsfile/SettingsFileLocation.h"
#include "platform/linux/settingsfile/SettingsText.h"

namespace kestavo::test {
namespace {

// The settings file of `keyPath` under the current config home.
std::string SettingsFileOf(std::string_view keyPath) {
    const std::optional<platform::SettingsFileLocation> location =
        platform::SettingsFileLocationFor(keyPath);
    if (!location) {
        // Throwing makes a bad key path fail the test instead of looking like a missing key.
        throw std::runtime_error("no settings file for " + std::string(keyPath));
    }
    return location->Path();
}

void AppendLine(std::string_view keyPath, const std::string& line) {
    const std::string file = SettingsFileOf(keyPath);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    // A missing file counts as empty. Earlier lines are not searched, so storing a name twice
    // leaves two lines.
    WriteFile(file, ReadFile(file).value_or("") + line + "\n");
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    if (const char* previous = std::getenv(name_.c_str())) {
        // Copied, since the pointer from getenv may not outlive the change below.
        previous_ = previous;
    }
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (previous_) {
        setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        // A variable that was unset before becomes unset again, which differs from being set to an
        // empty string.
        unsetenv(name_.c_str());
    }
}

// `root_` is declared before the two variables, so its paths are ready here, and both variables
// are put back before it is destroyed.
SettingsHomeTest::SettingsHomeTest()
    : configHome_("XDG_CONFIG_HOME", root_.PathOf("config")), home_("HOME", root_.PathOf("home")) {}

SettingsHomeTest::~SettingsHomeTest() = default;

bool SettingsHomeTest::KeyExists(std::string_view keyPath) {
    return PathExists(SettingsFileOf(keyPath));
}

std::optional<std::int32_t> SettingsHomeTest::StoredDword(std::string_view name,
                                                          std::string_view keyPath) {
    const std::optional<std::string> text = ReadFile(SettingsFileOf(keyPath));
    // A missing file and a value that is not a dword both give nothing.
    return text ? platform::FindDwordValue(*text, name) : std::nullopt;
}

void SettingsHomeTest::StoreDword(std::string_view name, std::int32_t value,
                                  std::string_view keyPath) {
    AppendLine(keyPath, std::string(name) + "=dword:" + std::to_string(value));
}

void SettingsHomeTest::StoreString(std::string_view name, std::string_view text,
                                   std::string_view keyPath) {
    AppendLine(keyPath, std::string(name) + "=string:" + std::string(text));
}

void SettingsHomeTest::WriteSettings(std::string_view text) const {
    std::filesystem::create_directories(SettingsFolder());
    WriteFile(SettingsFile(), text);
}

std::optional<std::string> SettingsHomeTest::ReadSettings() const {
    return ReadFile(SettingsFile());
}

}  // namespace kestavo::test
