#pragma once

#include <windows.h>

namespace kestavo::ui {

// The message handler of dialog template 101: the whole program between
// WM_INITDIALOG and WM_DESTROY. Every message is answered FALSE so that the
// system's dialog handling does the rest (painting, moving, keyboard).
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the main dialog modally from template 101 of `instance`, with no
// owner, and returns when it has ended.
void RunMainDialog(HINSTANCE instance);

}  // namespace kestavo::ui
