/*
 * Tells the dialog windows of one thread apart by the controls they hold, reads them with timed
 * messages and works them with posted ones. Posted input returns before it has been handled, so
 * its effect is awaited by polling through WaitUntil. The controls of the main dialog are looked
 * up anew for each call, as no window handle is kept. RunDialogWith ties this together: the dialog
 * runs on the calling thread, the script on a second one, and a hook on the dialog's thread counts
 * the repair ticks that WaitForTicks waits for.
 */
#include "tests/ui/win32/support/DialogDriver.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "ui/win32/MainDialog.h"
#include "ui/win32/ResourceIds.h"

namespace kestavo::test {
namespace {

constexpr int kChooserFileName = 0x47c;  // cmb13: the chooser's file name
constexpr int kChooserFilter = 0x470;    // cmb1: its "Files of type"
constexpr UINT kSendTimeoutMs = 5000;

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Another thread's window answers WM_GETTEXT through its own thread.
std::string TextOf(HWND window) {
    // Holds at most 1023 bytes and the terminator. A send that fails leaves it zeroed, so the
    // result is then empty, just as for a control without text.
    char text[1024] = {};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                        SMTO_NORMAL, kSendTimeoutMs, &ignored);
    return text;
}

bool IsChooser(HWND window) {
    return GetDlgItem(window, kChooserFileName) != nullptr;
}

bool IsMainDialog(HWND window) {
    return GetDlgItem(window, IDC_BASIC_FILE) != nullptr;
}

// Repair timer messages the dialog's thread took from its queue, in any of
// its message loops.
std::atomic<int> ticksTaken{0};

LRESULT CALLBACK CountTicks(int code, WPARAM removal, LPARAM lParam) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 hands the message this way
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    // A message that is only peeked at reaches the hook too; without the PM_REMOVE test it would
    // count again when it is taken. A negative code has to be passed on unprocessed.
    if (code >= 0 && removal == PM_REMOVE && message->message == WM_TIMER &&
        message->wParam == IDT_REPAIR) {
        ++ticksTaken;
    }
    return CallNextHookEx(nullptr, code, removal, lParam);
}

}  // namespace

bool DialogDriver::WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    constexpr DWORD kPollMs = 20;
    // The condition is tested before the time, so a timeout of 0 still tests it once. A timeout of
    // 50 tests at 0, 20, 40 and 60 ms of sleep, then gives up.
    for (DWORD waited = 0;; waited += kPollMs) {
        if (condition()) {
            return true;
        }
        if (waited >= timeoutMs) {
            return false;
        }
        Sleep(kPollMs);
    }
}

std::vector<HWND> DialogDriver::DialogWindows() const {
    std::vector<HWND> windows;
    // The callback must be a plain function pointer, so the lambda captures nothing and gets the
    // vector through its LPARAM.
    EnumThreadWindows(
        dialogThread_,
        [](HWND window, LPARAM found) {
            if (ClassOf(window) == "#32770") {
                // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 hands the pointer back
                reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

HWND DialogDriver::MainDialog() const {
    const std::vector<HWND> windows = DialogWindows();
    const auto found = std::find_if(windows.begin(), windows.end(), IsMainDialog);
    return found == windows.end() ? nullptr : *found;
}

HWND DialogDriver::WaitForMainDialog() {
    WaitUntil([this] { return MainDialog() != nullptr && IsWindowVisible(MainDialog()) != 0; });
    // Looked up again after the wait: nullptr if there is still no dialog, but a dialog that
    // exists and stayed hidden is returned all the same.
    return MainDialog();
}

HWND DialogDriver::WaitForMessageBox() {
    // Stays nullptr when no box comes up before the wait ends.
    HWND box = nullptr;
    WaitUntil([&] {
        for (HWND window : DialogWindows()) {
            if (!IsMainDialog(window) && !IsChooser(window) && IsWindowVisible(window) != 0) {
                box = window;
                return true;
            }
        }
        return false;
    });
    return box;
}

std::string DialogDriver::MessageText(HWND box) {
    std::string text;
    // Joins the visible static texts in the order of the child windows, with nothing between them.
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) == "Static" && IsWindowVisible(child) != 0) {
            text += TextOf(child);
        }
    }
    return text;
}

std::vector<int> DialogDriver::ButtonIds(HWND box) {
    std::vector<int> ids;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) == "Button" && IsWindowVisible(child) != 0) {
            ids.push_back(GetDlgCtrlID(child));
        }
    }
    return ids;
}

void DialogDriver::PressOk(HWND box) {
    // Posted, since a send would hold this thread until the box had handled the command. The
    // parameters are those of a real click on the button.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

HWND DialogDriver::WaitForChooser() {
    HWND chooser = nullptr;
    WaitUntil([&] {
        for (HWND window : DialogWindows()) {
            if (IsChooser(window) && IsWindowVisible(window) != 0) {
                chooser = window;
                return true;
            }
        }
        return false;
    });
    return chooser;
}

std::string DialogDriver::ChooserFileName(HWND chooser) {
    return TextOf(GetDlgItem(chooser, kChooserFileName));
}

std::string DialogDriver::ChooserFilter(HWND chooser) {
    return TextOf(GetDlgItem(chooser, kChooserFilter));
}

void DialogDriver::Choose(HWND chooser, const std::string& path) {
    DWORD_PTR ignored = 0;
    // Sent, not posted: the path must stay valid until the control has read it, and the name must
    // be in place before OK arrives.
    SendMessageTimeoutA(GetDlgItem(chooser, kChooserFileName), WM_SETTEXT, 0,
                        reinterpret_cast<LPARAM>(path.c_str()), SMTO_NORMAL, kSendTimeoutMs,
                        &ignored);
    PostMessageA(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(chooser, IDOK)));
}

