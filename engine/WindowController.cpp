#include "engine/WindowController.h"

#include <optional>

namespace kestavo {

// The cycle keeps a reference to the header member, which is still unloaded here; StartUp fills
// that same object, so it must be declared before the cycle.
WindowController::WindowController(Display& display, WindowSurface& surface,
                                   WindowPositionStore* positionStore, const PathRules& paths)
    : display_(display),
      surface_(surface),
      positionStore_(positionStore),
      paths_(paths),
      cycle_(header_, display) {}

bool WindowController::StartUp() {
    const LoadStatus loaded = LoadHeaderTemplate(header_);
    if (loaded != LoadStatus::Loaded) {
        // The settings stay untouched and no timer runs: the window never
        // shows.
        display_.ShowMessage(MessageOf(loaded));
        return false;
    }
    if (WindowPlacement* placement = surface_.Placement();
        positionStore_ != nullptr && placement != nullptr) {
        positionStore_->RestoreWindowPosition(*placement);
    }
    surface_.SetPostfix(kDefaultPostfix);
    // Ticks may arrive before a series is chosen; the cycle ignores them until it is running.
    surface_.StartTimer(kTickPeriod);
    return true;
}

void WindowController::ChooseBasicFile() {
    if (shutDown_) {
        return;
    }
    const std::optional<ChosenFile> chosen = surface_.AskForBasicFile();
    // The window may have gone while the chooser waited.
    if (!chosen || shutDown_) {
        return;
    }
    // Read here and nowhere else: a later edit counts from the next choice.
    const PostfixText postfix = surface_.ReadPostfix();
    const std::string_view fullPath = chosen->fullPath;
    // Leaves room for the longest number: with postfix "#" the path may be at most six characters
    // below the limit. Refusing here leaves the current series untouched.
    if (paths_.fullPathLimited && !SeriesNamesFit(fullPath, postfix.View())) {
        display_.ShowMessage(MessageOf(ChoiceStatus::NameTooLong));
        return;
    }
    // The chooser's own offsets win. Computing them yields nothing for a path over 65535 bytes,
    // which is then reported as too long.
    const std::optional<ChooserOffsets> offsets =
        chosen->offsets ? chosen->offsets : ChooserOffsetsOf(fullPath, paths_.separators);
    const ChoiceStatus status = offsets ? cycle_.ChooseBasicFile(fullPath, offsets->name,
                                                                 offsets->extension, postfix.View())
                                        : ChoiceStatus::NameTooLong;
    if (status != ChoiceStatus::Accepted) {
        display_.ShowMessage(MessageOf(status));
        return;
    }
    display_.ShowCurrentFile(cycle_.CurrentName());
    surface_.EnableStartStop();
    display_.ShowRunningState(RunningState::Stopped);
}

void WindowController::MoveToNumber(std::uint16_t counter) {
    if (!shutDown_ && cycle_.HasSeries()) {
        cycle_.MoveTo(counter);
        display_.ShowCurrentFile(cycle_.CurrentName());
    }
}

void WindowController::ToggleRunning() {
    if (!shutDown_) {
        display_.ShowRunningState(cycle_.ToggleRunning());
    }
}

void WindowController::Tick() {
    if (!shutDown_) {
        cycle_.Tick();
    }
}

void WindowController::ShutDown() {
    if (shutDown_) {
        return;
    }
    // Set before the remaining steps, so that a second call arriving during them returns at once.
    shutDown_ = true;
    // Writes nothing after a failed start-up: the key was never opened.
    if (WindowPlacement* placement = surface_.Placement();
        positionStore_ != nullptr && placement != nullptr) {
        positionStore_->SaveWindowPosition(*placement);
    }
    surface_.StopTimer();
    // Comes after the timer has stopped; the cycle still refers to the template, but the flag
    // keeps Tick from reaching it.
    ReleaseHeaderTemplate(header_);
}

}  // namespace kestavo
