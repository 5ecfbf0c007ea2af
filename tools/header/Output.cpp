/*
 * Puts a finished template on disk without disturbing what is there until the last step. The bytes
 * go to a temporary file first, then the output is checked, then its owner and mode are copied,
 * and the rename comes last. Later failures remove the temporary and return a message; an empty
 * string means success.
 */
#include "tools/header/Output.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <random>
#include <system_error>

#include "platform/FileOwner.h"
#include "tools/header/StdioFile.h"

namespace fs = std::filesystem;

namespace kestavo::headertool {
namespace {

// A name beside the output that no other run picks, so two runs never
// write into the same temporary file.
fs::path TemporaryBeside(const fs::path& output) {
    std::random_device random;
    // Two draws make one number of up to 64 bits, at most 16 hex digits, so `hex` is always long
    // enough. A tag of 0x1f for out/header.mpeg gives out/.header.mpeg.1f.tmp.
    const auto tag = (std::uint64_t{random()} << 32) ^ random();
    std::array<char, 16> hex{};
    const auto written = std::to_chars(hex.begin(), hex.end(), tag, 16);
    std::string name = ".";
    name.append(output.filename().string()).append(".");
    name.append(hex.begin(), written.ptr).append(".tmp");
    return output.parent_path() / name;
}

}  // namespace

std::string RefusalToReplace(const fs::path& output, const std::string& shown) {
    std::error_code fault;
    // Looks at the name itself, not at what a link points to; a followed link to a regular file
    // would pass as one.
    const fs::file_status status = fs::symlink_status(output, fault);
    if (fault || !fs::exists(status) || fs::is_regular_file(status)) {
        return {};
    }
    return shown + (fs::is_symlink(status) ? " is a symbolic link" : " is not a regular file") +
           "; --force replaces only a regular file";
}

std::string WriteAtomically(const fs::path& output, std::span<const std::uint8_t> bytes,
                            bool replace) {
    fs::path temporary = TemporaryBeside(output);
    while (Exists(temporary)) {
        temporary = TemporaryBeside(output);
    }
    File out(std::fopen(temporary.string().c_str(), "wb"));
    bool written = out && std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
    // Closed before a removal: Windows cannot remove an open file.
    if (out && std::fclose(out.release()) != 0) {
        // Buffered bytes may reach the disk only at the close, so a full disk can show up here
        // after a complete fwrite.
        written = false;
    }
    std::error_code ignored;
    if (!written) {
        fs::remove(temporary, ignored);
        return "cannot write " + output.string() +
               " (a new file in its folder could not be written)";
    }
    // Checked once more: another program may have made the output meanwhile.
    if (!replace && Exists(output)) {
        fs::remove(temporary, ignored);
        return output.string() + " already exists (--force replaces it)";
    }
    if (std::string refusal = RefusalToReplace(output, output.string()); !refusal.empty()) {
        fs::remove(temporary, ignored);
        return refusal;
    }
    // Must come before the rename, while the old file is still there to take them from.
    if (Exists(output) &&
        !platform::TakeOwnerAndMode(output.string().c_str(), temporary.string().c_str())) {
        fs::remove(temporary, ignored);
        return "cannot replace " + output.string() +
               " keeping its owner, group and mode (it is another user's)";
    }
    std::error_code fault;
    fs::rename(temporary, output, fault);
    if (fault) {
        fs::remove(temporary, ignored);
        return "cannot write " + output.string() + ": " + fault.message();
    }
    return {};
}

}  // namespace kestavo::headertool
