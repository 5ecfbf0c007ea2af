/*
 * Loads the header template into a caller's HeaderTemplate and turns each failure into text for
 * the window or for stderr. The load opens the file, notes its identity, checks its size against
 * the limits and only then reads it. Success leaves the file open, so the caller must pair the
 * load with a release once the template is no longer needed.
 */
#include "engine/HeaderTemplate.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/FixedText.h"
#include "platform/FullPath.h"

namespace kestavo {
namespace {

// What lies behind "Header file not found!", said on stderr beside it: the
// window's text is one for every cause.
const char* ReasonOf(platform::OpenFailure failure) {
    switch (failure) {
        case platform::OpenFailure::NotThere:
            return "there is no such file in the folder Kestavo was started in";
        case platform::OpenFailure::Held:
            return "another program has it open and may write it";
        case platform::OpenFailure::MaybeHeld:
            return "it cannot be told whether another program has it open (a copy of your own "
                   "loads)";
        case platform::OpenFailure::NotRegular:
            return "it is no regular file";
        case platform::OpenFailure::Refused:
            return "it may not be read";
        // Neither value has a more precise cause to give, so both fall through to the general
        // text.
        case platform::OpenFailure::None:
        case platform::OpenFailure::IoError:
            break;
    }
    return "the system refused to open it";
}

// The folder the template was looked for in, with its closing separator: a
// program started from a desktop menu runs in a folder its user never chose.
std::string FolderLookedIn() {
    std::string full = platform::FullPathOf(kHeaderFileName);
    // A path no longer than the bare name has no folder part to cut out.
    if (full.size() <= std::strlen(kHeaderFileName)) {
        return "the working directory";
    }
    // Cutting the name off the end keeps the separator: "/rec/header.mpeg" has 16 characters, less
    // 11 leaves "/rec/".
    full.resize(full.size() - std::strlen(kHeaderFileName));
    return full;
}

}  // namespace

std::string_view MessageOf(LoadStatus status) {
    switch (status) {
        case LoadStatus::Loaded:
            return {};
        case LoadStatus::NotFound:
            return "Header file not found!";
        case LoadStatus::TooSmall:
            return "Header to small! (Minimum 64 Byte)";
        case LoadStatus::TooBig:
            return "Header to big! (Maximum 2048 Byte)";
        case LoadStatus::ReadFailed:
            return "Couldn't read header file!";
    }
    return {};
}

LoadStatus LoadHeaderTemplate(HeaderTemplate& header) {
    header.file = platform::ExclusiveFile::OpenForReading(kHeaderFileName);
    if (!header.file.IsOpen()) {
        (void)std::fprintf(stderr, "kestavo: %s: %s (looked for in %s)\n", kHeaderFileName,
                           ReasonOf(header.file.Failure()), FolderLookedIn().c_str());
        std::array<char, kWaitReasonRoom> why{};
        const std::string_view causes = platform::DescribeWait(header.file.Causes(), why);
        // The text is printed by its length, since a view need not end in a zero.
        if (!causes.empty()) {
            (void)std::fprintf(stderr, "kestavo: %s: %.*s\n", kHeaderFileName,
                               static_cast<int>(causes.size()), causes.data());
        }
        // Every failed open ends here, even for a file that exists but is held or refused; only
        // stderr tells them apart.
        return LoadStatus::NotFound;
    }
    header.identity = header.file.Identity();
    const auto size = header.file.Size();
    if (!size) {
        return LoadStatus::TooBig;
    }
    if (*size < kSmallestHeader) {
        return LoadStatus::TooSmall;
    }
    // This bound also keeps the read below within the fixed array and the size within 32 bits.
    if (*size > kLargestHeader) {
        return LoadStatus::TooBig;
    }
    const auto wanted = static_cast<std::uint32_t>(*size);
    const auto read = header.file.Read({header.bytes.data(), wanted});
    // A short read counts as a failure: 300 bytes out of 512 would leave a torn header.
    if (!read.ok || read.count != wanted) {
        return LoadStatus::ReadFailed;
    }
    // Set last, so a fresh template whose load failed still yields an empty Bytes().
    header.size = wanted;
    return LoadStatus::Loaded;
}

void ReleaseHeaderTemplate(HeaderTemplate& header) {
    // Bytes, size and identity stay as they were loaded.
    header.file.Close();
}

}  // namespace kestavo
