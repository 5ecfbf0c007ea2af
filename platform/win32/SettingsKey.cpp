#include "platform/SettingsKey.h"

#include <bit>
#include <cstring>

#include <windows.h>

namespace kestavo::platform {
namespace {

// Key paths and value names arrive as views; the registry wants them
// zero-terminated. One that does not fit is not used at all rather than
// cut, which would address another key or value.
class TerminatedName {
  public:
    explicit TerminatedName(std::string_view text) {
        fits_ = text.size() < sizeof chars_;
        if (fits_) {
            std::memcpy(chars_, text.data(), text.size());
            chars_[text.size()] = '\0';
        }
    }
    [[nodiscard]] bool Fits() const { return fits_; }
    [[nodiscard]] const char* CStr() const { return chars_; }

  private:
    char chars_[512] = {};
    bool fits_ = false;
};

}  // namespace

struct SettingsKey::State {
    HKEY key = nullptr;
};

SettingsKey::SettingsKey() = default;

SettingsKey::~SettingsKey() {
    Close();
}

void SettingsKey::CreateOrOpen(std::string_view path) {
    Close();
    const TerminatedName name(path);
    HKEY key = nullptr;
    if (!name.Fits() ||
        RegCreateKeyExA(HKEY_CURRENT_USER, name.CStr(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    state_ = std::make_unique<State>(State{key});
}

bool SettingsKey::IsOpen() const {
    return state_ != nullptr;
}

std::optional<std::int32_t> SettingsKey::QueryDword(std::string_view name) const {
    const TerminatedName valueName(name);
    if (state_ == nullptr || !valueName.Fits()) {
        return std::nullopt;
    }
    // REG_DWORD is the machine's own byte order on every Windows. Room for 4
    // bytes: a shorter REG_DWORD fills the low bytes, a longer one fails with
    // ERROR_MORE_DATA and is no 32-bit number.
    DWORD type = REG_NONE;
    DWORD data = 0;
    DWORD length = sizeof data;
    if (RegQueryValueExA(state_->key, valueName.CStr(), nullptr, &type,
                         reinterpret_cast<BYTE*>(&data), &length) != ERROR_SUCCESS ||
        type != REG_DWORD) {
        return std::nullopt;
    }
    return std::bit_cast<std::int32_t>(data);
}

void SettingsKey::SetDword(std::string_view name, std::int32_t value) {
    const TerminatedName valueName(name);
    if (state_ == nullptr || !valueName.Fits()) {
        return;
    }
    const auto data = std::bit_cast<DWORD>(value);
    RegSetValueExA(state_->key, valueName.CStr(), 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&data), sizeof data);
}

void SettingsKey::Close() noexcept {
    if (state_ != nullptr) {
        RegCloseKey(state_->key);
        state_.reset();
    }
}

}  // namespace kestavo::platform
