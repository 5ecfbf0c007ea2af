// kestavo-header: makes the header template Kestavo writes over the start of
// every follow-on file, from the first pack of a recording. File access is
// plain standard C++ (stdio, filesystem), the same on Linux and Windows;
// only a replaced output's owner and mode go through the platform seam.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/header/CommandLine.h"
#include "tools/header/HeaderBlock.h"
#include "tools/header/Output.h"

namespace fs = std::filesystem;
using namespace kestavo::headertool;
using kestavo::PackLayout;
using kestavo::PackStatus;

namespace {

// Exit statuses: 1 when the work is refused or fails, 2 when the command line is wrong; 0 means
// done.
constexpr int kRefused = 1;
constexpr int kBadArguments = 2;
// More than the largest template, so headers that run past it are known to
// be too long, and enough to see a whole first pack of common streams.
constexpr std::size_t kReadAhead = std::size_t{64} * 1024;

#ifdef _WIN32
constexpr std::string_view kDash = "-";  // the console's code page is rarely UTF-8
#else
constexpr std::string_view kDash = "\u2014";
#endif

void Print(std::FILE* stream, std::string_view text) {
    (void)std::fwrite(text.data(), 1, text.size(), stream);  // nowhere left to report a failure
}

// Returns the exit status, so that a failing step in Run can report and leave in one statement.
int Refuse(const std::string& message) {
    Print(stderr, "kestavo-header: " + message + "\n");
    return kRefused;
}

struct FileCloser {
    void operator()(std::FILE* file) const { (void)std::fclose(file); }  // a read-only file
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool Exists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

// Compares the files, not the spelling of their paths, so a hard link or a link to the recording
// counts as the same. An output that does not exist yet makes the comparison fail, which reads as
// "not the same".
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code fault;
    const bool same = fs::equivalent(a, b, fault);
    return !fault && same;
}

// Names the headers that are present with their sizes in bytes, for the success report as well as
// for a refusal; a part of size 0 is left out.
std::string Parts(const HeaderBlock& pack) {
    std::string text = "pack header " + std::to_string(pack.packHeader);
    if (pack.systemHeaders > 0) {
        text += ", system header " + std::to_string(pack.systemHeaders);
    }
    if (pack.streamMap > 0) {
        text += ", program stream map " + std::to_string(pack.streamMap);
    }
    return text;
}

// The sizes that hold headers of `headers` bytes: exactly theirs, or room
// for a padding packet after them.
std::string SizesThatFit(std::uint32_t headers) {
    // With the limits of 64 and 2048, headers of 70 bytes give "--size 70 or --size 76 or more".
    // Headers of 60 are below the smallest block, so only "--size 66 or more" is offered; headers
    // of 2045 leave no room for 6 more, so only "--size 2045" is. One of the two conditions holds
    // for any length, so the advice is never empty.
    std::string sizes;
    if (headers >= kestavo::kSmallestHeader) {
        sizes = "--size " + std::to_string(headers);
    }
    if (headers + kSmallestPadding <= kestavo::kLargestHeader) {
        sizes += (sizes.empty() ? "--size " : " or --size ") +
                 std::to_string(headers + kSmallestPadding) + " or more";
    }
    return "give " + sizes;
}

// Goes from the cheapest checks to the costliest: arguments, paths, the recording's first pack,
// the block, then the write. Nothing on disk is touched before WriteAtomically, so a refusal up to
// there leaves an existing output as it was.
int Run(int argc, char** argv) {
    // Skips the program name; with an argc of 0 both ends are argv and the list is empty.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(arguments, line, error)) {
        Print(stderr, "kestavo-header: " + error + "\n");
        Print(stderr, kUsage);
        return kBadArguments;
    }
    if (line.help) {
        Print(stdout, kUsage);
        return 0;
    }
    if (line.version) {
        Print(stdout, "kestavo-header " KESTAVO_VERSION "\n");
        return 0;
    }
    const fs::path recording(line.recording);
    const fs::path output(line.output);

    std::error_code fault;
    // Follows links, so a link to a recording is accepted. Exists does not follow them, so a link
    // that leads nowhere is reported as not a regular file rather than as missing.
    if (!fs::is_regular_file(recording, fault)) {
        return Refuse(line.recording +
                      (Exists(recording) ? " is not a regular file" : " does not exist"));
    }
    // Checked whether or not --force is given, because --force would otherwise let the template
    // replace the recording it is made from.
    if (SameFile(recording, output)) {
        return Refuse(line.output + " is the recording itself; give another OUTPUT");
    }
    // Spares the reading when the answer is already known. WriteAtomically asks again just before
    // its rename, since the output may appear in between.
    if (!line.force && Exists(output)) {
        return Refuse(line.output + " already exists (--force replaces it)");
    }
    if (const std::string refusal = RefusalToReplace(output, line.output); !refusal.empty()) {
        return Refuse(refusal);
    }

