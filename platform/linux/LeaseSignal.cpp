#include "platform/linux/LeaseSignal.h"

#include <csignal>

namespace kestavo::platform {

void EnsureLeaseBreakSignalHandled() {
    static const bool handled = [] {
        struct sigaction current {};
        if (sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGIO, &ignore, nullptr);
        }
        return true;
    }();
    (void)handled;
}

}  // namespace kestavo::platform
