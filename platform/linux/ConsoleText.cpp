#include "platform/ConsoleText.h"

namespace kestavo::platform {

// A terminal shows the bytes in its own locale's encoding; the program has
// nothing to set.
ConsoleText::ConsoleText() = default;
ConsoleText::~ConsoleText() = default;

}  // namespace kestavo::platform
