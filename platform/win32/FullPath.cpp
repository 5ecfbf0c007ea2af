#include "platform/FullPath.h"

#include <windows.h>

#include <string>

namespace kestavo::platform {
namespace {

// `text` in the ANSI code page as UTF-16; empty when it holds no valid text.
std::wstring Widened(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

// `wide` back in the ANSI code page.
std::string Narrowed(const std::wstring& wide) {
    const int length =
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text.data(), length, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(length - 1));
    return text;
}

// The ...A call stops at MAX_PATH. A longer full path (a long working
// directory and a relative name) is still told, so that the caller refuses
// it as too long and not as a path that cannot be made full.
std::string LongFullPathOf(const std::string& given) {
    const std::wstring wide = Widened(given);
    if (wide.empty()) {
        return {};
    }
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return {};
    }
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return {};
    }
    full.resize(length);
    return Narrowed(full);
}

}  // namespace

std::string FullPathOf(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    const std::string given(path);
    // The first call tells the length the full path needs, its terminator
    // included.
    const DWORD needed = GetFullPathNameA(given.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return LongFullPathOf(given);
    }
    std::string full(needed, '\0');
    const DWORD length = GetFullPathNameA(given.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return LongFullPathOf(given);
    }
    full.resize(length);
    return full;
}

}  // namespace kestavo::platform
