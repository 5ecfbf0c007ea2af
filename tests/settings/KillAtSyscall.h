#pragma once

#include <functional>
#include <vector>

namespace kestavo::test {

// Runs `body` in a child process that this process traces, and kills the
// child with SIGKILL as it enters the first call of any of `calls` (system
// call numbers), before the kernel carries that call out: a crash at that
// very point. True when the child was killed there; false when it ended
// before making such a call or could not be traced.
bool KillAtSystemCall(const std::function<void()>& body, const std::vector<long>& calls);

}  // namespace kestavo::test
