#include "platform/linux/FileSignals.h"

#include <csignal>

namespace kestavo::platform {
namespace {

void IgnoreIfDefault(int signal) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(signal, &ignore, nullptr);
    }
}

}  // namespace

void IgnoreFileSignals() {
    static const bool handled = [] {
        IgnoreIfDefault(SIGIO);
        IgnoreIfDefault(SIGPIPE);
        return true;
    }();
    (void)handled;
}

}  // namespace kestavo::platform
