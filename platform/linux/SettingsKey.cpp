#include "platform/SettingsKey.h"

#include <bit>
#include <optional>
#include <utility>

#include "platform/linux/CreateFileIfMissing.h"
#include "platform/linux/CreateFolderPath.h"
#include "platform/linux/ReadSettingsFile.h"
#include "platform/linux/ReplaceFileAtomically.h"
#include "platform/linux/SettingsFileLocation.h"
#include "platform/linux/SettingsText.h"

namespace kestavo::platform {

// An open key is the place of its file. Every read and write goes to the
// file as it is at that moment, so several instances see each other's
// values and a write keeps what others have put there meanwhile.
struct SettingsKey::State {
    SettingsFileLocation location;
};

SettingsKey::~SettingsKey() {
    Close();
}

void SettingsKey::CreateOrOpen(std::string_view path) {
    Close();
    std::optional<SettingsFileLocation> location = SettingsFileLocationFor(path);
    if (!location || !CreateFolderPath(location->folder) ||
        !CreateFileIfMissing(location->folder, location->fileName)) {
        return;
    }
    state_ = new State{std::move(*location)};
}

bool SettingsKey::IsOpen() const {
    return state_ != nullptr;
}

SettingsValue SettingsKey::Query(std::string_view name) const {
    if (state_ == nullptr) {
        return {};
    }
    const SettingsFileContent content = ReadSettingsFile(state_->location.Path());
    if (content.state != SettingsFileState::Read) {
        return {};
    }
    return FindSettingsValue(content.text, name);
}

void SettingsKey::SetDword(std::string_view name, std::uint32_t value) {
    if (state_ == nullptr || !IsStorableValueName(name)) {
        return;
    }
    const SettingsFileLocation& location = state_->location;
    const SettingsFileContent content = ReadSettingsFile(location.Path());
    // What could not be read cannot be kept; leave it as it is rather than
    // lose it.
    if (content.state == SettingsFileState::Unusable) {
        return;
    }
    const bool exists = content.state == SettingsFileState::Read;
    ReplaceFileAtomically(location.folder, location.fileName,
                          WithDwordValue(content.text, name, std::bit_cast<std::int32_t>(value)),
                          exists ? std::optional<mode_t>(content.permissions) : std::nullopt);
}

void SettingsKey::Close() noexcept {
    delete state_;
    state_ = nullptr;
}

}  // namespace kestavo::platform
