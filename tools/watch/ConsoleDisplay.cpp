#include "tools/watch/ConsoleDisplay.h"

namespace kestavo::watch {
namespace {

// A stream that cannot be written (a closed pipe, a full disk) changes
// nothing of the work, as a line the window cannot add does not.
void WriteLine(std::FILE* stream, std::string_view text) {
    (void)std::fwrite(text.data(), 1, text.size(), stream);
    (void)std::fputc('\n', stream);
    (void)std::fflush(stream);
}

}  // namespace

void ConsoleDisplay::ShowCurrentFile(std::string_view /*name*/) {}

void ConsoleDisplay::ShowRunningState(RunningState /*state*/) {}

void ConsoleDisplay::ShowMessage(std::string_view text) {
    messageShown_ = true;
    WriteLine(messages_, text);
}

void ConsoleDisplay::AddStatusLine(std::string_view line) {
    WriteLine(lines_, line);
}

void ConsoleDisplay::ShowFitWarning(std::string_view text) {
    (void)std::fputs("kestavo-watch: ", messages_);
    WriteLine(messages_, text);
}

void ConsoleDisplay::ShowWaitReason(std::string_view name, std::string_view reason) {
    if (reason.empty()) {
        return;
    }
    (void)std::fprintf(messages_, "kestavo-watch: waiting on %.*s: %.*s\n",
                       static_cast<int>(name.size()), name.data(), static_cast<int>(reason.size()),
                       reason.data());
    (void)std::fflush(messages_);
}

}  // namespace kestavo::watch
