/*
 * Opens the path once and does every check and read on that one descriptor, so a path swapped
 * meanwhile cannot mix two files. The type and size are checked before the first read, and a
 * failure part way drops the text already gathered.
 */
#include "platform/linux/ReadSettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace kestavo::platform {
namespace {

// Reads to the end; false on a read error or when the file grows past the limit.
bool ReadAll(int descriptor, std::string& text) {
    std::array<char, 16384> chunk{};
    for (;;) {
        const ssize_t count = read(descriptor, chunk.data(), chunk.size());
        if (count == 0) {
            return true;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.append(chunk.data(), static_cast<std::size_t>(count));
        // The size seen by fstat may be outdated, so the limit is checked again after each chunk;
        // text overshoots it by at most 16384 bytes.
        if (text.size() > kLargestSettingsFile) {
            return false;
        }
    }
}

SettingsFileContent ReadOpenFile(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) > kLargestSettingsFile) {
        return {SettingsFileState::Unusable, {}, 0};
    }
    SettingsFileContent content{SettingsFileState::Read, {}, status.st_mode & 07777};
    content.text.reserve(static_cast<std::size_t>(status.st_size));
    if (!ReadAll(descriptor, content.text)) {
        return {SettingsFileState::Unusable, {}, 0};
    }
    return content;
}

}  // namespace

SettingsFileContent ReadSettingsFile(const std::string& path) {
    // O_NONBLOCK lets a FIFO without a writer open at once; S_ISREG in ReadOpenFile then refuses
    // it.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return {errno == ENOENT ? SettingsFileState::Missing : SettingsFileState::Unusable, {}, 0};
    }
    SettingsFileContent content = ReadOpenFile(descriptor);
    close(descriptor);
    return content;
}

}  // namespace kestavo::platform
