#include "tools/watch/Watch.h"

#include <algorithm>

#include "engine/FixedText.h"
#include "engine/WindowController.h"
#include "platform/CodePage.h"
#include "platform/EndRequests.h"
#include "platform/FullPath.h"

namespace kestavo::watch {
namespace {

// Said when no choice can be made at all; the window's messages are its
// own, this is the command's.
constexpr std::string_view kNoWorkingDirectory =
    "the working directory cannot be told, so BASICFILE cannot be found";

// Runs the controller's shut-down however the run ends.
class ShutDownAtEnd {
  public:
    explicit ShutDownAtEnd(WindowController& controller) : controller_(controller) {}
    ~ShutDownAtEnd() { controller_.ShutDown(); }
    ShutDownAtEnd(const ShutDownAtEnd&) = delete;
    ShutDownAtEnd& operator=(const ShutDownAtEnd&) = delete;

  private:
    WindowController& controller_;
};

}  // namespace

std::optional<ChosenFile> WatchSurface::AskForBasicFile() {
    std::string fullPath = platform::FullPathOf(basicFile_);
    if (fullPath.empty()) {
        // A path too long for the system to make full (the Win32 ANSI calls
        // stop at 259 characters) is handed over as given: the window's rule
        // refuses it with its own message.
        if (basicFile_.size() <= kMaxPathLength) {
            return std::nullopt;
        }
        fullPath = basicFile_;
    }
    return ChosenFile{std::move(fullPath), std::nullopt};
}

void WatchSurface::StartTimer(std::chrono::milliseconds period) {
    timerRunning_ = true;
    period_ = period;
    nextExpiry_ = Clock::now() + period_;
}

void WatchSurface::StopTimer() {
    timerRunning_ = false;
}

std::optional<WatchSurface::Clock::duration> WatchSurface::TimeToNextTick(
    Clock::time_point now) const {
    if (!timerRunning_) {
        return std::nullopt;
    }
    return std::max(nextExpiry_ - now, Clock::duration::zero());
}

bool WatchSurface::TakeExpiry(Clock::time_point now) {
    if (!timerRunning_ || now < nextExpiry_) {
        return false;
    }
    nextExpiry_ += period_;
    if (nextExpiry_ <= now) {
        nextExpiry_ = now + period_;  // late: the missed expiries give this one tick
    }
    return true;
}

int RunWatch(const CommandLine& line, ConsoleDisplay& display) {
    WatchSurface surface(line.basicFile);
    WindowController controller(display, surface, nullptr);
    const ShutDownAtEnd shutDown(controller);

    if (!controller.StartUp()) {
        return kStopped;
    }
    if (line.postfix) {
        surface.SetPostfix(*line.postfix);
    }
    if (!platform::NameCameThroughWhole(line.basicFile)) {
        commandline::Say(kWatchTool, platform::kNameOutsideCodePage);
        return kStopped;
    }
    controller.ChooseBasicFile();
    if (display.MessageShown()) {
        return kStopped;
    }
    if (!controller.Cycle().HasSeries()) {
        commandline::Say(kWatchTool, kNoWorkingDirectory);
        return kStopped;
    }
    controller.MoveToNumber(line.from);
    controller.ToggleRunning();

    // A request to end that came during the start counts as well.
    if (platform::TakeEndRequest()) {
        return kEndRequested;
    }
    constexpr auto kNoTimer = std::chrono::hours(1);
    for (;;) {
        const auto wait = surface.TimeToNextTick(WatchSurface::Clock::now());
        // Rounded up, so that a wait never ends just before the expiry.
        const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(
            wait ? *wait : WatchSurface::Clock::duration(kNoTimer));
        if (platform::WaitForEndRequest(timeout)) {
            return kEndRequested;
        }
        if (surface.TakeExpiry(WatchSurface::Clock::now())) {
            controller.Tick();
            if (display.MessageShown()) {
                return kStopped;  // the failure line is out; a supervisor sees the status
            }
            // A file still open is there and waited for; a number that is
            // not there ends a finished series.
            if (line.finished && !controller.Cycle().CurrentFileExists()) {
                return kEndRequested;
            }
        }
    }
}

}  // namespace kestavo::watch
