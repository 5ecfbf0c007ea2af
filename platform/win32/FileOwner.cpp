#include "platform/FileOwner.h"

namespace kestavo::platform {

bool TakeOwnerAndMode(const char* /*original*/, const char* /*replacement*/) {
    return true;
}

}  // namespace kestavo::platform
