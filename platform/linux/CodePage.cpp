/*
 * Every name is accepted here, because no conversion could damage it.
 */
#include "platform/CodePage.h"

namespace kestavo::platform {

bool NameCameThroughWhole(std::string_view /*name*/) {
    return true;
}

}  // namespace kestavo::platform
