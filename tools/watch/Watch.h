#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "engine/WindowSurface.h"
#include "tools/watch/CommandLine.h"
#include "tools/watch/ConsoleDisplay.h"

namespace kestavo::watch {

// The window's surface without a window: the chooser's answer is the path
// from the command line, made full against the working directory as the
// chooser's would be; the postfix field is a text; the timer is a deadline
// that the loop waits for; nothing can be placed.
class WatchSurface final : public WindowSurface {
  public:
    using Clock = std::chrono::steady_clock;

    explicit WatchSurface(std::string basicFile) : basicFile_(std::move(basicFile)) {}

    // Nothing when the working directory cannot be told.
    std::optional<ChosenFile> AskForBasicFile() override;
    void StartTimer(std::chrono::milliseconds period) override;
    void StopTimer() override;
    [[nodiscard]] PostfixText ReadPostfix() const override { return postfix_; }
    void SetPostfix(std::string_view text) override { postfix_.Assign(text); }
    void EnableStartStop() override {}
    WindowPlacement* Placement() override { return nullptr; }

    // How long from `now` until the timer's next expiry; nothing while the
    // timer is stopped.
    [[nodiscard]] std::optional<Clock::duration> TimeToNextTick(Clock::time_point now) const;
    // True when the timer has expired by `now`; the expiry is then taken
    // and the next one set. Expiries missed meanwhile count once.
    bool TakeExpiry(Clock::time_point now);

  private:
    std::string basicFile_;
    PostfixText postfix_;
    bool timerRunning_ = false;
    Clock::duration period_{};
    Clock::time_point nextExpiry_{};
};

inline constexpr int kEndRequested = commandline::kDone;
inline constexpr int kStopped = commandline::kFailed;  // after a message on the message stream

// Runs the window's rule as a user at the window would who starts Kestavo,
// types the postfix, chooses the basic file and presses Start, then waits
// for ticks and requests to end until one of them ends the run. Returns the
// exit status: kEndRequested after a request to end (or, with --finished,
// once the next number is not there), kStopped after a message (a failed
// start-up, a refused choice, a failed write).
int RunWatch(const CommandLine& line, ConsoleDisplay& display);

}  // namespace kestavo::watch
