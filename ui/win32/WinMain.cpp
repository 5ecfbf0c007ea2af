#include <windows.h>

#include "ui/win32/MainDialog.h"

// No arguments are taken and the exit status is 0 in every case: after a
// normal close, a failed start-up, and a dialog that could not be created.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*showMode*/) {
    kestavo::ui::RunMainDialog(instance);
    return 0;
}
