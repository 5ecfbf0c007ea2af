#pragma once

#include <string_view>

namespace kestavo {

enum class RunningState { Stopped, Running };

// What the window offers the repair engine. The engine never touches a
// control itself; it hands its results over through these calls.
class Display {
  public:
    // The current-file field shows `name`.
    virtual void ShowCurrentFile(std::string_view name) = 0;
    // The Start/Stop button reads "Stop" while running, "Start" when stopped.
    virtual void ShowRunningState(RunningState state) = 0;
    // A message box; returns once the user has closed it. Timer ticks and
    // the window's commands may arrive while it is open.
    virtual void ShowMessage(std::string_view text) = 0;
    // Appends a status line and brings it into view.
    virtual void AddStatusLine(std::string_view line) = 0;
    // Why the header template could not be fitted to the files of a series,
    // once per series: a line for the log (standard error), not the window.
    virtual void ShowFitWarning(std::string_view text) = 0;
    // Why the current file `name` is waited on although no other program
    // was seen holding it (the text of a line, without a program prefix);
    // an empty `reason` once it is no longer waited on for such a reason.
    // Comes once per file with a reason, and once more without.
    virtual void ShowWaitReason(std::string_view name, std::string_view reason) = 0;

  protected:
    Display() = default;
    ~Display() = default;
    Display(const Display&) = default;
    Display& operator=(const Display&) = default;
};

}  // namespace kestavo
