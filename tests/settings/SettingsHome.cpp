#include "tests/settings/SettingsHome.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "settings/WindowPositionStore.h"
#include "tests/settings/RecordingPlacement.h"

namespace kestavo::test {

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    if (const char* previous = std::getenv(name_.c_str())) {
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
        unsetenv(name_.c_str());
    }
}

SettingsHomeTest::SettingsHomeTest()
    : configHome_("XDG_CONFIG_HOME", root_.PathOf("config")), home_("HOME", root_.PathOf("home")) {}

void SettingsHomeTest::WriteSettings(std::string_view text) const {
    std::filesystem::create_directories(SettingsFolder());
    WriteFile(SettingsFile(), text);
}

std::optional<std::string> SettingsHomeTest::ReadSettings() const {
    return ReadFile(SettingsFile());
}

std::vector<ScreenPoint> SettingsHomeTest::RunOnce(ScreenPoint templateCorner,
                                                   std::optional<ScreenPoint> endCorner) {
    RecordingPlacement window(templateCorner);
    WindowPositionStore store;
    store.RestoreWindowPosition(window);
    if (endCorner) {
        window.Drag(*endCorner);
    }
    store.SaveWindowPosition(window);
    return window.moves;
}

bool PathExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace kestavo::test
