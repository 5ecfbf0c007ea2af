/*
 * Writes the content to a temporary file beside the target and renames it over the target once its
 * bytes are synced and the descriptor closed. Both names share a folder because rename cannot
 * cross filesystems. A failure before or at the rename removes the temporary file and leaves the
 * target alone.
 */
#include "platform/linux/ReplaceFileAtomically.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/SyncFolder.h"

namespace kestavo::platform {
namespace {

constexpr int kNameAttempts = 100;

bool WriteAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = write(descriptor, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may take fewer bytes than asked: 10 offered and 4 taken leaves 6 for the next
        // round.
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// A name no other writer uses: the process id tells concurrent instances
// apart, the counter a leftover of an earlier process with the same id.
int CreateTemporaryFile(const std::string& folder, const std::string& fileName, std::string& path) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        path.assign(folder).append("/.").append(fileName).append(".");
        path.append(std::to_string(getpid())).append("-").append(std::to_string(attempt));
        path.append(".tmp");
        const int descriptor =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a taken name is worth another try; any other error, such as a missing folder, would
        // repeat.
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    return -1;
}

// The mode is set before fsync so that it is synced with the bytes; fchmod, unlike open, ignores
// the umask.
bool FillAndSync(int descriptor, std::string_view content, std::optional<mode_t> permissions) {
    return WriteAll(descriptor, content) &&
           (!permissions || fchmod(descriptor, *permissions) == 0) && fsync(descriptor) == 0;
}

}  // namespace

bool ReplaceFileAtomically(const std::string& folder, const std::string& fileName,
                           std::string_view content, std::optional<mode_t> permissions) {
    std::string temporaryPath;
    const int descriptor = CreateTemporaryFile(folder, fileName, temporaryPath);
    if (descriptor < 0) {
        return false;
    }
    const bool filled = FillAndSync(descriptor, content, permissions);
    // Closed even when filling failed, so the descriptor never leaks.
    const bool closed = close(descriptor) == 0;
    if (!filled || !closed ||
        rename(temporaryPath.c_str(), (folder + '/' + fileName).c_str()) != 0) {
        unlink(temporaryPath.c_str());
        return false;
    }
    // The rename is done either way; a failed sync only makes it less lasting.
    SyncFolder(folder);
    return true;
}

}  // namespace kestavo::platform
