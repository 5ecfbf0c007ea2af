#include "platform/FullPath.h"

#include <windows.h>

namespace kestavo::platform {

std::string FullPathOf(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    const std::string given(path);
    // The first call tells the length the full path needs, its terminator
    // included; the path may be longer than MAX_PATH here, the caller tells.
    const DWORD needed = GetFullPathNameA(given.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return {};
    }
    std::string full(needed, '\0');
    const DWORD length = GetFullPathNameA(given.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return {};
    }
    full.resize(length);
    return full;
}

}  // namespace kestavo::platform
