#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Display.h"

namespace kestavo::test {

// Keeps every hand-over from the engine, in order, as "kind: text".
class RecordingDisplay final : public Display {
  public:
    void ShowCurrentFile(std::string_view name) override { Record("file", name); }
    void ShowRunningState(RunningState state) override {
        Record("state", state == RunningState::Running ? "Stop" : "Start");
    }
    void ShowMessage(std::string_view text) override {
        Record("message", text);
        if (whileMessageShown) {
            whileMessageShown();
        }
    }
    void AddStatusLine(std::string_view line) override { Record("line", line); }
    void ShowFitWarning(std::string_view text) override { Record("warning", text); }
    void ShowWaitReason(std::string_view name, std::string_view reason) override {
        Record("reason", std::string(name) + (reason.empty() ? "" : ": ") + std::string(reason));
    }

    // Runs inside ShowMessage, as the user's clicks and timer ticks would
    // while a message box waits.
    std::function<void()> whileMessageShown;

    std::vector<std::string> events;

    // Takes what has been recorded so far.
    std::vector<std::string> Take() { return std::exchange(events, {}); }

  private:
    void Record(std::string_view kind, std::string_view text) {
        events.push_back(std::string(kind) + ": " + std::string(text));
    }
};

}  // namespace kestavo::test
