#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace kestavo::headertool {

// A stdio file closed when it goes. A failed close is not seen here: a
// writer that must know closes it itself (release() then fclose).
struct FileCloser {
    void operator()(std::FILE* file) const { (void)std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// True when anything has the name, a link that leads nowhere included.
inline bool Exists(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

}  // namespace kestavo::headertool
