#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/WindowSurface.h"
#include "settings/WindowPlacement.h"

namespace kestavo::test {

// A window that is only its seam: it answers the chooser from a queue,
// keeps the postfix field's text and a corner, and writes every call into
// `events` as "kind: text", the same log a RecordingDisplay keeps, so a
// test sees the display's and the surface's calls in one order.
class RecordingSurface final : public WindowSurface, public WindowPlacement {
  public:
    explicit RecordingSurface(std::vector<std::string>& events) : events_(events) {}

    // Answers of the chooser, oldest first; an empty optional is a cancel.
    // With none queued the chooser is cancelled.
    std::deque<std::optional<ChosenFile>> answers;
    // Runs while the chooser waits, as the user's clicks and timer ticks
    // would.
    std::function<void()> whileChooserOpen;
    // What the postfix field holds; ReadPostfix hands its first 7 bytes.
    std::string postfixField;
    // A front-end without a window: Placement() gives null.
    bool hasWindow = true;
    ScreenPoint corner;

    bool timerRunning = false;
    std::chrono::milliseconds timerPeriod{0};
    bool startStopEnabled = false;

    std::optional<ChosenFile> AskForBasicFile() override {
        Record("chooser", "open");
        if (whileChooserOpen) {
            whileChooserOpen();
        }
        std::optional<ChosenFile> answer;
        if (!answers.empty()) {
            answer = std::move(answers.front());
            answers.pop_front();
        }
        return answer;
    }
    void StartTimer(std::chrono::milliseconds period) override {
        timerRunning = true;
        timerPeriod = period;
        Record("timer", "start " + std::to_string(period.count()) + " ms");
    }
    void StopTimer() override {
        timerRunning = false;
        Record("timer", "stop");
    }
    [[nodiscard]] PostfixText ReadPostfix() const override {
        Record("postfix", "read");
        return PostfixText(postfixField);
    }
    void SetPostfix(std::string_view text) override {
        postfixField = text;
        Record("postfix", text);
    }
    void EnableStartStop() override {
        startStopEnabled = true;
        Record("start/stop", "enabled");
    }
    WindowPlacement* Placement() override { return hasWindow ? this : nullptr; }

    [[nodiscard]] ScreenPoint OuterTopLeft() const override {
        Record("corner", "read");
        return corner;
    }
    void MoveOuterTopLeft(ScreenPoint to) override {
        corner = to;
        Record("corner", "moved to " + std::to_string(to.x) + "," + std::to_string(to.y));
    }

  private:
    void Record(std::string_view kind, std::string_view text) const {
        events_.push_back(std::string(kind) + ": " + std::string(text));
    }

    std::vector<std::string>& events_;
};

}  // namespace kestavo::test
