/*
 * Runs a child process that holds finished files open for a while and logs whether they changed
 * meanwhile. Start forks it and keeps the write end of a pipe, Hold sends one file name per line,
 * and Finish closes the pipe and collects the exit status. The child takes the names one after
 * another, so a request made during a hold waits in the pipe.
 */
#include "bench/recorder/LateReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "bench/support/Markers.h"
#include "bench/support/MonotonicClock.h"
#include "tests/support/ChildProcess.h"

namespace kestavo::bench {
namespace {

// Stays all zero and empty when the file cannot be opened, so a file that vanishes between two
// looks normally counts as changed.
struct Look {
    timespec modified{};
    off_t size = 0;
    std::vector<char> firstBytes;
};

// A short look of its own; the holder keeps the file open meanwhile.
Look LookAt(const std::string& path, std::size_t headerSize) {
    Look look;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return look;
    }
    struct stat status {};
    if (fstat(fd, &status) == 0) {
        look.modified = status.st_mtim;
        look.size = status.st_size;
    }
    look.firstBytes.resize(headerSize);
    const ssize_t got = pread(fd, look.firstBytes.data(), headerSize, 0);
    // Cut to what was really read, so a file shorter than the header is compared by its own bytes
    // and not by padding.
    look.firstBytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    close(fd);
    return look;
}

bool Changed(const Look& before, const Look& after) {
    return before.modified.tv_sec != after.modified.tv_sec ||
           before.modified.tv_nsec != after.modified.tv_nsec || before.size != after.size ||
           before.firstBytes != after.firstBytes;
}

// Runs in the forked child and leaves through _exit, so neither the parent's destructors nor its
// copied stdio buffers are run or flushed a second time.
[[noreturn]] void RunReader(int input, const std::string& folder, const std::string& markerFolder,
                            const std::string& logPath, std::size_t headerSize,
                            std::int64_t holdMs) {
    FILE* names = fdopen(input, "r");
    FILE* log = std::fopen(logPath.c_str(), "a");
    if (names == nullptr || log == nullptr) {
        std::perror("late reader");
        _exit(1);
    }
    char* line = nullptr;
    std::size_t room = 0;
    int status = 0;
    // Ends at end of file, which comes once the parent has closed its write end and the queued
    // names are used up.
    while (getline(&line, &room, names) > 0) {
        std::string name(line);
        if (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        std::string path = folder;
        path += '/';
        path += name;
        const std::int64_t asked = NowNs();
        // The tests' holder: a blocking open in a second process, as
        // ordinary programs do, which waits while someone holds a lease on
        // the file.
        test::FileHolder holder(path, O_RDONLY);
        if (!holder.Opened()) {
            (void)std::fprintf(stderr, "late reader: cannot open %s\n", path.c_str());
            status = 1;
            continue;
        }
        const std::int64_t opened = NowNs();
        const Look before = LookAt(path, headerSize);
        // Counted from the moment of opening, so the first look does not lengthen the hold.
        SleepUntilNs(opened + holdMs * kNsPerMs);
        const Look after = LookAt(path, headerSize);
        holder.Release();
        // Placed after the release, so the free marker does not announce a file that is still
        // held.
        PlaceMarker(markerFolder, name, Marker::Free);
        if (std::fprintf(log, "late %s %d %lld\n", name.c_str(), Changed(before, after) ? 1 : 0,
                         static_cast<long long>(opened - asked)) < 0 ||
            std::fflush(log) != 0) {
            status = 1;
        }
    }
    std::free(line);
    if (std::fclose(log) != 0) {
        status = 1;
    }
    _exit(status);
}

}  // namespace

LateReader::~LateReader() {
    Finish();
}

void LateReader::Start(const std::string& folder, const std::string& markerFolder,
                       const std::string& logPath, std::size_t headerSize, std::int64_t holdMs) {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe for the late reader");
    }
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("cannot start the late reader");
    }
    if (child == 0) {
        // The child must drop its copy of the write end, or its own getline would never see end of
        // file.
        close(ends[1]);
        RunReader(ends[0], folder, markerFolder, logPath, headerSize, holdMs);
    }
    close(ends[0]);
    child_ = child;
    pipe_ = ends[1];
}

void LateReader::Hold(std::string_view fileName) const {
    std::string line(fileName);
    line += '\n';
    // Far below PIPE_BUF, so one write is never split.
    if (write(pipe_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        (void)std::fprintf(stderr, "late reader: lost %s\n", line.c_str());
    }
}

bool LateReader::Finish() {
    // A second call, such as the destructor's after an explicit Finish, does nothing and reports
    // success.
    if (child_ < 0) {
        return true;
    }
    // Closed before the wait, since this is what ends the child's loop; the other order would
    // deadlock.
    close(pipe_);
    pipe_ = -1;
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kestavo::bench
