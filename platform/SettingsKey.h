#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestavo::platform {

enum class SettingsValueType { None, Dword, Other };

// What a read of one named value found: whether it exists, its type, and at
// most the first 4 bytes of its data.
struct SettingsValue {
    SettingsValueType type = SettingsValueType::None;
    std::array<std::byte, 4> data{};
    std::size_t length = 0;
};

// The per-user settings key (Win32: HKEY_CURRENT_USER\<path> in the
// registry; POSIX: a typed text file under $XDG_CONFIG_HOME). Every call
// reports nothing: a key that cannot be opened reads as empty and drops
// writes.
class SettingsKey {
  public:
    SettingsKey() = default;
    ~SettingsKey();
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    // Opens the key, creating it and its missing parents when absent.
    void CreateOrOpen(std::string_view path);
    [[nodiscard]] bool IsOpen() const;
    [[nodiscard]] SettingsValue Query(std::string_view name) const;
    // Creates or replaces a 32-bit value (stored as its two's-complement bits).
    void SetDword(std::string_view name, std::uint32_t value);
    void Close() noexcept;

  private:
    struct State;
    State* state_ = nullptr;
};

}  // namespace kestavo::platform
