#include "engine/RepairCycle.h"

#include <algorithm>
#include <utility>

#include "engine/StatusLine.h"

namespace kestavo {
namespace {

constexpr std::string_view kWriteFailedMessage = "Couldn't write header file!";

// A follow-on file's bytes past the template, for the fitting.
class BytesPastTemplate final : public FollowingBytes {
  public:
    BytesPastTemplate(platform::ExclusiveFile& file, std::uint64_t start)
        : file_(file), start_(start) {}

    bool ReadAt(std::uint64_t offset, std::span<std::byte> into, std::size_t& count) override {
        const platform::IoResult read = file_.ReadAt(start_ + offset, into);
        count = read.count;
        return read.ok;
    }

  private:
    platform::ExclusiveFile& file_;
    std::uint64_t start_;
};

std::string_view VersionOf(PackForm form) {
    return form == PackForm::Mpeg1 ? "MPEG-1" : "MPEG-2";
}

// The warning for a clean-pack template that `status` says the file
// `name` cannot take; empty where it could, or where the file shows nothing
// to go by (no packet at all: not a program stream).
FixedText<kMaxPathLength + 256> FitWarning(FitStatus status, PackForm form, std::string_view name) {
    FixedText<kMaxPathLength + 256> text;
    if (status == FitStatus::OtherVersion) {
        text.Assign(kHeaderFileName);
        text.Append(" is ");
        text.Append(VersionOf(form));
        text.Append(" but \"");
        text.Append(name);
        text.Append("\" is ");
        text.Append(VersionOf(form == PackForm::Mpeg1 ? PackForm::Mpeg2 : PackForm::Mpeg1));
        text.Append(
            ": the header goes in as it is and players may show little of the files; "
            "make the header from this recording with kestavo-header");
    } else if (status == FitStatus::GapTooLong) {
        text.Assign("\"");
        text.Append(name);
        text.Append("\" begins with a packet longer than the padding in ");
        text.Append(kHeaderFileName);
        text.Append(
            " can cover: the header goes in as it is; make a smaller header from this "
            "recording with kestavo-header (its default size)");
    }
    return text;
}

}  // namespace

std::string_view MessageOf(ChoiceStatus status) {
    switch (status) {
        case ChoiceStatus::Accepted:
            return {};
        case ChoiceStatus::NameTooLong:
            return "File name too long!";
        case ChoiceStatus::FolderUnavailable:
            return "Folder not found!";
    }
    return {};
}

RepairCycle::RepairCycle(const HeaderTemplate& header, Display& display)
    : header_(header), display_(display) {}

ChoiceStatus RepairCycle::ChooseBasicFile(std::string_view fullPath, std::uint16_t nameOffset,
                                          std::uint16_t extensionOffset, std::string_view postfix) {
    const std::size_t split = std::min<std::size_t>(nameOffset, fullPath.size());
    const std::string_view title = fullPath.substr(split);
    const PostfixText usedPostfix(postfix);
    if (!SeriesNamesFit(title, usedPostfix.View())) {
        return ChoiceStatus::NameTooLong;
    }
    // Held open, so the series stays in this folder whatever the working
    // directory or the folder's path do afterwards.
    platform::Folder folder = platform::Folder::Open(fullPath.substr(0, split));
    if (!folder.IsOpen()) {
        return ChoiceStatus::FolderUnavailable;
    }
    // Where no lease can be had, the opens and closes counted from now on
    // tell a follow-on file born from now on free, whoever held it.
    folder.FollowOpens();

    DropWaitReason();
    counter_ = 1;
    basicFile_ = folder.IdentityOf(FileNameText(title).CStr());
    fitWarned_ = false;
    pattern_ = MakeSeriesPattern(title, nameOffset, extensionOffset, usedPostfix.View());
    currentName_ = SeriesName(pattern_, counter_);
    folder_ = std::move(folder);
    running_ = false;
    ++seriesNumber_;
    return ChoiceStatus::Accepted;
}

void RepairCycle::MoveTo(std::uint16_t counter) {
    if (HasSeries() && !running_) {
        counter_ = counter;
        currentName_ = SeriesName(pattern_, counter_);
    }
}

bool RepairCycle::CurrentFileExists() const {
    return HasSeries() && folder_.IdentityOf(currentName_.CStr()).known;
}

RunningState RepairCycle::ToggleRunning() {
    // Without a series there is nothing to run on.
    running_ = !running_ && HasSeries();
    return running_ ? RunningState::Running : RunningState::Stopped;
}

void RepairCycle::Tick() {
    // The folder's open/close events are taken in every tick, so that none
    // is lost while stopped or inside the failure message.
    if (HasSeries()) {
        folder_.CatchUp();
    }
    // A tick that arrives while another waits in its failure message would
    // act on a state that tick is about to change.
    if (!running_ || tickWaiting_) {
        return;
    }
    // A follow-on name made a hard link to, or renamed from, the basic file
    // or the template must not lead the header into them.
    const platform::FileIdentity refused[] = {basicFile_, header_.identity};
    platform::ExclusiveFile file =
        platform::ExclusiveFile::OpenForWriting(folder_, currentName_.CStr(), refused);
    if (!file.IsOpen()) {
        // Still being written, or not there yet: try again next tick. Where
        // nobody was seen but that could not be told, the window says why.
        if (file.Failure() == platform::OpenFailure::MaybeHeld) {
            ShowWaitReason(file);
        }
        return;
    }

    const auto bytes = BlockFor(file);
    const platform::IoResult result = file.WriteAt(0, bytes);
    const bool restored = result.ok && result.count == bytes.size();

    // The message box lets the user choose a new series meanwhile; the line
    // still names the file this tick opened, and a new series keeps its
    // number 1.
    const FileNameText opened = currentName_;
    const std::uint32_t series = seriesNumber_;
    if (!restored) {
        // The file stays open until the message is closed, but no other
        // program may wait on it meanwhile.
        file.Unlock();
        tickWaiting_ = true;
        display_.ShowMessage(kWriteFailedMessage);
        tickWaiting_ = false;
        running_ = false;
        display_.ShowRunningState(RunningState::Stopped);
    }
    display_.AddStatusLine(FormatStatusLine(opened.View(), restored).View());
    file.Close();
    DropWaitReason();

    // The message box may have let a new choice in.
    // cppcheck-suppress knownConditionTrueFalse
    if (series == seriesNumber_) {
        AdvanceCounter();
    }
    display_.ShowCurrentFile(currentName_.View());
}

std::span<const std::byte> RepairCycle::BlockFor(platform::ExclusiveFile& file) {
    const auto bytes = header_.Bytes();
    CleanPack pack;
    if (!ReadCleanPack(bytes, pack)) {
        return bytes;
    }
    // A failed read leaves nothing to fit to: the write that follows tells.
    BytesPastTemplate past(file, bytes.size());
    const FitStatus status = FitHeaderBlock(bytes, pack, past, following_, fitted_);
    if (status == FitStatus::Fitted || status == FitStatus::FittedByTimes) {
        return std::span(fitted_).first(bytes.size());
    }
    if (!fitWarned_) {
        const auto warning = FitWarning(status, pack.packHeader.form, currentName_.View());
        if (warning.Length() > 0) {
            fitWarned_ = true;
            display_.ShowFitWarning(warning.View());
        }
    }
    return bytes;
}

void RepairCycle::ShowWaitReason(const platform::ExclusiveFile& file) {
    if (reasonShown_) {
        return;  // once per file
    }
    // Fixed storage: a tick allocates nothing.
    std::array<char, kWaitReasonRoom> text{};
    const std::string_view reason = platform::DescribeWait(file.Causes(), text);
    if (reason.empty()) {
        return;
    }
    reasonShown_ = true;
    display_.ShowWaitReason(currentName_.View(), reason);
}

void RepairCycle::DropWaitReason() {
    if (reasonShown_) {
        reasonShown_ = false;
        display_.ShowWaitReason(currentName_.View(), {});
    }
}

void RepairCycle::AdvanceCounter() {
    ++counter_;  // 65535 wraps to 0
    currentName_ = SeriesName(pattern_, counter_);
}

}  // namespace kestavo
