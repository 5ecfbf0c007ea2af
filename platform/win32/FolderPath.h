#pragma once

#include <cstddef>

#include "platform/NativeHandle.h"

namespace kestavo::platform {

// The full name of `name` in `folder`, zero-terminated, into `into` of
// `capacity` bytes; false when it does not fit.
bool JoinPath(const NativeFolder& folder, const char* name, char* into, std::size_t capacity);

}  // namespace kestavo::platform
