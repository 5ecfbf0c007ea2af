#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "engine/SeriesName.h"
#include "settings/WindowPlacement.h"

namespace kestavo {

// A basic file as the user confirmed it in the chooser.
struct ChosenFile {
    // The full path in the file-name encoding (UTF-8 on Linux, the ANSI code
    // page on Windows).
    std::string fullPath;
    // The name and extension offsets as the system's own chooser reported
    // them (it knows the code page's two-byte characters). Empty when the
    // chooser reports none: the controller then takes them from the path.
    std::optional<ChooserOffsets> offsets;
};

// What only the front-end can do for the window controller: the parts of a
// window that are not the Display's output. A window implements it with its
// controls, its chooser and its timer; a front-end without a window hands
// over a path it was given, runs a loop for the timer and has no placement.
// Every call returns at once except AskForBasicFile.
class WindowSurface {
  public:
    // Asks for the basic file and waits for the answer: the confirmed
    // choice, or nothing when the user cancelled or the chooser failed.
    // Ticks and the window's commands may reach the controller meanwhile.
    virtual std::optional<ChosenFile> AskForBasicFile() = 0;

    // From now on, calls WindowController::Tick about every `period` (also
    // while a message box or the chooser waits), until StopTimer. Expiries
    // that fall due while the thread is busy are delivered once.
    virtual void StartTimer(std::chrono::milliseconds period) = 0;
    // Stops the timer; harmless when it never ran.
    virtual void StopTimer() = 0;

    // The postfix field's text in the file-name encoding, as far as it fits
    // PostfixText (7 bytes), cut on a whole character.
    [[nodiscard]] virtual PostfixText ReadPostfix() const = 0;
    // The postfix field shows `text`.
    virtual void SetPostfix(std::string_view text) = 0;

    // Enables the Start/Stop button; nothing disables it again.
    virtual void EnableStartStop() = 0;

    // The window the position store restores and reads; null when there is
    // no window to place.
    virtual WindowPlacement* Placement() = 0;

  protected:
    WindowSurface() = default;
    ~WindowSurface() = default;
    WindowSurface(const WindowSurface&) = default;
    WindowSurface& operator=(const WindowSurface&) = default;
};

}  // namespace kestavo