    std::vector<std::uint8_t> start(kReadAhead);
    const File in(std::fopen(recording.string().c_str(), "rb"));
    const std::size_t count = in ? std::fread(start.data(), 1, start.size(), in.get()) : 0;
    // A short read alone is no fault, as the recording may be smaller than the buffer; ferror
    // tells a failed read from the end of the file.
    if (!in || std::ferror(in.get()) != 0) {
        return Refuse("cannot read " + line.recording);
    }
    // Cuts off the unread rest of the buffer, whose zeros would otherwise be taken for stream
    // data.
    start.resize(count);
    // A full buffer does not tell whether the file goes on, so one more byte is tried: a file of
    // exactly 65536 bytes counts as whole, one of 65537 does not. The two "ends in" cases below
    // need this to tell a truncated file from a read that stopped early.
    const bool wholeFile = count < kReadAhead || std::fgetc(in.get()) == EOF;

    const PackLayout pack = kestavo::ReadPack(std::as_bytes(std::span(start)));
    switch (pack.status) {
        case PackStatus::NoPackHeader:
            return Refuse(line.recording +
                          " does not begin with an MPEG program stream pack header");
        case PackStatus::NoPacket:
            return Refuse(line.recording + ": byte " + std::to_string(pack.end) +
                          " of the first pack starts no MPEG packet");
        case PackStatus::EndsInHeaders:
            if (!wholeFile) {
                return Refuse(line.recording + ": the first pack's headers are longer than " +
                              std::to_string(kReadAhead) + " bytes");
            }
            return Refuse(line.recording + " ends inside its first pack's headers, after " +
                          std::to_string(start.size()) + " bytes: the file is truncated");
        case PackStatus::EndsInPackets:
            if (wholeFile) {
                return Refuse(line.recording + " ends inside its first pack, after " +
                              std::to_string(start.size()) + " bytes: the file is truncated");
            }
            // The pack merely goes on past the bytes read. The template takes headers, not
            // packets, and the first pack's headers are all there.
            break;
        case PackStatus::Complete:
            break;
    }

    HeaderBlock block;
    const auto status = BuildHeaderBlock(start, pack, line.size, block);
    // Taken before the switch because refusals quote them too. The size comes from the block, not
    // from the command line, where 0 stands for the smallest that fits.
    const std::string headers = std::to_string(block.Headers());
    const std::string size = std::to_string(block.size);
    switch (status) {
        case BlockStatus::Built:
            break;
        case BlockStatus::SizeOutOfRange:
            return Refuse("the size must be " + std::to_string(kestavo::kSmallestHeader) + " to " +
                          std::to_string(kestavo::kLargestHeader) + " bytes");
        case BlockStatus::HeadersTooLarge:
            return Refuse(line.recording + ": the first pack's headers take " + headers +
                          " bytes (" + Parts(block) + "), more than a template of " + size +
                          " bytes holds");
        // Here 1 to 5 bytes are left, so the subtraction cannot wrap. An MPEG-1 pack with headers
        // of 70 bytes and --size 73 would leave 3.
        case BlockStatus::NoRoomForPadding:
            return Refuse(line.recording + ": the first pack's headers take " + headers +
                          " bytes; a template of " + size + " would leave " +
                          std::to_string(block.size - block.Headers()) +
                          ", too few for a padding packet (6); " + SizesThatFit(block.Headers()));
    }

    error = WriteAtomically(output, block.Bytes(), line.force);
    if (!error.empty()) {
        return Refuse(error);
    }
    // The sizes named add up to the whole block, since stuffing added to fill a small gap is
    // counted in the pack header. An MPEG-1 pack header of 12 and a system header of 18 get a
    // padding of 34 at the default size, 64 in all.
    std::string report = line.output + ": " + std::to_string(block.size) + " bytes ";
    report.append(kDash).append(" ").append(Parts(block));
    if (block.padding > 0) {
        report += ", padding " + std::to_string(block.padding);
    }
    Print(stdout, report + "\n");
    return 0;
}

}  // namespace

// The handler prints with fprintf instead of Refuse, which builds a string and could throw again
// when memory is short.
int main(int argc, char** argv) {
    // Out of memory, or a path the system cannot convert: said, never a crash.
    try {
        return Run(argc, argv);
    } catch (const std::exception& failure) {
        (void)std::fprintf(stderr, "kestavo-header: %s\n", failure.what());
        return kRefused;
    }
}
