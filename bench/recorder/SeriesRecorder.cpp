/*
 * Writes a series of files at a fixed pace, each cut from one source stream, and logs how each
 * went. The constructor checks that the header matches the start of the stream. Run gives every
 * file a start time and a stream position, and WriteFile fills the file in timed chunks, places
 * the closing marker, closes it and may pass it to the late reader. A failed file is reported and
 * counted in the exit code, but the series goes on.
 */
#include "bench/recorder/SeriesRecorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bench/support/FollowOnNames.h"
#include "bench/support/Markers.h"
#include "bench/support/MonotonicClock.h"

namespace kestavo::bench {
namespace {

std::size_t HeaderSizeOf(const std::string& headerPath) {
    return ReadWholeFile(headerPath).size();
}

// One write may take only part of the bytes, so it repeats with the rest; an interrupted call is
// retried, and a result of zero counts as failure.
bool WriteAll(int fd, const std::byte* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t done = write(fd, bytes, count);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace

// The initialisers read options_, since the parameter has been moved from. A pace of 2 gives a
// period of 500,000,000 ns.
SeriesRecorder::SeriesRecorder(RecorderOptions options)
    : options_(std::move(options)),
      stream_(options_.sourcePath, HeaderSizeOf(options_.headerPath)),
      periodNs_(static_cast<std::int64_t>(std::llround(1e9 / options_.pace))),
      jitter_(options_.seed) {
    log_ = std::fopen(options_.logPath.c_str(), "a");
    if (log_ == nullptr) {
        throw std::runtime_error("cannot write " + options_.logPath);
    }
    const std::vector<std::byte> header = ReadWholeFile(options_.headerPath);
    std::vector<std::byte> start(header.size());
    stream_.CopyOut(0, start);
    if (start != header) {
        throw std::runtime_error(options_.headerPath + " is not the start of " +
                                 options_.sourcePath);
    }
}

SeriesRecorder::~SeriesRecorder() {
    if (log_ != nullptr) {
        (void)std::fclose(log_);  // every line was flushed and checked already
    }
}

int SeriesRecorder::Run() {
    if (options_.lateEvery > 0 && options_.part != RecordPart::BasicOnly) {
        lateReader_.Start(options_.folder, options_.markerFolder, options_.lateLogPath,
                          stream_.HeaderSize(), options_.lateHoldMs);
    }
    bool ok = true;
    std::int64_t start = NowNs();
    if (options_.part != RecordPart::FollowOnsOnly) {
        // The call stands left of &&, so an earlier failure does not keep a file from being
        // written.
        ok = WriteFile(options_.basicName, 0, start, false) && ok;
        start += periodNs_;
    }
    if (options_.part != RecordPart::BasicOnly) {
        for (unsigned i = 0; i < options_.count; ++i) {
            const unsigned number = options_.first + i;
            // Goes by the file's number, not the loop index: with lateEvery 3 and first 2, files
            // 3, 6 and 9 are held.
            const bool late = options_.lateEvery > 0 && number % options_.lateEvery == 0;
            // The basic file takes the stream's first size bytes, so follow-on 1 starts at 1 *
            // size. Using the number keeps positions right when a run starts at a later file.
            ok = WriteFile(FollowOnName(options_.basicName, options_.postfix, number),
                           number * options_.size, start, late) &&
                 ok;
            // Advances by whole periods from the first start, so one slow file does not shift the
            // schedule of the rest.
            start += periodNs_;
        }
    }
    ok = lateReader_.Finish() && ok;
    return ok ? 0 : 1;
}

bool SeriesRecorder::WriteFile(const std::string& name, std::uint64_t position,
                               std::int64_t startNs, bool lateReader) {
    std::vector<std::byte> content(options_.size);
    stream_.CopyOut(position, content);
    const std::size_t headerSize = stream_.HeaderSize();
    const std::size_t checked = std::min<std::size_t>(headerSize, content.size());
    // Position 0 is the basic file, which is meant to begin with the header.
    if (position > 0) {
        std::vector<std::byte> header(headerSize);
        stream_.CopyOut(0, header);
        if (content.size() >= headerSize &&
            std::equal(header.begin(), header.end(), content.begin())) {
            // A repair could not be told from the recorder's own bytes.
            throw std::runtime_error(name + " would start with the header itself");
        }
    }

    SleepUntilNs(startNs);
    const std::string path = options_.folder + "/" + name;
    // Read-write, so that it can read its own first bytes back before the close.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        (void)std::fprintf(stderr, "recorder: cannot create %s: %s\n", path.c_str(),
                           std::strerror(errno));
        return false;
    }
    // The time from start to close. A period of 500 ms with a gap of 100 and a jitter of 50 gives
    // more than 350 and at most 400 ms.
    std::int64_t writingNs = periodNs_ - options_.gapMs * kNsPerMs;
    if (options_.jitterMs > 0) {
        writingNs -= std::uniform_int_distribution<std::int64_t>(
            0, options_.jitterMs * kNsPerMs - 1)(jitter_);
    }
    // Rounded up, so a remainder gets its own shorter write: 100 bytes in chunks of 64 make two
    // writes, of 64 and 36.
    const std::uint64_t writes = (content.size() + options_.chunk - 1) / options_.chunk;
    bool ok = true;
    for (std::uint64_t k = 0; k < writes && ok; ++k) {
        // Each write has its own due time from the start: 64 writes over 500 ms fall about 7.8 ms
        // apart.
        SleepUntilNs(startNs +
                     static_cast<std::int64_t>(k) * writingNs / static_cast<std::int64_t>(writes));
        const std::uint64_t from = k * options_.chunk;
        const std::uint64_t count = std::min<std::uint64_t>(options_.chunk, content.size() - from);
        ok = WriteAll(fd, content.data() + from, count);
    }
    SleepUntilNs(startNs + writingNs);

    // Placed while the file is still open, so a writer that waits for the close acts after the
    // marker. The check below reads through the same descriptor and so causes no open event.
    PlaceMarker(options_.markerFolder, name, Marker::Closing);
    std::vector<std::byte> firstBytes(checked);
    const bool untouched =
        pread(fd, firstBytes.data(), checked, 0) == static_cast<ssize_t>(checked) &&
        std::equal(firstBytes.begin(), firstBytes.end(), content.begin());
    close(fd);
    if (lateReader) {
        lateReader_.Hold(name);
    }
    if (!ok) {
        (void)std::fprintf(stderr, "recorder: write to %s failed\n", path.c_str());
    }
    // The last three fields tell whether a late reader was asked for, whether the first bytes
    // differed or could not be read back before the close, and whether all writes succeeded.
    const bool logged = std::fprintf(log_, "file %s %llu %llu %d %d %d\n", name.c_str(),
                                     static_cast<unsigned long long>(position),
                                     static_cast<unsigned long long>(content.size()),
                                     lateReader ? 1 : 0, untouched ? 0 : 1, ok ? 1 : 0) >= 0 &&
                        std::fflush(log_) == 0;
    if (!logged) {
        (void)std::fprintf(stderr, "recorder: cannot log %s\n", name.c_str());
    }
    return ok && logged;
}

}  // namespace kestavo::bench
