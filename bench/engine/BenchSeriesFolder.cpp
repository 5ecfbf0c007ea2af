/*
 * Builds a throwaway series on disk and can have a child process hold one of its files open. The
 * constructor makes the folder and fills it; the destructor ends the child before it deletes the
 * files.
 */
#include "bench/engine/BenchSeriesFolder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "bench/support/FollowOnNames.h"

namespace kestavo::bench {
namespace {

void WriteFile(const std::string& path, std::size_t size, char fill) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::vector<char> bytes(size, fill);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace

BenchSeriesFolder::BenchSeriesFolder(std::size_t headerSize, unsigned count, std::size_t size) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kestavo-engine-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so the real path can be taken from pattern only after
    // this call.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = pattern;
    WriteFile(path_ + "/header.mpeg", headerSize, 'H');
    WriteFile(BasicFile(), size, 'B');
    for (unsigned n = 1; n <= count; ++n) {
        WriteFile(path_ + "/" + FollowOnName("Film.mpg", "#", n), size, 'F');
    }
}

BenchSeriesFolder::~BenchSeriesFolder() {
    // The test matters: kill with -1, the value when there is no holder, would signal every
    // process it may reach.
    if (holder_ > 0) {
        kill(holder_, SIGKILL);
        waitpid(holder_, nullptr, 0);
    }
    // With an error code remove_all reports failures there and does not throw them out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Returns only once the child has reported its open, so the file is held from then on. holder_
// keeps a single pid, so call this once per folder.
void BenchSeriesFolder::HoldOpenElsewhere(const std::string& name) {
    const std::string path = path_ + "/" + name;
    int ready[2] = {-1, -1};
    if (pipe(ready) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    holder_ = fork();
    if (holder_ < 0) {
        throw std::runtime_error("cannot fork a holder");
    }
    if (holder_ == 0) {
        const int fd = open(path.c_str(), O_WRONLY);
        const char status = fd >= 0 ? 'y' : 'n';
        if (write(ready[1], &status, 1) != 1) {
            _exit(1);
        }
        for (;;) {
            pause();
        }
    }
    // With the parent's write end closed, a child that dies without answering makes the read below
    // return 0; otherwise it would block forever.
    close(ready[1]);
    char status = 'n';
    if (read(ready[0], &status, 1) != 1) {
        status = 'n';  // the holder died before it could answer
    }
    close(ready[0]);
    if (status != 'y') {
        throw std::runtime_error("the holder cannot open " + path);
    }
}

}  // namespace kestavo::bench
