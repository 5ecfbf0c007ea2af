#include "platform/FullPath.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace kestavo::platform {

std::string FullPathOf(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    if (path.front() == '/') {
        return std::string(path);
    }
    // getcwd with no buffer allocates one of the length it needs.
    const std::unique_ptr<char, decltype(&free)> workingDirectory(getcwd(nullptr, 0), &free);
    if (!workingDirectory) {
        return {};
    }
    std::string full(workingDirectory.get());
    if (full.back() != '/') {
        full.push_back('/');
    }
    full.append(path);
    return full;
}

}  // namespace kestavo::platform
