#include "platform/linux/settingsfile/SettingsFileLocation.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kestavo::platform {
namespace {

// The registry's "Software" root has no counterpart under the config home:
// everything there is software settings already.
constexpr std::string_view kSoftwareRoot = "Software";
constexpr std::string_view kFileExtension = ".conf";

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::optional<std::string> HomeFolder() {
    if (const char* home = std::getenv("HOME"); IsAbsolute(home)) {
        return WithoutTrailingSlashes(home);
    }
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr && IsAbsolute(entry->pw_dir)) {
        return WithoutTrailingSlashes(entry->pw_dir);
    }
    return std::nullopt;
}

// A relative or empty $XDG_CONFIG_HOME is not valid and is ignored, as the
// XDG base directory rules say.
std::optional<std::string> ConfigHome() {
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); IsAbsolute(configHome)) {
        return WithoutTrailingSlashes(configHome);
    }
    std::optional<std::string> home = HomeFolder();
    if (!home) {
        return std::nullopt;
    }
    return (*home == "/" ? std::string() : *home) + "/.config";
}

bool IsUsablePart(std::string_view part) {
    return !part.empty() && part != "." && part != ".." &&
           part.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::optional<std::vector<std::string_view>> KeyParts(std::string_view keyPath) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t separator = keyPath.find('\\');
        const std::string_view part = keyPath.substr(0, separator);
        if (!IsUsablePart(part)) {
            return std::nullopt;
        }
        parts.push_back(part);
        if (separator == std::string_view::npos) {
            break;
        }
        keyPath.remove_prefix(separator + 1);
    }
    if (parts.size() > 1 && parts.front() == kSoftwareRoot) {
        parts.erase(parts.begin());
    }
    return parts;
}

}  // namespace

std::optional<SettingsFileLocation> SettingsFileLocationFor(std::string_view keyPath) {
    const std::optional<std::vector<std::string_view>> parts = KeyParts(keyPath);
    if (!parts) {
        return std::nullopt;
    }
    std::optional<std::string> folder = ConfigHome();
    if (!folder) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
        folder->append("/").append((*parts)[i]);
    }
    return SettingsFileLocation{std::move(*folder),
                                std::string(parts->back()).append(kFileExtension)};
}

}  // namespace kestavo::platform
