#include "ui/win32/MainDialog.h"

#include <commdlg.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/Display.h"
#include "engine/FixedText.h"
#include "engine/SeriesName.h"
#include "engine/WindowController.h"
#include "engine/WindowSurface.h"
#include "platform/CodePage.h"
#include "settings/WindowPositionStore.h"
#include "ui/win32/DialogPlacement.h"
#include "ui/win32/ResourceIds.h"

namespace kestavo::ui {
namespace {

constexpr const char* kCaption = "Kestavo";

// Room for the longest status line (282 characters) and every message.
using ShownText = FixedText<512>;

// CreateFileA takes full paths of at most kMaxPathLength characters, so a
// series whose follow-on paths could be longer would be waited on for ever:
// the controller checks whole paths here (kWindowsPathRules).
static_assert(kMaxPathLength + 1 == MAX_PATH);

// The chooser's answer in the ANSI code page, UTF-8 under the manifest: a
// path of MAX_PATH UTF-16 units takes up to three bytes for each. Room for
// all of it, so that a path over the limit is refused by the controller
// with its message instead of failing the chooser silently.
constexpr std::size_t kChosenPathCapacity = std::size_t{3} * MAX_PATH;

LRESULT CALLBACK FilterDialogKeys(int code, WPARAM wParam, LPARAM lParam);

// Everything the dialog holds for the run, in fixed storage: its controls
// answer the controller's Display and WindowSurface calls.
class MainDialog final : public Display, public WindowSurface {
  public:
    explicit MainDialog(HWND dialog) : dialog_(dialog), placement_(dialog) {}
    ~MainDialog() = default;
    MainDialog(const MainDialog&) = delete;
    MainDialog& operator=(const MainDialog&) = delete;

    void StartUp();
    void ShutDown();
    // Where the commands and the timer go.
    WindowController& Controller() { return controller_; }
    // Whether the dialog's keyboard handling must not see `message`.
    [[nodiscard]] bool SwallowsKey(const MSG& message) const;

    void ShowCurrentFile(std::string_view name) override;
    void ShowRunningState(RunningState state) override;
    void ShowMessage(std::string_view text) override;
    void AddStatusLine(std::string_view line) override;
    void ShowFitWarning(std::string_view text) override;
    // Share mode 0 tells every case apart, so no file waits for a reason to
    // name; a window without a console has nowhere else to put one.
    void ShowWaitReason(std::string_view /*name*/, std::string_view /*reason*/) override {}

    std::optional<ChosenFile> AskForBasicFile() override;
    void StartTimer(std::chrono::milliseconds period) override {
        SetTimer(dialog_, IDT_REPAIR, static_cast<UINT>(period.count()), nullptr);
    }
    void StopTimer() override { KillTimer(dialog_, IDT_REPAIR); }
    [[nodiscard]] PostfixText ReadPostfix() const override;
    void SetPostfix(std::string_view text) override {
        SetWindowTextA(Control(IDC_POSTFIX), ShownText(text).CStr());
    }
    void EnableStartStop() override { EnableWindow(Control(IDC_START_STOP), TRUE); }
    WindowPlacement* Placement() override { return &placement_; }

  private:
    [[nodiscard]] HWND Control(int id) const { return GetDlgItem(dialog_, id); }

