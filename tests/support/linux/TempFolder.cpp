/*
 * Makes, fills and removes the tests' temporary folders on Linux, and switches the working
 * directory for a scope. A TempFolder gets its unique path from mkdtemp, and its other methods
 * build on that path. Failing to create the folder, write a file or change directory throws, while
 * clean-up ignores errors.
 */
#include "tests/support/TempFolder.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace kestavo::test {
namespace {

int RemoveEntry(const char* path, const struct stat* /*status*/, int /*flag*/, FTW* /*ftw*/) {
    (void)remove(path);  // best effort: a test's leftovers must not fail it
    return 0;
}

}  // namespace

TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kestavo-test-XXXXXX";
    // mkdtemp writes the chosen name over the six X's in place, so it needs a writable, terminated
    // buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = buffer.data();
}

TempFolder::~TempFolder() {
    // FTW_DEPTH visits a folder after its contents, when remove can succeed; FTW_PHYS removes
    // links themselves and does not walk into their targets.
    nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void TempFolder::Write(std::string_view name, std::string_view content) const {
    Write(name, content, 0644);
}

void TempFolder::Write(std::string_view name, std::string_view content, mode_t mode) const {
    const std::string path = PathOf(name);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0 ||
        write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        throw std::runtime_error("cannot write " + path);
    }
    close(fd);
    // open applies the umask and ignores the mode for a file that already exists; chmod sets it in
    // both cases.
    chmod(path.c_str(), mode);
}

bool TempFolder::Exists(std::string_view name) const {
    struct stat status {};
    // lstat, so a dangling symbolic link still exists.
    return lstat(PathOf(name).c_str(), &status) == 0;
}

void TempFolder::MakeFolder(std::string_view name) const {
    mkdir(PathOf(name).c_str(), 0755);
}

void TempFolder::MakeReadOnly(std::string_view name) const {
    chmod(PathOf(name).c_str(), 0444);
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& path) {
    std::vector<char> buffer(4096);
    if (getcwd(buffer.data(), buffer.size()) == nullptr || chdir(path.c_str()) != 0) {
        throw std::runtime_error("cannot change to " + path);
    }
    previous_ = buffer.data();
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    (void)chdir(previous_.c_str());
}

}  // namespace kestavo::test
