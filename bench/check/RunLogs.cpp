/*
 * Turns the text logs of a run into records, one line at a time. Fields are separated by
 * whitespace and the first is a keyword naming the kind of line, so a file name cannot contain a
 * space. The recorder's files stay in log order, while the late reader's and the observer's are
 * keyed by name to be looked up from them. A line that does not parse, a blank one included, ends
 * the reading with an exception.
 */
#include "bench/check/RunLogs.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestavo::bench {
namespace {

[[noreturn]] void Unreadable(const std::string& path, const std::string& line) {
    throw std::runtime_error(path + ": cannot read line: " + line);
}

}  // namespace

std::vector<RecordedFile> ReadRecorderLog(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<RecordedFile> files;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind;
        RecordedFile file;
        int late = 0;
        int written = 0;
        int ok = 0;
        // For example "file Film#1.mpg 4096 65536 0 1 1" starts at 4096, is 65536 bytes long, had
        // no late reader, was written while held and recorded well.
        if (!(fields >> kind >> file.name >> file.position >> file.size >> late >> written >> ok) ||
            kind != "file") {
            Unreadable(path, line);
        }
        file.lateReader = late != 0;
        file.writtenWhileRecorderHeld = written != 0;
        file.recorderWriteOk = ok != 0;
        files.push_back(file);
    }
    return files;
}

std::map<std::string, LateRead> ReadLateLog(const std::string& path) {
    std::map<std::string, LateRead> reads;
    std::ifstream in(path);
    // A log that did not open yields no lines, so the result is an empty map and not an error.
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind;
        std::string name;
        int written = 0;
        LateRead read;
        if (!(fields >> kind >> name >> written >> read.openWaitNs) || kind != "late") {
            Unreadable(path, line);
        }
        read.writtenWhileHeld = written != 0;
        // A later line for the same name replaces the earlier one.
        reads[name] = read;
    }
    return reads;
}

std::map<std::string, ObservedFile> ReadObserverLog(const std::string& path, bool& overflowed) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    overflowed = false;
    std::map<std::string, ObservedFile> files;
    for (std::string line; std::getline(in, line);) {
        // This line is a bare word without fields, so it must be caught before the parsing below,
        // which would reject it.
        if (line == "overflow") {
            overflowed = true;
            continue;
        }
        std::istringstream fields(line);
        std::string kind;
        std::string name;
        ObservedFile file;
        if (!(fields >> kind >> name >> file.closingNs >> file.freeNs >> file.repairNs >>
              file.writesAfterClosing >> file.opensAfterClosing) ||
            kind != "seen") {
            Unreadable(path, line);
        }
        files[name] = file;
    }
    return files;
}

}  // namespace kestavo::bench
