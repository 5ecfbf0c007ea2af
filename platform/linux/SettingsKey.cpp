#include "platform/SettingsKey.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/settingsfile/SettingsFile.h"
#include "platform/linux/settingsfile/SettingsFileLocation.h"
#include "platform/linux/settingsfile/SettingsText.h"

namespace kestavo::platform {
namespace {

struct DwordWrite {
    std::string name;
    std::int32_t value = 0;
};

// Applies the writes to the file as it is now, so that what other instances
// have put there meanwhile is kept, in one replace.
// A failed save says so in one line on stderr; the window stays quiet.
void WriteToFile(const SettingsFileLocation& location, const std::vector<DwordWrite>& writes) {
    SettingsFileContent found = ReadSettingsFile(location);
    // What could not be read cannot be kept; leave it as it is rather than
    // lose it (ReplaceSettingsFile refuses it and says why).
    std::string text = std::move(found.text);
    for (const DwordWrite& write : writes) {
        text = WithDwordValue(text, write.name, write.value);
    }
    std::string why;
    if (!ReplaceSettingsFile(found, text, why)) {
        (void)std::fprintf(stderr, "kestavo: the window position was not saved in %s: %s\n",
                           found.file.Path().c_str(), why.c_str());
    }
}

// The write of `name` among `writes`, or their end.
template <typename Writes>
auto FindWrite(Writes& writes, std::string_view name) {
    return std::find_if(writes.begin(), writes.end(),
                        [name](const DwordWrite& write) { return write.name == name; });
}

}  // namespace

// An open key is the place of its file, the file's text as the key opened,
// and the writes made since, in the order they were first made.
struct SettingsKey::State {
    SettingsFileLocation location;
    std::string textAtOpen;
    std::vector<DwordWrite> writes;
};

SettingsKey::SettingsKey() = default;

SettingsKey::~SettingsKey() {
    Close();
}

void SettingsKey::CreateOrOpen(std::string_view path) {
    Close();
    std::optional<SettingsFileLocation> location = SettingsFileLocationFor(path);
    if (!location || !CreateSettingsFile(*location)) {
        return;
    }
    SettingsFileContent found = ReadSettingsFile(*location);
    state_ = std::make_unique<State>(State{std::move(*location), std::move(found.text), {}});
}

bool SettingsKey::IsOpen() const {
    return state_ != nullptr;
}

std::optional<std::int32_t> SettingsKey::QueryDword(std::string_view name) const {
    if (state_ == nullptr) {
        return std::nullopt;
    }
    const auto written = FindWrite(std::as_const(state_->writes), name);
    if (written != state_->writes.end()) {
        return written->value;
    }
    return FindDwordValue(state_->textAtOpen, name);
}

void SettingsKey::SetDword(std::string_view name, std::int32_t value) {
    if (state_ == nullptr || !IsStorableValueName(name)) {
        return;
    }
    std::vector<DwordWrite>& writes = state_->writes;
    const auto written = FindWrite(writes, name);
    if (written != writes.end()) {
        written->value = value;
    } else {
        writes.push_back({std::string(name), value});
    }
}

void SettingsKey::Close() noexcept {
    if (state_ == nullptr) {
        return;
    }
    if (!state_->writes.empty()) {
        try {
            WriteToFile(state_->location, state_->writes);
        } catch (const std::exception&) {
            // Out of memory for the text: the writes are lost, as any that fail.
        }
    }
    state_.reset();
}

}  // namespace kestavo::platform
