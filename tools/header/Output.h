#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace kestavo::headertool {

// Why an existing OUTPUT must not be replaced even with --force: it is a
// symbolic link, a device, a FIFO, a folder or anything but a regular file
// (as root, `--force ... /dev/null` would otherwise replace the system's
// /dev/null). Empty when there is nothing there or a regular file.
std::string RefusalToReplace(const std::filesystem::path& output, const std::string& shown);

// Writes `bytes` to a temporary file beside `output` and renames it over
// `output`, so no reader ever sees a partial template. A regular file that
// is replaced keeps its owner, group and mode in the new one, or it is not
// replaced. Empty on success, else the refusal's text.
std::string WriteAtomically(const std::filesystem::path& output,
                            std::span<const std::uint8_t> bytes, bool replace);

}  // namespace kestavo::headertool