    HWND dialog_;
    HHOOK keyFilter_ = nullptr;
    WindowPositionStore positionStore_;
    DialogPlacement placement_;
    // Kept from one use of the chooser to the next, so the previous choice
    // is offered again in its folder.
    char chosenPath_[kChosenPathCapacity] = {};
    char chosenTitle_[kChosenPathCapacity] = {};
    WindowController controller_{*this, *this, &positionStore_, kWindowsPathRules};
};

void MainDialog::StartUp() {
    if (!controller_.StartUp()) {
        EndDialog(dialog_, 0);
        return;
    }
    keyFilter_ = SetWindowsHookExA(WH_MSGFILTER, FilterDialogKeys, nullptr, GetCurrentThreadId());
}

void MainDialog::ShutDown() {
    controller_.ShutDown();
    if (keyFilter_ != nullptr) {
        UnhookWindowsHookEx(keyFilter_);
    }
}

// Enter on a focused push button presses it, once per key press: the
// keyboard's repeats of a held Enter (bit 30 of the key message: the key was
// down already) would toggle Start/Stop over and over.
bool MainDialog::SwallowsKey(const MSG& message) const {
    constexpr LPARAM kWasDown = LPARAM{1} << 30;
    return message.message == WM_KEYDOWN && message.wParam == VK_RETURN &&
           (message.lParam & kWasDown) != 0 && IsChild(dialog_, message.hwnd) != 0;
}

std::optional<ChosenFile> MainDialog::AskForBasicFile() {
    OPENFILENAMEA chooser{};
    chooser.lStructSize = sizeof chooser;
    chooser.hwndOwner = nullptr;
    chooser.lpstrFilter = "All\0*.*\0MPEG-PS\0*.mpg\0";
    chooser.nFilterIndex = 2;
    chooser.lpstrFile = chosenPath_;
    chooser.nMaxFile = sizeof chosenPath_;
    chooser.lpstrFileTitle = chosenTitle_;
    chooser.nMaxFileTitle = sizeof chosenTitle_;
    chooser.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (GetOpenFileNameA(&chooser) == 0) {
        return std::nullopt;  // cancelled or failed: nothing changes
    }
    if (!platform::NameCameThroughWhole(chosenPath_)) {
        ShowMessage(platform::kNameOutsideCodePage);
        return std::nullopt;
    }
    // The chooser's own offsets: it knows the code page's two-byte
    // characters, whose second byte may look like a backslash.
    return ChosenFile{chosenPath_, ChooserOffsets{chooser.nFileOffset, chooser.nFileExtension}};
}

PostfixText MainDialog::ReadPostfix() const {
    // The field's text cut to what PostfixText holds.
    char postfix[kMaxPostfixLength + 1] = {};
    GetWindowTextA(Control(IDC_POSTFIX), postfix, sizeof postfix);
    return PostfixText(postfix);
}

void MainDialog::ShowCurrentFile(std::string_view name) {
    SetWindowTextA(Control(IDC_CURRENT_FILE), ShownText(name).CStr());
}

void MainDialog::ShowRunningState(RunningState state) {
    SetWindowTextA(Control(IDC_START_STOP), state == RunningState::Running ? "Stop" : "Start");
}

void MainDialog::ShowMessage(std::string_view text) {
    // No owner, so the main window stays usable while the box is open.
    MessageBoxA(nullptr, ShownText(text).CStr(), kCaption, MB_OK);
}

void MainDialog::ShowFitWarning(std::string_view text) {
    // A window program has no console: the line goes to a debugger's
    // output, and to standard error where one was given.
    std::string line = "kestavo: ";
    line.append(text).append("\n");
    OutputDebugStringA(line.c_str());
    (void)std::fputs(line.c_str(), stderr);
}

void MainDialog::AddStatusLine(std::string_view line) {
    HWND list = Control(IDC_STATUS_LIST);
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ShownText(line).CStr()));
    const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    if (count > 0) {
        SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(count - 1), 0);
    }
}

// From WM_INITDIALOG to the end of WM_DESTROY; fresh for every run.
std::optional<MainDialog> theDialog;

// The dialog manager offers each message of its loop here before its own
// keyboard handling; TRUE keeps the message from it.
LRESULT CALLBACK FilterDialogKeys(int code, WPARAM wParam, LPARAM lParam) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 hands the message this way
    if (code >= 0 && theDialog && theDialog->SwallowsKey(*reinterpret_cast<const MSG*>(lParam))) {
        return TRUE;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
        case WM_INITDIALOG:
            theDialog.emplace(dialog);
            theDialog->StartUp();
            break;
        case WM_COMMAND:
            if (!theDialog) {
                break;
            }
            // Told by the id alone; the notification code is never looked at.
            switch (LOWORD(wParam)) {
                case IDCANCEL:  // close box, Close in the system menu, Esc
                    EndDialog(dialog, 0);
                    break;
                case IDC_BASIC_FILE:
                    theDialog->Controller().ChooseBasicFile();
                    break;
                case IDC_START_STOP:
                    theDialog->Controller().ToggleRunning();
                    break;
                default:  // IDOK included: Enter in an edit field does nothing
                    break;
            }
            break;
        case WM_TIMER:
            if (wParam == IDT_REPAIR && theDialog) {
                theDialog->Controller().Tick();
            }
            break;
        case WM_DESTROY:
            if (theDialog) {
                theDialog->ShutDown();
                theDialog.reset();
            }
            break;
        default:
            break;
    }
    return FALSE;
}

void RunMainDialog(HINSTANCE instance) {
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_MAIN_DIALOG), nullptr, MainDialogProc, 0);
}

}  // namespace kestavo::ui
