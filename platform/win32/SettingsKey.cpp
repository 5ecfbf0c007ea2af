#include "platform/SettingsKey.h"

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
    state_ = new State{key};
}

bool SettingsKey::IsOpen() const {
    return state_ != nullptr;
}

SettingsValue SettingsKey::Query(std::string_view name) const {
    SettingsValue value;
    const TerminatedName valueName(name);
    if (state_ == nullptr || !valueName.Fits()) {
        return value;
    }
    DWORD type = REG_NONE;
    auto length = static_cast<DWORD>(value.data.size());
    const LSTATUS status = RegQueryValueExA(state_->key, valueName.CStr(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(value.data.data()), &length);
    // ERROR_MORE_DATA: the value exists but is longer than 4 bytes; its type
    // is known, its data was not delivered.
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) {
        return value;
    }
    value.type = type == REG_DWORD ? SettingsValueType::Dword : SettingsValueType::Other;
    value.length = status == ERROR_SUCCESS ? length : 0;
    if (status != ERROR_SUCCESS) {
        value.data.fill(std::byte{0});
    }
    return value;
}

void SettingsKey::SetDword(std::string_view name, std::uint32_t value) {
    const TerminatedName valueName(name);
    if (state_ == nullptr || !valueName.Fits()) {
        return;
    }
    const DWORD data = value;
    RegSetValueExA(state_->key, valueName.CStr(), 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&data), sizeof data);
}

void SettingsKey::Close() noexcept {
    if (state_ != nullptr) {
        RegCloseKey(state_->key);
        delete state_;
        state_ = nullptr;
    }
}

}  // namespace kestavo::platform
