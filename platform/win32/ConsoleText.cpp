#include "platform/ConsoleText.h"

#include <windows.h>

namespace kestavo::platform {

ConsoleText::ConsoleText() {
    const UINT shown = GetConsoleOutputCP();  // 0 without a console
    const UINT written = GetACP();
    if (shown != 0 && shown != written && SetConsoleOutputCP(written) != 0) {
        previousCodePage_ = shown;
    }
}

ConsoleText::~ConsoleText() {
    if (previousCodePage_ != 0) {
        SetConsoleOutputCP(previousCodePage_);
    }
}

}  // namespace kestavo::platform
