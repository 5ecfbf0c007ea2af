#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/Display.h"
#include "engine/FixedText.h"
#include "engine/HeaderTemplate.h"
#include "engine/SeriesName.h"
#include "platform/Folder.h"
#include "programstream/BlockFit.h"

namespace kestavo {

enum class ChoiceStatus { Accepted, NameTooLong, FolderUnavailable };

// The user-facing text of a refused choice; empty for Accepted.
std::string_view MessageOf(ChoiceStatus status);

// Waits for each follow-on file of a series until no other process has it
// open, writes the header template over its first bytes and moves on to the
// next number. A template that is one clean pack is fitted to each file
// first (its clock and padding, see BlockFit.h); any other is written as it
// is, and so is a clean pack that the file shows cannot fit it (another
// MPEG version, a packet beyond the padding's reach), which the display is
// told once per series. Driven by calls: the window calls Tick on its timer.
class RepairCycle {
  public:
    RepairCycle(const HeaderTemplate& header, Display& display);

    // A new series from the basic file the user confirmed: its full path,
    // the name and extension offsets into it, and the postfix text. On
    // Accepted the cycle is stopped on number 1 of the new series and the
    // caller shows the name; on a refusal nothing changes.
    ChoiceStatus ChooseBasicFile(std::string_view fullPath, std::uint16_t nameOffset,
                                 std::uint16_t extensionOffset, std::string_view postfix);

    // Moves a stopped series on to number `counter`, as though those before
    // it were done; the caller shows the new name.
    void MoveTo(std::uint16_t counter);

    // Start/Stop. Returns the new state for the caller to show.
    RunningState ToggleRunning();

    // One attempt on the current file; does nothing unless running.
    void Tick();

    [[nodiscard]] std::string_view CurrentName() const { return currentName_.View(); }
    [[nodiscard]] std::uint16_t Counter() const { return counter_; }
    [[nodiscard]] bool IsRunning() const { return running_; }
    [[nodiscard]] bool HasSeries() const { return folder_.IsOpen(); }
    // True when anything of the current name is in the series' folder,
    // whether or not another program still has it open.
    [[nodiscard]] bool CurrentFileExists() const;

  private:
    void AdvanceCounter();
    // Hands the reason the current file waits for to the display once, and
    // takes it back once the file no longer waits for it.
    void ShowWaitReason(const platform::ExclusiveFile& file);
    void DropWaitReason();
    // The bytes to write into `file`: the template, fitted where it can be.
    std::span<const std::byte> BlockFor(platform::ExclusiveFile& file);

    const HeaderTemplate& header_;
    Display& display_;
    bool running_ = false;
    std::uint16_t counter_ = 1;
    SeriesPattern pattern_;
    FileNameText currentName_;
    platform::Folder folder_;           // where the follow-on files are sought
    platform::FileIdentity basicFile_;  // never written, whatever a name leads to
    std::uint32_t seriesNumber_ = 0;    // raised by each accepted choice
    bool tickWaiting_ = false;          // a tick is inside its failure message
    bool reasonShown_ = false;          // the display holds a wait reason
    // What follows the template in the file a tick opened, and the template
    // fitted to it: fixed storage, so that a tick allocates nothing.
    std::array<std::byte, kFitWindow> following_{};
    std::array<std::byte, kLargestHeader> fitted_{};
    bool fitWarned_ = false;  // the series' fit warning has been shown
};

}  // namespace kestavo