void DialogDriver::Cancel(HWND chooser) {
    PostMessageA(chooser, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(chooser, IDCANCEL)));
}

std::string DialogDriver::Text(int id) const {
    return TextOf(GetDlgItem(MainDialog(), id));
}

bool DialogDriver::IsEnabled(int id) const {
    return IsWindowEnabled(GetDlgItem(MainDialog(), id)) != 0;
}

void DialogDriver::Click(int id) const {
    // As a mouse click does: the button itself tells the dialog.
    PostMessageA(GetDlgItem(MainDialog(), id), BM_CLICK, 0, 0);
}

void DialogDriver::Focus(int id) const {
    DWORD_PTR ignored = 0;
    // SetFocus reaches only windows of the calling thread's own input queue, so the dialog is
    // asked to move the focus itself. TRUE says that the WPARAM is a control's handle.
    SendMessageTimeoutA(MainDialog(), WM_NEXTDLGCTL,
                        reinterpret_cast<WPARAM>(GetDlgItem(MainDialog(), id)), TRUE, SMTO_NORMAL,
                        kSendTimeoutMs, &ignored);
}

void DialogDriver::HoldKey(int id, WPARAM key, int repeats) const {
    // Bit 30 tells an auto-repeat from a first press. With `repeats` at 2 the control gets three
    // key-downs, the last two with this bit, and one key-up.
    constexpr LPARAM kWasDown = LPARAM{1} << 30;
    HWND control = GetDlgItem(MainDialog(), id);
    PostMessageA(control, WM_KEYDOWN, key, 1);
    for (int i = 0; i < repeats; ++i) {
        PostMessageA(control, WM_KEYDOWN, key, kWasDown | 1);
    }
    PostMessageA(control, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
}

// Counts from the ticks taken so far, as the counter is not reset between runs. With 5 taken and a
// count of 3 it waits for the 9th, which shows that 6 to 8 have run.
bool DialogDriver::WaitForTicks(int count) {
    // A tick is taken from the queue before it runs; the one after it
    // shows that it has run.
    const int target = ticksTaken + count + 1;
    return WaitUntil([&] { return ticksTaken >= target; });
}

void DialogDriver::PressKey(int id, WPARAM key) const {
    // Through the dialog's message loop, so its keyboard handling sees it.
    HWND control = GetDlgItem(MainDialog(), id);
    PostMessageA(control, WM_KEYDOWN, key, 1);
    PostMessageA(control, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
}

void DialogDriver::Type(int id, const std::string& text) const {
    HWND control = GetDlgItem(MainDialog(), id);
    for (const char c : text) {
        // Without the cast a byte such as 0xE4 would be sign-extended where char is signed, and
        // arrive as another value.
        PostMessageA(control, WM_CHAR, static_cast<unsigned char>(c), 1);
    }
}

std::vector<std::string> DialogDriver::StatusLines() const {
    HWND list = GetDlgItem(MainDialog(), IDC_STATUS_LIST);
    DWORD_PTR count = 0;
    SendMessageTimeoutA(list, LB_GETCOUNT, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &count);
    std::vector<std::string> lines;
    for (DWORD_PTR i = 0; i < count; ++i) {
        // LB_GETTEXT is given no buffer size, so an entry has to fit in 1023 bytes and the
        // terminator.
        char line[1024] = {};
        DWORD_PTR ignored = 0;
        SendMessageTimeoutA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line), SMTO_NORMAL,
                            kSendTimeoutMs, &ignored);
        lines.emplace_back(line);
    }
    return lines;
}

POINT DialogDriver::OuterTopLeft() const {
    RECT rect{};
    GetWindowRect(MainDialog(), &rect);
    return {rect.left, rect.top};
}

void DialogDriver::ChooseBasicFile(const std::string& path) {
    Click(IDC_BASIC_FILE);
    HWND chooser = WaitForChooser();
    if (chooser != nullptr) {
        Choose(chooser, path);
        // Once the chooser is gone, a later WaitForChooser cannot find this one again.
        WaitUntil([&] { return IsWindow(chooser) == 0; });
    }
}

void DialogDriver::EndEverything() {
    WaitUntil(
        [this] {
            const std::vector<HWND> windows = DialogWindows();
            if (windows.empty()) {
                return true;
            }
            for (HWND window : windows) {
                // The chooser is tested for first: it is not the main dialog either, and would
                // otherwise get OK like a message box.
                if (IsChooser(window)) {
                    Cancel(window);
                } else if (!IsMainDialog(window)) {
                    PressOk(window);
                } else {
                    PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
                }
            }
            // Until the windows change: one closed, or a box came up.
            WaitUntil([&] { return DialogWindows() != windows; }, 1000);
            // Makes the outer wait run another pass over a fresh list; only an empty list ends it
            // early.
            return false;
        },
        30000);
}

void RunDialogWith(const std::function<void(DialogDriver&)>& script) {
    // Taken here, on the dialog's thread; inside the worker the same call would name the worker.
    DialogDriver driver(GetCurrentThreadId());
    HHOOK tickCounter = SetWindowsHookExA(WH_GETMESSAGE, CountTicks, nullptr, GetCurrentThreadId());
    std::thread worker([&] {
        script(driver);
        driver.EndEverything();
    });
    ui::RunMainDialog(GetModuleHandleA(nullptr));
    // The worker uses `script` and `driver` by reference, and a thread that is still joinable when
    // destroyed ends the program.
    worker.join();
    UnhookWindowsHookEx(tickCounter);
}

}  // namespace kestavo::test
