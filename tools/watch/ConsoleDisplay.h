#pragma once

#include <cstdio>
#include <string_view>

#include "engine/Display.h"

namespace kestavo::watch {

// The window's display without a window: each status line as a line on
// one stream (standard output), each message as a line on another
// (standard error), both flushed at once so that a supervisor's log or a
// pipe sees every line as it happens. The current file and the running
// state have no place to be shown.
class ConsoleDisplay final : public Display {
  public:
    ConsoleDisplay(std::FILE* lines, std::FILE* messages) : lines_(lines), messages_(messages) {}

    void ShowCurrentFile(std::string_view name) override;
    void ShowRunningState(RunningState state) override;
    // Returns at once: no one is there to close it. The program ends after
    // any message (MessageShown), once the engine's call has returned.
    void ShowMessage(std::string_view text) override;
    void AddStatusLine(std::string_view line) override;
    // On the messages' stream, as the program's own word; the work goes on.
    void ShowFitWarning(std::string_view text) override;
    // "kestavo-watch: waiting on NAME: REASON" on the message stream; the
    // program goes on.
    void ShowWaitReason(std::string_view name, std::string_view reason) override;

    [[nodiscard]] bool MessageShown() const { return messageShown_; }

  private:
    std::FILE* lines_;
    std::FILE* messages_;
    bool messageShown_ = false;
};

}  // namespace kestavo::watch
