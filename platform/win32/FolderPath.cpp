/*
 * Makes a folder path absolute and builds full file names from it in buffers of the caller. A path
 * or name that does not fit is refused, never cut, since a cut one would name something else.
 */
#include "platform/win32/FolderPath.h"

#include <cstring>

#include <windows.h>

namespace kestavo::platform {

static_assert(kWin32MaxPath == MAX_PATH);

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// "C:\rec\" becomes "C:\rec"; a root such as "C:\" or "\\server\share\"
// keeps its separator, which is part of its name.
std::size_t TrimTrailingSeparators(const char* path, std::size_t length) {
    while (length > 1 && IsSeparator(path[length - 1]) && path[length - 2] != ':' &&
           !IsSeparator(path[length - 2])) {
        --length;
    }
    return length;
}

}  // namespace

FolderPath FolderPath::Of(std::string_view path) {
    // The chooser's path is not zero-terminated where the name begins.
    char given[MAX_PATH] = ".";
    if (!path.empty()) {
        // An equal size is refused too, because the terminator needs the last byte.
        if (path.size() >= sizeof given) {
            return {};
        }
        std::memcpy(given, path.data(), path.size());
        given[path.size()] = '\0';
    }
    FolderPath absolute;
    const DWORD length = GetFullPathNameA(given, MAX_PATH, absolute.text_.data(), nullptr);
    // When the buffer is too small, the call returns the size it needs, terminator included, so
    // MAX_PATH or more means nothing usable was written.
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    absolute.length_ = TrimTrailingSeparators(absolute.text_.data(), length);
    absolute.text_[absolute.length_] = '\0';
    return absolute;
}

bool FolderPath::Join(const char* name, char* into, std::size_t capacity) const {
    if (IsEmpty()) {
        return false;
    }
    // "C:\" already ends in its separator, while "C:\rec" needs one before the name.
    const bool needsSeparator = text_[length_ - 1] != '\\';
    const std::size_t nameLength = std::strlen(name);
    const std::size_t total = length_ + (needsSeparator ? 1 : 0) + nameLength;
    if (total >= capacity) {
        return false;
    }
    std::memcpy(into, text_.data(), length_);
    std::size_t at = length_;
    if (needsSeparator) {
        into[at++] = '\\';
    }
    // The extra byte copies the name's terminator, for which the check above left room.
    std::memcpy(into + at, name, nameLength + 1);
    return true;
}

}  // namespace kestavo::platform
