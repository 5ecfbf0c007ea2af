#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace kestavo::test {

// Works the real main dialog from a second thread, as a user would: it
// finds the dialog, the chooser and the message boxes among the windows
// of the dialog's thread, reads controls and presses buttons and keys
// through messages, so the dialog's own thread runs everything.
class DialogDriver {
  public:
    explicit DialogDriver(DWORD dialogThread) : dialogThread_(dialogThread) {}

    // Polls `condition` until it holds; false after `timeoutMs`.
    static bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 10000);

    // The main dialog (the window with the Basic File button), visible or
    // not; nullptr when there is none.
    [[nodiscard]] HWND MainDialog() const;
    // Waits for the main dialog to be shown.
    HWND WaitForMainDialog();
    [[nodiscard]] bool MainDialogExists() const { return MainDialog() != nullptr; }

    // A message box of the thread: a dialog window that is neither the main
    // dialog nor the chooser.
    HWND WaitForMessageBox();
    [[nodiscard]] static std::string MessageText(HWND box);
    // The ids of the message box's visible buttons.
    [[nodiscard]] static std::vector<int> ButtonIds(HWND box);
    static void PressOk(HWND box);

    HWND WaitForChooser();
    [[nodiscard]] static std::string ChooserFileName(HWND chooser);
    [[nodiscard]] static std::string ChooserFilter(HWND chooser);
    static void Choose(HWND chooser, const std::string& path);
    static void Cancel(HWND chooser);

    // Controls of the main dialog.
    [[nodiscard]] std::string Text(int id) const;
    [[nodiscard]] bool IsEnabled(int id) const;
    void Click(int id) const;
    // Gives the control the keyboard focus, as Tab would.
    void Focus(int id) const;
    void PressKey(int id, WPARAM key) const;
    // A key held down: its first press, `repeats` auto-repeats, the release.
    void HoldKey(int id, WPARAM key, int repeats) const;
    void Type(int id, const std::string& text) const;
    [[nodiscard]] std::vector<std::string> StatusLines() const;
    [[nodiscard]] POINT OuterTopLeft() const;

    // Waits until the dialog's thread has run `count` more repair timer
    // ticks, so that a check that ticks change nothing sees real ones;
    // false when they did not come within 10 s.
    [[nodiscard]] static bool WaitForTicks(int count);

    // Choose `path` through the Basic File button and the chooser.
    void ChooseBasicFile(const std::string& path);

    // Closes whatever is still open, the main dialog last, and waits until
    // the dialog's thread has no window left.
    void EndEverything();

  private:
    [[nodiscard]] std::vector<HWND> DialogWindows() const;

    DWORD dialogThread_;
};

// Runs the real main dialog (template 101 of this program) on this thread
// while `script` works it from a second thread; returns once the dialog has
// ended and the script is done. Whatever the script leaves open is closed.
void RunDialogWith(const std::function<void(DialogDriver&)>& script);

}  // namespace kestavo::test
