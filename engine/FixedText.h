#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace kestavo {

// Zero-terminated text in fixed storage of Capacity bytes (terminator
// included). Assigning or appending more than fits keeps what fits, so the
// text is always terminated; callers that must not lose characters check
// the length first.
template <std::size_t Capacity>
class FixedText {
    static_assert(Capacity > 0);

  public:
    static constexpr std::size_t kMaxLength = Capacity - 1;

    FixedText() = default;
    explicit FixedText(std::string_view text) { Assign(text); }

    void Assign(std::string_view text) {
        length_ = 0;
        Append(text);
    }

    void Append(std::string_view text) {
        const std::size_t count = std::min(text.size(), kMaxLength - length_);
        std::copy_n(text.data(), count, chars_.data() + length_);
        length_ += count;
        chars_[length_] = '\0';
    }

    [[nodiscard]] std::string_view View() const { return {chars_.data(), length_}; }
    [[nodiscard]] const char* CStr() const { return chars_.data(); }
    [[nodiscard]] std::size_t Length() const { return length_; }

    friend bool operator==(const FixedText& text, std::string_view other) {
        return text.View() == other;
    }

  private:
    std::array<char, Capacity> chars_{};
    std::size_t length_ = 0;
};

// The longest file name, and on Windows the longest full path, that
// Kestavo handles: what the Win32 ANSI file calls take (MAX_PATH, 260 with
// the terminator). Linux keeps the same limit for names, so a series is
// named alike on both systems.
inline constexpr std::size_t kMaxPathLength = 259;

// A file name without a folder.
using FileNameText = FixedText<kMaxPathLength + 1>;

// Room for the line that says why a follow-on file is waited on.
inline constexpr std::size_t kWaitReasonRoom = 1024;

}  // namespace kestavo
