#pragma once

namespace kestavo::ui {

// Runs Kestavo's window until it is closed, in a QApplication the caller has
// made. The result is the program's exit status: 0, whatever happened.
int RunProgram();

}  // namespace kestavo::ui
