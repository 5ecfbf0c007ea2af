#pragma once

// What the seam's objects hold of the OS, one type per system, so that no
// system's state sits in the shared headers and those headers need no OS
// header.
#if defined(_WIN32)
#include "platform/win32/NativeHandle.h"
#else
#include "platform/linux/NativeHandle.h"
#endif
