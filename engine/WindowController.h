#pragma once

#include <chrono>
#include <string_view>

#include "engine/Display.h"
#include "engine/HeaderTemplate.h"
#include "engine/RepairCycle.h"
#include "engine/SeriesName.h"
#include "engine/WindowSurface.h"
#include "settings/WindowPositionStore.h"

namespace kestavo {

// How a system's full paths are read: where folders end, and whether the
// whole path (not only the name) must fit kMaxPathLength, as for the
// Win32 ANSI file calls.
struct PathRules {
    std::string_view separators;
    bool fullPathLimited = false;
};

inline constexpr PathRules kLinuxPathRules{kLinuxSeparators, false};
inline constexpr PathRules kWindowsPathRules{kWindowsSeparators, true};
#if defined(_WIN32)
inline constexpr PathRules kNativePathRules = kWindowsPathRules;
#else
inline constexpr PathRules kNativePathRules = kLinuxPathRules;
#endif

// The window's rule, the same for every front-end: what start-up, the Basic
// File and Start/Stop commands, the timer and shut-down do, and in which
// order. It owns the header template and the repair cycle for the run; it
// shows results through `display` and reaches the window only through
// `surface`. Driven by calls; it assumes no event loop of its own.
class WindowController {
  public:
    // The repair timer's period.
    static constexpr std::chrono::milliseconds kTickPeriod{200};
    // What the postfix field holds after a successful start-up.
    static constexpr std::string_view kDefaultPostfix = "#";

    // `positionStore` may be null: the window position is then neither
    // restored nor saved and the settings are never touched.
    WindowController(Display& display, WindowSurface& surface, WindowPositionStore* positionStore,
                     const PathRules& paths = kNativePathRules);
    ~WindowController() = default;
    WindowController(const WindowController&) = delete;
    WindowController& operator=(const WindowController&) = delete;

    // Loads the template, restores the position, sets the default postfix
    // and starts the timer, in that order. On a failed load it shows the
    // load's message and returns false; the window must then not be shown,
    // and ShutDown follows.
    bool StartUp();

    // The Basic File command: asks the surface for a file, and on a
    // confirmed choice that fits makes it the new series, stopped on number
    // 1 (shown, Start/Stop enabled, "Start"); a refused one shows why and
    // changes nothing.
    void ChooseBasicFile();

    // Moves a chosen, stopped series on to number `counter` and shows it
    // (kestavo-watch --from); nothing without a series.
    void MoveToNumber(std::uint16_t counter);

    // The Start/Stop command.
    void ToggleRunning();

    // The timer's expiry; nothing once shut down.
    void Tick();

    // Saves the position, stops the timer, releases the template; once. The
    // front-end calls it as its window goes away, also after a failed
    // start-up. Commands and ticks that come later do nothing.
    void ShutDown();

    [[nodiscard]] const RepairCycle& Cycle() const { return cycle_; }
    [[nodiscard]] bool IsShutDown() const { return shutDown_; }

  private:
    Display& display_;
    WindowSurface& surface_;
    WindowPositionStore* positionStore_;
    PathRules paths_;
    HeaderTemplate header_;
    RepairCycle cycle_;
    bool shutDown_ = false;
};

}  // namespace kestavo
