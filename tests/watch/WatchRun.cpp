/*
 * Reads the child's captured output afresh on each call, evens out its line ends and cuts it into
 * whole lines, which WaitForOutLines polls until enough have come.
 */
#include "tests/watch/WatchRun.h"

#include <thread>

namespace kestavo::test {
namespace {

std::string WithPlainLineEnds(std::string text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a CR only directly before an LF: "a\r\nb\rc" becomes "a\nb\rc", and a CR at the
        // very end stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        plain.push_back(text[i]);
    }
    return plain;
}

}  // namespace

std::string WatchRun::Out() const {
    return WithPlainLineEnds(capture_.Read("out"));
}

std::string WatchRun::Err() const {
    return WithPlainLineEnds(capture_.Read("err"));
}

std::vector<std::string> WatchRun::OutLines() const {
    const std::string out = Out();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Text after the last newline is left out, as its line may still be growing: "a\nb" gives just
    // "a".
    for (std::size_t end = out.find('\n'); end != std::string::npos; end = out.find('\n', start)) {
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool WatchRun::WaitForOutLines(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (OutLines().size() < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace kestavo::test
