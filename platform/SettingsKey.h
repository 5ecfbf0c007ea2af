#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace kestavo::platform {

// A per-user settings key that holds named signed 32-bit numbers beside
// values of other kinds: HKEY_CURRENT_USER\<path> in the Windows registry, a
// typed text file under $XDG_CONFIG_HOME on Linux (platform/linux/settingsfile/).
// No call reports a failure: a key that cannot be opened reads as empty and
// drops its writes.
//
// Writes are lasting once Close has returned. Windows writes each value
// through the registry as it is set. Linux collects them and writes them all
// when the key closes, in one replace of the file, so that a crash leaves
// every value of a close or none; it reads the file once, as the key opens,
// so that the reads see one state of it whatever other instances save
// meanwhile.
class SettingsKey {
  public:
    SettingsKey();
    ~SettingsKey();
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    // Opens the key, creating it and its missing parents when absent.
    void CreateOrOpen(std::string_view path);
    [[nodiscard]] bool IsOpen() const;
    // The value's number, this key's own writes included; nothing when the
    // value is missing or of another kind.
    [[nodiscard]] std::optional<std::int32_t> QueryDword(std::string_view name) const;
    // Creates or replaces the value as a 32-bit number.
    void SetDword(std::string_view name, std::int32_t value);
    void Close() noexcept;

  private:
    struct State;  // each system's own, defined by its backend
    std::unique_ptr<State> state_;
};

}  // namespace kestavo::platform
