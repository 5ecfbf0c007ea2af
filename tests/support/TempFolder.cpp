#include "tests/support/TempFolder.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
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
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = buffer.data();
}

TempFolder::~TempFolder() {
    nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempFolder::PathOf(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

void TempFolder::Write(std::string_view name, std::string_view content, mode_t mode) const {
    const std::string path = PathOf(name);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0 ||
        write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        throw std::runtime_error("cannot write " + path);
    }
    close(fd);
    chmod(path.c_str(), mode);
}

std::string TempFolder::Read(std::string_view name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool TempFolder::Exists(std::string_view name) const {
    struct stat status {};
    return lstat(PathOf(name).c_str(), &status) == 0;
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

std::string PatternBytes(std::size_t n, unsigned seed) {
    std::string bytes(n, '\0');
    unsigned value = seed * 2654435761U + 1;
    for (auto& byte : bytes) {
        value = value * 1103515245U + 12345U;
        byte = static_cast<char>(value >> 16);
    }
    return bytes;
}

}  // namespace kestavo::test
