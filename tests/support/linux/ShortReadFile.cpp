#include "tests/support/ShortReadFile.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

namespace kestavo::test {
namespace {

constexpr std::size_t kConfigSize = 256;
constexpr int kNoNamespace = 126;
constexpr int kNoProgram = 127;

// A device whose configuration space is the classic 256 bytes (a PCI
// Express one reports 4096); empty when there is none.
std::string DeviceWithConfigOf256() {
    std::error_code error;
    const std::filesystem::directory_iterator devices("/sys/bus/pci/devices", error);
    const auto found = std::find_if(begin(devices), end(devices), [](const auto& device) {
        std::error_code unreadable;
        return std::filesystem::file_size(device.path() / "config", unreadable) == kConfigSize;
    });
    return found == end(devices) ? std::string() : found->path().string();
}

bool WriteWhole(const char* path, const char* text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const auto length = static_cast<ssize_t>(std::strlen(text));
    const bool written = write(fd, text, static_cast<std::size_t>(length)) == length;
    return close(fd) == 0 && written;
}

// In the child: root of a new user namespace, mapped to root outside, with
// a mount namespace of its own that the FUSE mount may be made in.
bool BecomeRootOfOwnUserNamespace() {
    return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
           WriteWhole("/proc/self/setgroups", "deny") &&
           WriteWhole("/proc/self/uid_map", "0 0 1") && WriteWhole("/proc/self/gid_map", "0 0 1");
}

}  // namespace

ShortReadFile::ShortReadFile() {
    if (geteuid() != 0) {
        whyNot_ = "needs root to mount a FUSE mirror in a namespace of its own";
        return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        whyNot_ = "no /dev/fuse here";
        return;
    }
    const std::string device = DeviceWithConfigOf256();
    if (device.empty()) {
        whyNot_ = "no PCI configuration file of 256 bytes here";
        return;
    }
    Start(device);
}

void ShortReadFile::Start(const std::string& device) {
    const std::string mirror = folder_.PathOf("device");
    const std::string said = folder_.PathOf("bindfs.txt");
    if (mkdir(mirror.c_str(), 0700) != 0) {
        whyNot_ = "cannot make the mount point";
        return;
    }
    const pid_t parent = getpid();
    daemon_ = fork();
    if (daemon_ < 0) {
        whyNot_ = "fork failed";
        return;
    }
    if (daemon_ == 0) {
        const int out = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || dup2(out, 1) != 1 || dup2(out, 2) != 2 || !BecomeRootOfOwnUserNamespace()) {
            _exit(kNoNamespace);
        }
        // A crashed test leaves no daemon behind, and with it no mount.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
            _exit(kNoNamespace);
        }
        // Without allow_other, which bindfs adds for root: the kernel lets
        // no process outside the daemon's user namespace into such a mount.
        // direct_io hands every read to the daemon as it comes, past the
        // page cache.
        execlp("bindfs", "bindfs", "-f", "-r", "--no-allow-other", "-o", "direct_io",
               device.c_str(), mirror.c_str(), static_cast<char*>(nullptr));
        _exit(kNoProgram);
    }
    const std::string config = "/proc/" + std::to_string(daemon_) + "/root" + mirror + "/config";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        struct stat status {};
        if (stat(config.c_str(), &status) == 0 &&
            status.st_size == static_cast<off_t>(kConfigSize)) {
            Check(config);
            return;
        }
        int exit = 0;
        if (waitpid(daemon_, &exit, WNOHANG) == daemon_) {
            daemon_ = -1;
            const int code = WIFEXITED(exit) ? WEXITSTATUS(exit) : -1;
            whyNot_ = code == kNoProgram ? "bindfs is not installed"
                      : code == kNoNamespace
                          ? "cannot make a user namespace of its own"
                          : "bindfs could not mount: " + folder_.Read("bindfs.txt");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    whyNot_ = "the FUSE mirror did not show up: " + folder_.Read("bindfs.txt");
}

// Takes the mirror's file only when one read of all its bytes really ends
// short, and not at none of them (an error would pass for a short read).
void ShortReadFile::Check(const std::string& config) {
    std::array<char, kConfigSize> bytes{};
    const int fd = open(config.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : read(fd, bytes.data(), bytes.size());
    if (fd >= 0) {
        close(fd);
    }
    if (got > 0 && static_cast<std::size_t>(got) < bytes.size()) {
        path_ = config;
    } else {
        whyNot_ = "the mirror's configuration file read " + std::to_string(got) + " of " +
                  std::to_string(bytes.size()) + " bytes";
    }
}

ShortReadFile::~ShortReadFile() {
    if (daemon_ > 0) {
        kill(daemon_, SIGKILL);
        waitpid(daemon_, nullptr, 0);
    }
}

}  // namespace kestavo::test
