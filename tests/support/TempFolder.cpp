#include "tests/support/TempFolder.h"

#include <fstream>
#include <sstream>

// What does not depend on the system; the rest is in linux/ and win32/.

namespace kestavo::test {

std::string TempFolder::PathOf(std::string_view name) const {
    return path_ + kPathSeparator + std::string(name);
}

std::string TempFolder::Read(std::string_view name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string PatternBytes(std::size_t n, unsigned seed) {
    std::string bytes(n, '\0');
    unsigned value = seed * 2654435761U + 1;
    for (auto& byte : bytes) {
        value = value * 1103515245U + 12345U;
        byte = static_cast<char>(value >> 16);
    }
    return bytes;
}

}  // namespace kestavo::test
