#pragma once

#include <cstdint>

namespace kestavo::platform {

// Wide enough for a POSIX descriptor and for a Win32 HANDLE, so the seam's
// headers need no OS header. -1 is "none" on both (INVALID_HANDLE_VALUE).
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

}  // namespace kestavo::platform
