#include "platform/CodePage.h"

#include <windows.h>

namespace kestavo::platform {

bool NameCameThroughWhole(std::string_view name) {
    if (GetACP() == CP_UTF8) {
        return true;  // every name has its UTF-8 form
    }
    // The one '?' a path may hold: the prefix of a path past MAX_PATH.
    constexpr std::string_view kLongPathPrefix = R"(\\?\)";
    if (name.starts_with(kLongPathPrefix)) {
        name.remove_prefix(kLongPathPrefix.size());
    }
    return name.find('?') == std::string_view::npos;
}

}  // namespace kestavo::platform
