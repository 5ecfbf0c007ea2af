/*
 * Drives the real Win32 dialog and compares what the user, the registry and the disk get to see. A
 * dialog test hands a script to DialogTest::Run, which enters the work folder and runs the dialog
 * while the script works it. The script copies its findings into locals of the test, and the main
 * expectations follow once Run has returned and the dialog has ended. The template and the
 * recordings lie in two temporary folders, and the stored position is removed before and after
 * each of these tests. The failed write runs in a child process, which hands back its findings as
 * a report file.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "engine/FixedText.h"
#include "engine/HeaderTemplate.h"
#include "tests/support/CaseLabel.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/win32/support/DialogDriver.h"
#include "ui/win32/ResourceIds.h"

// The real main dialog, run from this program's own template 101 on the
// test's thread and worked from a second one. Every test here uses the
// real settings key "Software\Kestavo\Settings" (CTest runs them one at a
// time).

namespace kestavo {
namespace {

using test::DialogDriver;
using test::PatternBytes;
using test::RunDialogWith;
using test::ScopedWorkingDirectory;
using test::TempFolder;

constexpr const char* kKeyPath = "Software\\Kestavo\\Settings";

// Opens the key and never creates it, so that asking doesn't change the answer.
bool SettingsKeyExists() {
    HKEY key = nullptr;
    const bool exists =
        RegOpenKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (exists) {
        RegCloseKey(key);
    }
    return exists;
}

// Type and size are kept beside the value so that a test can check how it was stored. The defaults
// stand for "not found": REG_NONE with size 0 can't be confused with a stored 0.
struct StoredDword {
    DWORD type = REG_NONE;
    DWORD size = 0;
    std::int32_t value = 0;
};

StoredDword ReadStored(const char* name) {
    StoredDword stored;
    DWORD data = 0;
    // Goes in as the room in data and comes back as the number of bytes stored. RRF_RT_ANY lets a
    // value of another type through, so that the test sees its type; one longer than four bytes
    // fails and gives the defaults.
    stored.size = sizeof data;
    if (RegGetValueA(HKEY_CURRENT_USER, kKeyPath, name, RRF_RT_ANY, &stored.type, &data,
                     &stored.size) != ERROR_SUCCESS) {
        return {};
    }
    // The registry holds the bare 32 bits, and the cast reads them as signed: 0xFFFFFF9C becomes
    // -100.
    stored.value = static_cast<std::int32_t>(data);
    return stored;
}

// Leaves a position as an earlier session would have. Negative values go in as their 32-bit
// pattern, -900 as 0xFFFFFC7C.
void StorePosition(std::int32_t x, std::int32_t y) {
    HKEY key = nullptr;
    // Creates the key where it is missing, which is the usual case, as SetUp has just removed it.
    RegCreateKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    const auto bitsX = static_cast<DWORD>(x);
    const auto bitsY = static_cast<DWORD>(y);
    RegSetValueExA(key, "xpos", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&bitsX), 4);
    RegSetValueExA(key, "ypos", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&bitsY), 4);
    RegCloseKey(key);
}

// Started from a working folder that holds a 300-byte template; a recording
// folder holds the basic file Film.mpg. No stored position at the start.
class DialogTest : public ::testing::Test {
  protected:
    // The dialog's working folder, where the template lies. The recordings are in rec, so the
    // series is found by the chosen path and not by the working folder.
    TempFolder work;
    TempFolder rec;
    // What a repaired file has to begin with. Its 300 bytes lie within the allowed 64 to 2048.
    const std::string headerBytes = PatternBytes(300, 42);

    void SetUp() override {
        // Also clears what an interrupted run may have left. The result isn't looked at, because a
        // key that doesn't exist is just as good.
        RegDeleteTreeA(HKEY_CURRENT_USER, kKeyPath);
        work.Write(kHeaderFileName, headerBytes);
        rec.Write("Film.mpg", "basic file");
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kKeyPath); }

    // The folder is entered before the dialog starts, because the template is looked up there by
    // its bare name, and inWork lives until the dialog has ended. A failed ASSERT inside the
    // script leaves only the script; the expectations after Run still take place.
    void Run(const std::function<void(DialogDriver&)>& script) const {
        const ScopedWorkingDirectory inWork(work.Path());
        RunDialogWith(script);
    }
};

// Whatever keeps the template from loading: its message alone, the main
// window never shows, and the settings key is not even created.
struct StartUpFailureCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char* label;
    std::size_t headerSize;  // 0: no header.mpeg at all
    const char* message;
};

class StartUpFailureTest : public DialogTest,
                           public ::testing::WithParamInterface<StartUpFailureCase> {};

TEST_P(StartUpFailureTest, ShowsTheMessageOnlyAndEnds) {
    const StartUpFailureCase& c = GetParam();
    // SetUp has already written a valid template, so it is removed first. With headerSize 0
    // nothing replaces it, and that is the missing file.
    DeleteFileA(work.PathOf(kHeaderFileName).c_str());
    if (c.headerSize > 0) {
        work.Write(kHeaderFileName, PatternBytes(c.headerSize, 1));
    }
    std::string text;
    std::string caption;
    std::vector<int> buttons;
    // This and ended start with the values the test refuses, so a script that stops early can't
    // pass by accident.
    bool mainWindowShown = true;
    bool ended = false;
    Run([&](DialogDriver& driver) {
        HWND box = driver.WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        text = DialogDriver::MessageText(box);
        char title[64] = {};
        GetWindowTextA(box, title, sizeof title);
        caption = title;
        buttons = DialogDriver::ButtonIds(box);
        // The dialog's window may already exist while it is hidden, so both no window and an
        // invisible one count as not shown.
        mainWindowShown =
            driver.MainDialog() != nullptr && IsWindowVisible(driver.MainDialog()) != 0;
        DialogDriver::PressOk(box);
        // Nothing but OK is pressed: the program has to end by itself after its message.
        ended = DialogDriver::WaitUntil([&] { return !driver.MainDialogExists(); });
    });
    EXPECT_EQ(text, c.message);
    EXPECT_EQ(caption, "Kestavo");
    EXPECT_EQ(buttons, std::vector<int>{IDOK});
    EXPECT_FALSE(mainWindowShown);
    EXPECT_TRUE(ended);
    // Checked after the end, so it covers the closing too, which stores the position in a normal
    // run.
    EXPECT_FALSE(SettingsKeyExists());
}

// 63 and 2049 are the first sizes outside the limits that the messages name.
INSTANTIATE_TEST_SUITE_P(
    Templates, StartUpFailureTest,
    ::testing::Values(StartUpFailureCase{"Missing", 0, "Header file not found!"},
                      StartUpFailureCase{"TooSmall", 63, "Header to small! (Minimum 64 Byte)"},
                      StartUpFailureCase{"TooBig", 2049, "Header to big! (Maximum 2048 Byte)"}),
    test::CaseLabel<StartUpFailureCase>);

// This test program carries kestavo.exe's resources, its manifest
// included, so the loader gives it what it gives the program: UTF-8 as the
// ANSI code page, per-monitor DPI awareness, the themed controls.
TEST(ProgramManifestTest, TheProcessGetsUtf8DpiAwarenessAndTheThemedControls) {
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
              DPI_AWARENESS_PER_MONITOR_AWARE);
    // Version 6 is the side-by-side assembly, never the system folder's
    // comctl32.dll (version 5).
    HMODULE controls = LoadLibraryA("comctl32.dll");
    // LoadLibraryA gets the bare name, so the process's manifest decides which copy is loaded; the
    // path of the loaded module then tells them apart.
    ASSERT_NE(controls, nullptr);
    char loaded[MAX_PATH] = {};
    GetModuleFileNameA(controls, loaded, sizeof loaded);
    std::string path = loaded;
    // The case of a Windows path isn't fixed, so the search below works on small letters. Taking
    // unsigned char keeps std::tolower defined for bytes above 127, which a UTF-8 path may hold.
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_NE(path.find("\\winsxs\\"), std::string::npos) << path;
    EXPECT_NE(path.find("microsoft.windows.common-controls"), std::string::npos) << path;
    // Gives back the reference that LoadLibraryA took.
    FreeLibrary(controls);
}

TEST_F(DialogTest, OpensReadyForAChoiceAtTheScreenCorner) {
    // These locals start with values the expectations below refuse, so a field the script never
    // reached shows up as a failure.
    std::string postfix = "?";
    std::string current = "?";
    std::string startText;
    bool startEnabled = true;
    std::size_t lines = 1;
    POINT corner{-1, -1};
    Run([&](DialogDriver& driver) {
        ASSERT_NE(driver.WaitForMainDialog(), nullptr);
        postfix = driver.Text(IDC_POSTFIX);
        current = driver.Text(IDC_CURRENT_FILE);
        startText = driver.Text(IDC_START_STOP);
        startEnabled = driver.IsEnabled(IDC_START_STOP);
        lines = driver.StatusLines().size();
        corner = driver.OuterTopLeft();
    });
    EXPECT_EQ(postfix, "#");
    EXPECT_EQ(current, "");
    EXPECT_EQ(startText, "Start");
    EXPECT_FALSE(startEnabled);
    EXPECT_EQ(lines, 0U);
    // SetUp has removed the key, so there is no stored position and the window opens at 0, 0.
    EXPECT_EQ(corner.x, 0);
    EXPECT_EQ(corner.y, 0);
}

// What the window promises by its styles and no behaviour test shows: a
// frame without maximize or sizing, no default button, a list without
// selection or scroll bars, a current-file field that scrolls; and the
// sunken border of the edit fields and the list. All read in one start.
struct StyleCase {
    const char* label;
    int id;  // 0: the window itself
    // All of these bits have to be set and none of those in absent; 0 asks for nothing.
    DWORD present;
    DWORD absent;
    // True if either WS_BORDER or the sunken WS_EX_CLIENTEDGE is found. The window counts as
    // bordered because WS_CAPTION includes WS_BORDER.
    bool bordered;
};

TEST_F(DialogTest, TheTemplatesStylesHold) {
    // A plain push button has 0 in its type bits and a default one has BS_DEFPUSHBUTTON, so the
    // bit test tells them apart.
    const std::vector<StyleCase> cases{
        {"Window", 0, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
         WS_MAXIMIZEBOX | WS_THICKFRAME, true},
        {"StartStop", IDC_START_STOP, 0, BS_DEFPUSHBUTTON, false},
        {"BasicFile", IDC_BASIC_FILE, 0, BS_DEFPUSHBUTTON, false},
        {"StatusList", IDC_STATUS_LIST, LBS_NOSEL | LBS_NOINTEGRALHEIGHT, WS_VSCROLL | WS_HSCROLL,
         true},
        {"CurrentFile", IDC_CURRENT_FILE, ES_AUTOHSCROLL, 0, true},
        {"Postfix", IDC_POSTFIX, 0, 0, true},
    };
    std::vector<std::pair<DWORD, DWORD>> styles;
    std::string currentAfterTyping = "?";
    Run([&](DialogDriver& driver) {
        ASSERT_NE(driver.WaitForMainDialog(), nullptr);
        for (const StyleCase& c : cases) {
            HWND window = c.id == 0 ? driver.MainDialog() : GetDlgItem(driver.MainDialog(), c.id);
            // The script only collects the styles, in the order of cases; they are matched by
            // index once the dialog has ended.
            styles.emplace_back(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)),
                                static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)));
        }
        // The current-file field cannot be typed into.
        driver.Type(IDC_CURRENT_FILE, "typed");
        ASSERT_TRUE(DialogDriver::WaitForTicks(2));  // after the typed characters
        currentAfterTyping = driver.Text(IDC_CURRENT_FILE);
    });
    // A script that stopped early would leave fewer styles than cases, and the loop below would
    // read past their end.
    ASSERT_EQ(styles.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const StyleCase& c = cases[i];
        const auto [style, extendedStyle] = styles[i];
        EXPECT_EQ(style & c.present, c.present) << c.label;
        EXPECT_EQ(style & c.absent, 0U) << c.label;
        // The dialog manager draws a bordered edit or list box sunken instead.
        const bool bordered = (style & WS_BORDER) != 0 || (extendedStyle & WS_EX_CLIENTEDGE) != 0;
        EXPECT_EQ(bordered, c.bordered) << c.label;
    }
    EXPECT_EQ(currentAfterTyping, "");
}

// The template's order is the Tab key's: Start, current file, postfix,
// Basic File (Start only once it is enabled).
TEST_F(DialogTest, TabGoesStartCurrentFilePostfixBasicFile) {
    std::vector<int> beforeChoice;
    std::vector<int> afterChoice;
    Run([&](DialogDriver& driver) {
        HWND dialog = driver.WaitForMainDialog();
        ASSERT_NE(dialog, nullptr);
        const auto walk = [&] {
            std::vector<int> ids;
            // Basic File is the last Tab stop, so the first step from it wraps round to the start
            // of the order.
            HWND control = GetDlgItem(dialog, IDC_BASIC_FILE);
            for (int i = 0; i < 4; ++i) {
                // GetNextDlgTabItem passes over disabled controls. Before the choice Start is
                // disabled and only three stops remain, so the fourth step comes back to the
                // current-file field.
                control = GetNextDlgTabItem(dialog, control, FALSE);
                ids.push_back(GetDlgCtrlID(control));
            }
            return ids;
        };
        beforeChoice = walk();
        driver.ChooseBasicFile(rec.PathOf("Film.mpg"));
        // The second walk has to wait for this, or it might still pass over Start.
        DialogDriver::WaitUntil([&] { return driver.IsEnabled(IDC_START_STOP); });
        afterChoice = walk();
    });
    EXPECT_EQ(beforeChoice,
              (std::vector<int>{IDC_CURRENT_FILE, IDC_POSTFIX, IDC_BASIC_FILE, IDC_CURRENT_FILE}));
    EXPECT_EQ(afterChoice,
              (std::vector<int>{IDC_START_STOP, IDC_CURRENT_FILE, IDC_POSTFIX, IDC_BASIC_FILE}));
}

TEST_F(DialogTest, AChoiceShowsNumberOneAndEnablesStartWithoutWriting) {
    // The first file of the series is there from the beginning, so a repair without a press on
    // Start would have something to change.
    rec.Write("Film#1.mpg", "recorded");
    std::string filter;
    std::string current;
    std::string startText;
    bool startEnabled = false;
    std::string filterAgain;
    std::string offeredAgain;
    std::string currentAfterCancel;
    bool ticksRan = false;
    Run([&](DialogDriver& driver) {
        ASSERT_NE(driver.WaitForMainDialog(), nullptr);
        driver.Click(IDC_BASIC_FILE);
        HWND chooser = driver.WaitForChooser();
        ASSERT_NE(chooser, nullptr);
        filter = DialogDriver::ChooserFilter(chooser);
        DialogDriver::Choose(chooser, rec.PathOf("Film.mpg"));
        // The choice is handled on the dialog's thread, hence the wait. Its result isn't checked:
        // after a timeout the text read next is still the wrong one, and the expectation after Run
        // reports it.
        DialogDriver::WaitUntil([&] { return driver.Text(IDC_CURRENT_FILE) == "Film#1.mpg"; });
        current = driver.Text(IDC_CURRENT_FILE);
        startText = driver.Text(IDC_START_STOP);
        startEnabled = driver.IsEnabled(IDC_START_STOP);
        ticksRan = DialogDriver::WaitForTicks(3);  // stopped: nothing is written

        // The next time: the previous choice and "MPEG-PS" again; cancelled.
        driver.Click(IDC_BASIC_FILE);
        chooser = driver.WaitForChooser();
        ASSERT_NE(chooser, nullptr);
        filterAgain = DialogDriver::ChooserFilter(chooser);
        offeredAgain = DialogDriver::ChooserFileName(chooser);
        DialogDriver::Cancel(chooser);
        // The cancel has taken effect only when the chooser's window is gone; an earlier read
        // would prove nothing about it.
        DialogDriver::WaitUntil([&] { return IsWindow(chooser) == 0; });
        currentAfterCancel = driver.Text(IDC_CURRENT_FILE);
    });
    EXPECT_EQ(filter, "MPEG-PS");
    EXPECT_EQ(current, "Film#1.mpg");
    EXPECT_EQ(startText, "Start");
    EXPECT_TRUE(startEnabled);
    EXPECT_TRUE(ticksRan);
    // Neither file has changed, although timer ticks have passed since the choice.
    EXPECT_EQ(rec.Read("Film#1.mpg"), "recorded");
    EXPECT_EQ(rec.Read("Film.mpg"), "basic file");
    EXPECT_EQ(filterAgain, "MPEG-PS");
    // Only the name is looked for, because the offered text may hold more than that, such as the
    // folder.
    EXPECT_NE(offeredAgain.find("Film.mpg"), std::string::npos) << offeredAgain;
    EXPECT_EQ(currentAfterCancel, "Film#1.mpg");
}

// CreateFileA takes at most 259 characters: a basic file whose follow-on
// paths (postfix "#" and up to five digits added) could be longer is refused
// as a name that is too long, and nothing changes.
TEST_F(DialogTest, RefusesABasicFileWhoseFollowOnPathsCouldPassMaxPath) {
    // A folder name that brings Film.mpg's path to exactly `length`.
    const auto folderFor = [&](std::size_t length) {
        // Everything but the folder's name: rec's path, two separators and the file name. With a
        // rec path of 40 characters that is 40 + 1 + 1 + 8 = 50, so a length of 200 gives 150
        // letters. The length has to be larger than this sum, as the subtraction is unsigned.
        const std::size_t fixed = rec.Path().size() + 1 + 1 + std::string("Film.mpg").size();
        return std::string(length - fixed, 'd');
    };
    // 6 is the most a follow-on name adds, as from Film.mpg to Film#12345.mpg. This path is one
    // character over what leaves room for that; the other one fits exactly.
    const std::string tooLong = folderFor(kMaxPathLength - 6 + 1);
    const std::string fitting = folderFor(kMaxPathLength - 6);
    rec.MakeFolder(tooLong);
    rec.MakeFolder(fitting);
    rec.Write(tooLong + "\\Film.mpg", "basic");
    rec.Write(fitting + "\\Film.mpg", "basic");
    // Checks the arithmetic above before the dialog is involved: the longest follow-on path just
    // reaches the limit.
    ASSERT_EQ(rec.PathOf(fitting + "\\Film.mpg").size() + 6, kMaxPathLength);

    std::string message;
    std::string currentAfterRefusal = "?";
    bool enabledAfterRefusal = true;
    std::string currentAfterFit;
    Run([&](DialogDriver& driver) {
        ASSERT_NE(driver.WaitForMainDialog(), nullptr);
        driver.Click(IDC_BASIC_FILE);
        HWND chooser = driver.WaitForChooser();
        ASSERT_NE(chooser, nullptr);
        DialogDriver::Choose(chooser, rec.PathOf(tooLong + "\\Film.mpg"));
        HWND box = driver.WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        message = DialogDriver::MessageText(box);
        DialogDriver::PressOk(box);
        // The state is read only after the box has gone, so that it is what the refusal leaves
        // behind.
        DialogDriver::WaitUntil([&] { return IsWindow(box) == 0; });
        currentAfterRefusal = driver.Text(IDC_CURRENT_FILE);
        enabledAfterRefusal = driver.IsEnabled(IDC_START_STOP);

        // The same dialog takes the fitting file next, which shows that the refusal left it
        // usable.
        driver.ChooseBasicFile(rec.PathOf(fitting + "\\Film.mpg"));
        DialogDriver::WaitUntil([&] { return !driver.Text(IDC_CURRENT_FILE).empty(); });
        currentAfterFit = driver.Text(IDC_CURRENT_FILE);
    });
    EXPECT_EQ(message, "File name too long!");
    EXPECT_EQ(currentAfterRefusal, "");
    EXPECT_FALSE(enabledAfterRefusal);
    EXPECT_EQ(currentAfterFit, "Film#1.mpg");
}

// Folders and names in scripts that no single ANSI code page holds: under
// the program's manifest the chooser's ...A answer is UTF-8, and the
// series is found, repaired and named in the status list as it is.
struct ScriptCase {
    // Becomes part of the test's name and therefore stays in ASCII; the other two fields hold the
    // UTF-8 names under test.
    std::string label;
    std::string folder;
    std::string stem;  // the basic file is stem.mpg
};

class ScriptTest : public DialogTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptTest, TheChosenSeriesIsRepairedAndNamedAsItIs) {
    const std::string folder = GetParam().folder + "\\";
    // The first follow-on name under the postfix "#" that the dialog opens with.
    const std::string firstName = GetParam().stem + "#1.mpg";
    rec.MakeFolder(GetParam().folder);
    rec.Write(folder + GetParam().stem + ".mpg", "basic file");
    rec.Write(folder + firstName, "recorded");
    std::string current;
    std::vector<std::string> lines;
    Run([&](DialogDriver& driver) {
        ASSERT_NE(driver.WaitForMainDialog(), nullptr);
        driver.ChooseBasicFile(rec.PathOf(folder + GetParam().stem + ".mpg"));
        DialogDriver::WaitUntil([&] { return !driver.Text(IDC_CURRENT_FILE).empty(); });
        current = driver.Text(IDC_CURRENT_FILE);
        driver.Click(IDC_START_STOP);
        DialogDriver::WaitUntil([&] { return !driver.StatusLines().empty(); });
        lines = driver.StatusLines();
    });
    EXPECT_EQ(current, firstName);
    EXPECT_EQ(lines, (std::vector<std::string>{"Header \"" + firstName + "\" restored!"}));
    // "recorded" is only 8 bytes long and the template 300, so the repaired file is the template
    // and nothing more.
    EXPECT_EQ(rec.Read(folder + firstName), headerBytes);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptTest,
                         ::testing::Values(ScriptCase{"Cyrillic", "Записи", "Фильм"},
                                           ScriptCase{"Cjk", "録画", "映画"}),
                         test::CaseLabel<ScriptCase>);

// The wide form of a UTF-8 path, which the wide calls take past MAX_PATH.
std::wstring Wide(const std::string& path) {
    // A UTF-8 text never needs more UTF-16 units than it has bytes, so its size plus one for the
    // terminator is always enough.
    std::wstring wide(path.size() + 1, L'\0');
    // The length -1 makes the call convert the terminator too and count it, so the resize takes
    // one off. "Ж" has 2 bytes: the buffer holds 3 units, the call returns 2 and the result has 1.
    // A failed call returns 0 and gives an empty string.
    const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(),
                                           static_cast<int>(wide.size()));
    wide.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
    return wide;
}

// The limit counts the bytes of the chooser's answer, as the ...A calls
// do: 130 Cyrillic letters are 130 characters for the chooser but 260 bytes
// in UTF-8 (in two folders: Linux takes at most 255 bytes for one name).
// The test itself makes and removes the series with the wide calls.
TEST_F(DialogTest, APathPastTheLimitInBytesIsTooLong) {
    std::string letters;
    for (int i = 0; i < 65; ++i) {
        letters += "Ж";
    }
    const std::wstring outer = Wide(rec.PathOf(letters));
    const std::wstring inner = outer + L"\\" + Wide(letters);
    const std::wstring basic = inner + L"\\Film.mpg";
    ASSERT_NE(CreateDirectoryW(outer.c_str(), nullptr), 0);
    ASSERT_NE(CreateDirectoryW(inner.c_str(), nullptr), 0);
    HANDLE file = CreateFileW(basic.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The file was opened with no sharing, so the handle has to be closed before anyone else can
    // open it.
    CloseHandle(file);
    const std::string path = rec.PathOf(letters + "\\" + letters + "\\Film.mpg");
    // These two asserts pin down the case: the path is over the limit in bytes but short enough in
    // characters for the chooser to accept it.
    ASSERT_GT(path.size(), kMaxPathLength);
    ASSERT_LT(basic.size(), static_cast<std::size_t>(MAX_PATH));

    std::string message;
    std::string current = "?";
    Run([&](DialogDriver& driver) {
        ASSERT_NE(driver.WaitForMainDialog(), nullptr);
        driver.Click(IDC_BASIC_FILE);
        HWND chooser = driver.WaitForChooser();
        ASSERT_NE(chooser, nullptr);
        DialogDriver::Choose(chooser, path);
        HWND box = driver.WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        message = DialogDriver::MessageText(box);
        DialogDriver::PressOk(box);
        DialogDriver::WaitUntil([&] { return IsWindow(box) == 0; });
        current = driver.Text(IDC_CURRENT_FILE);
    });
    EXPECT_EQ(message, "File name too long!");
    EXPECT_EQ(current, "");
    // From the inside out, because RemoveDirectoryW removes only empty folders.
    DeleteFileW(basic.c_str());
    RemoveDirectoryW(inner.c_str());
    RemoveDirectoryW(outer.c_str());
}

TEST_F(DialogTest, RepairsOnTicksAlsoWhileTheChooserIsOpen) {
    // Longer than the 300-byte template, so the test can see that the 700 bytes behind the header
    // stay as they were.
    const std::string recorded = PatternBytes(1000, 7);
    rec.Write("Film#1.mpg", recorded);
    std::vector<std::string> states;
    std::vector<std::string> linesWhileChoosing;
    std::string currentWhileChoosing;
    std::string stateAfterCancel;
    Run([&](DialogDriver& driver) {
        ASSERT_NE(driver.WaitForMainDialog(), nullptr);
        driver.ChooseBasicFile(rec.PathOf("Film.mpg"));
        driver.Click(IDC_START_STOP);
        DialogDriver::WaitUntil([&] { return driver.Text(IDC_START_STOP) == "Stop"; });
        states.push_back(driver.Text(IDC_START_STOP));
        // Film#2.mpg as the current file means that number one is done and the dialog is waiting
        // for a file that doesn't exist yet.
        DialogDriver::WaitUntil([&] { return driver.Text(IDC_CURRENT_FILE) == "Film#2.mpg"; });

        driver.Click(IDC_BASIC_FILE);
        HWND chooser = driver.WaitForChooser();
        ASSERT_NE(chooser, nullptr);
        // Written only once the chooser is open, so the second status line can only come from a
        // tick handled while it is showing.
        rec.Write("Film#2.mpg", "");
        DialogDriver::WaitUntil([&] { return driver.StatusLines().size() == 2; });
        linesWhileChoosing = driver.StatusLines();
        currentWhileChoosing = driver.Text(IDC_CURRENT_FILE);
        DialogDriver::Cancel(chooser);
        DialogDriver::WaitUntil([&] { return IsWindow(chooser) == 0; });
        // Read after the cancel: closing the chooser without a choice must not stop the repairing.
        stateAfterCancel = driver.Text(IDC_START_STOP);

        driver.Click(IDC_START_STOP);
        DialogDriver::WaitUntil([&] { return driver.Text(IDC_START_STOP) == "Start"; });
        states.push_back(driver.Text(IDC_START_STOP));
    });
    EXPECT_EQ(states, (std::vector<std::string>{"Stop", "Start"}));
    EXPECT_EQ(linesWhileChoosing, (std::vector<std::string>{"Header \"Film#1.mpg\" restored!",
                                                            "Header \"Film#2.mpg\" restored!"}));
    EXPECT_EQ(currentWhileChoosing, "Film#3.mpg");
    EXPECT_EQ(stateAfterCancel, "Stop");
    EXPECT_EQ(rec.Read("Film#1.mpg"), headerBytes + recorded.substr(headerBytes.size()));
    // The file was empty and has grown to the full template.
    EXPECT_EQ(rec.Read("Film#2.mpg"), headerBytes);
}

TEST_F(DialogTest, KeepsEveryStatusLineAndShowsTheNewest) {
    constexpr int kFiles = 25;
    for (int i = 1; i <= kFiles; ++i) {
        rec.Write("Film#" + std::to_string(i) + ".mpg", "");
    }
    std::vector<std::string> lines;
    bool newestInView = false;
    Run([&](DialogDriver& driver) {
        ASSERT_NE(driver.WaitForMainDialog(), nullptr);
        driver.ChooseBasicFile(rec.PathOf("Film.mpg"));
        driver.Click(IDC_START_STOP);
        // This wait gets a limit of its own, because 25 files have to be repaired one after the
        // other.
        DialogDriver::WaitUntil([&] { return driver.StatusLines().size() == kFiles; }, 30000);
        lines = driver.StatusLines();
        HWND list = GetDlgItem(driver.MainDialog(), IDC_STATUS_LIST);
        RECT client{};
        GetClientRect(list, &client);
        RECT newest{};
        // Items count from 0, so the newest of the 25 is item 24. The rectangle is in the list's
        // client coordinates and also comes back for an item scrolled out of sight, so the item is
        // wholly in view only if its top and bottom both lie inside the client area.
        SendMessageA(list, LB_GETITEMRECT, kFiles - 1, reinterpret_cast<LPARAM>(&newest));
        newestInView = newest.top >= 0 && newest.bottom <= client.bottom;
    });
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(lines.front(), "Header \"Film#1.mpg\" restored!");
    EXPECT_EQ(lines.back(), "Header \"Film#25.mpg\" restored!");
    EXPECT_TRUE(newestInView);
}

TEST_F(DialogTest, EnterInThePostfixDoesNothingAndOnlySevenCharactersCount) {
    std::string typed;
    bool openAfterEnter = false;
    std::string current;
    Run([&](DialogDriver& driver) {
        ASSERT_NE(driver.WaitForMainDialog(), nullptr);
        driver.Type(IDC_POSTFIX, "abcdefghijklmnop");
        // A timer message comes only once no posted message waits: after
        // the ticks, every character and the key have been handled.
        ASSERT_TRUE(DialogDriver::WaitForTicks(2));
        typed = driver.Text(IDC_POSTFIX);
        // Without a default button the dialog manager turns Enter into the IDOK command, which
        // must not close the window here.
        driver.PressKey(IDC_POSTFIX, VK_RETURN);
        ASSERT_TRUE(DialogDriver::WaitForTicks(2));
        openAfterEnter = driver.MainDialogExists() && IsWindowVisible(driver.MainDialog()) != 0;
        driver.ChooseBasicFile(rec.PathOf("Film.mpg"));
        DialogDriver::WaitUntil([&] { return !driver.Text(IDC_CURRENT_FILE).empty(); });
        current = driver.Text(IDC_CURRENT_FILE);
    });
    // The field stops taking characters when it is full.
    EXPECT_GT(typed.size(), 1U);
    // A field that kept its "#" and took all 16 typed letters would hold 17 characters, so fewer
    // means that it stopped taking them.
    EXPECT_LT(typed.size(), 17U);
    EXPECT_TRUE(openAfterEnter);
    // Of a field holding "#abcdefgh" only "#abcdef" would count, giving Film#abcdef1.mpg.
    EXPECT_EQ(current, "Film" + typed.substr(0, 7) + "1.mpg");
}

// The postfix counts 7 bytes, cut on a whole character: in UTF-8, the
// program's code page, a letter outside ASCII takes two or three of them.
struct PostfixCutCase {
    std::string label;
    std::string field;
    std::string firstName;
};

class PostfixCutTest : public DialogTest, public ::testing::WithParamInterface<PostfixCutCase> {};

TEST_P(PostfixCutTest, APostfixPastSevenBytesIsCutOnAWholeLetter) {
    std::string current;
    Run([&](DialogDriver& driver) {
        ASSERT_NE(driver.WaitForMainDialog(), nullptr);
        // Set as a whole and not typed, so that no limit on typing shortens the text beforehand.
        // The check below confirms that the field holds it unchanged.
        SetWindowTextA(GetDlgItem(driver.MainDialog(), IDC_POSTFIX), GetParam().field.c_str());
        ASSERT_EQ(driver.Text(IDC_POSTFIX), GetParam().field);
        driver.ChooseBasicFile(rec.PathOf("Film.mpg"));
        DialogDriver::WaitUntil([&] { return !driver.Text(IDC_CURRENT_FILE).empty(); });
        current = driver.Text(IDC_CURRENT_FILE);
    });
    EXPECT_EQ(current, GetParam().firstName);
}

// In bytes, "a№Жc" is 1 + 3 + 2 + 1 = 7 and stays whole. "ЖЖЖЖ" is 8 and keeps three letters (6),
// "第第第" is 9 and keeps two (6), and "abcde第" is 5 + 3 = 8 and loses its last letter. A cut at
// exactly 7 bytes would split a letter in the last three.
INSTANTIATE_TEST_SUITE_P(
    Letters, PostfixCutTest,
    ::testing::Values(PostfixCutCase{"SevenBytesWhole", "a№Жc", "Filma№Жc1.mpg"},
                      PostfixCutCase{"CyrillicPastSeven", "ЖЖЖЖ", "FilmЖЖЖ1.mpg"},
                      PostfixCutCase{"CjkPastSeven", "第第第", "Film第第1.mpg"},
                      PostfixCutCase{"AsciiThenCjk", "abcde第", "Filmabcde1.mpg"}),
    test::CaseLabel<PostfixCutCase>);

TEST_F(DialogTest, EnterHeldDownOnStartPressesItOnce) {
    std::string afterHeld;
    std::string afterSecondPress;
    Run([&](DialogDriver& driver) {
        ASSERT_NE(driver.WaitForMainDialog(), nullptr);
        driver.ChooseBasicFile(rec.PathOf("Film.mpg"));
        // Start has to be enabled before it gets the focus, because a disabled control takes no
        // keys.
        DialogDriver::WaitUntil([&] { return driver.IsEnabled(IDC_START_STOP); });
        driver.Focus(IDC_START_STOP);
        driver.HoldKey(IDC_START_STOP, VK_RETURN, 5);
        ASSERT_TRUE(DialogDriver::WaitForTicks(2));  // after the key's messages
        afterHeld = driver.Text(IDC_START_STOP);
        // A separate press has to count again and turn Stop back into Start; what holds back the
        // repeats must not outlast the held key.
        driver.PressKey(IDC_START_STOP, VK_RETURN);
        ASSERT_TRUE(DialogDriver::WaitForTicks(2));
        afterSecondPress = driver.Text(IDC_START_STOP);
    });
    EXPECT_EQ(afterHeld, "Stop");
    EXPECT_EQ(afterSecondPress, "Start");
}

TEST_F(DialogTest, EscapeEndsAtOnceWhileRunningAndReleasesTheTemplate) {
    bool ended = false;
    Run([&](DialogDriver& driver) {
        ASSERT_NE(driver.WaitForMainDialog(), nullptr);
        driver.ChooseBasicFile(rec.PathOf("Film.mpg"));
        driver.Click(IDC_START_STOP);
        DialogDriver::WaitUntil([&] { return driver.Text(IDC_START_STOP) == "Stop"; });
        driver.PressKey(IDC_START_STOP, VK_ESCAPE);
        ended = DialogDriver::WaitUntil([&] { return !driver.MainDialogExists(); }, 3000);
    });
    EXPECT_TRUE(ended);
    // Opened for writing and with no sharing, so this fails while anyone else still has the
    // template open. A handle that the dialog kept would show up here.
    HANDLE file = CreateFileA(work.PathOf(kHeaderFileName).c_str(), GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

TEST_F(DialogTest, StoresThePositionAtCloseAndOpensThereNextTime) {
    POINT beforeClose{};
    Run([&](DialogDriver& driver) {
        ASSERT_NE(driver.WaitForMainDialog(), nullptr);
        // Left of the screen's edge, partly on it.
        SetWindowPos(driver.MainDialog(), nullptr, -100, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        DialogDriver::WaitUntil([&] { return driver.OuterTopLeft().x == -100; });
        beforeClose = driver.OuterTopLeft();
    });
    // Makes sure that the move took place before the stored values are judged by it.
    ASSERT_EQ(beforeClose.x, -100);
    const StoredDword x = ReadStored("xpos");
    const StoredDword y = ReadStored("ypos");
    EXPECT_EQ(x.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(x.size, 4U);
    EXPECT_EQ(x.value, -100);
    EXPECT_EQ(y.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(y.value, beforeClose.y);

    POINT opened{};
    // A new dialog, which can know the position only from what the first one stored.
    Run([&](DialogDriver& driver) {
        ASSERT_NE(driver.WaitForMainDialog(), nullptr);
        opened = driver.OuterTopLeft();
    });
    EXPECT_EQ(opened.x, -100);
    EXPECT_EQ(opened.y, beforeClose.y);
}

// A stored place where the window would lie on no monitor's work area opens
// it at the primary work area's corner instead; the stored values stay
// until the next save.
struct StoredPlaceCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    const char* label;
    POINT stored;
    bool onScreen;
};

class StoredPlaceTest : public DialogTest, public ::testing::WithParamInterface<StoredPlaceCase> {};

TEST_P(StoredPlaceTest, OpensOnAScreen) {
    const StoredPlaceCase& c = GetParam();
    // Has to come before Run, because the dialog takes its place from the key when it opens.
    StorePosition(c.stored.x, c.stored.y);
    POINT opened{};
    std::int32_t storedWhileOpen = 0;
    Run([&](DialogDriver& driver) {
        ASSERT_NE(driver.WaitForMainDialog(), nullptr);
        opened = driver.OuterTopLeft();
        // Read while the dialog is open, so it shows that moving the window to the fallback corner
        // hasn't written anything yet.
        storedWhileOpen = ReadStored("xpos").value;
    });
    RECT workArea{};
    // The work area leaves out the taskbar, so its corner needn't be 0, 0 on every desktop.
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &workArea, 0);
    const POINT expected = c.onScreen ? c.stored : POINT{workArea.left, workArea.top};
    EXPECT_EQ(opened.x, expected.x);
    EXPECT_EQ(opened.y, expected.y);
    // For a stored -900 and a work area that starts at 0, xpos still reads -900 here, and 0 after
    // the dialog has ended.
    EXPECT_EQ(storedWhileOpen, c.stored.x);
    EXPECT_EQ(ReadStored("xpos").value, expected.x);  // the end saves where it is
}

// 50000 and -40000 don't fit into 16 signed bits. Cut to that size, 50000 would become -15536 and
// the place would be a different one.
INSTANTIATE_TEST_SUITE_P(Places, StoredPlaceTest,
                         ::testing::Values(StoredPlaceCase{"LeftOfTheScreen", {-900, 80}, false},
                                           StoredPlaceCase{"FarBeyond", {50000, -40000}, false},
                                           StoredPlaceCase{"OnTheScreen", {120, 90}, true}),
                         test::CaseLabel<StoredPlaceCase>);

TEST_F(DialogTest, ClosedWhileMinimizedStoresWhereItWillBeRestored) {
    // This place is on the screen, so the dialog opens there and it is where the minimized window
    // will be restored.
    StorePosition(300, 200);
    POINT minimized{};
    Run([&](DialogDriver& driver) {
        ASSERT_NE(driver.WaitForMainDialog(), nullptr);
        ShowWindow(driver.MainDialog(), SW_MINIMIZE);
        DialogDriver::WaitUntil([&] { return IsIconic(driver.MainDialog()) != 0; });
        minimized = driver.OuterTopLeft();
        // The same command that Escape gives. It is posted, so the script doesn't wait inside the
        // dialog's closing.
        PostMessageA(driver.MainDialog(), WM_COMMAND, IDCANCEL, 0);
        DialogDriver::WaitUntil([&] { return !driver.MainDialogExists(); });
    });
    // If the minimized window still stood at 300, 200, the test couldn't tell which of the two
    // places was stored.
    EXPECT_TRUE(minimized.x != 300 || minimized.y != 200) << "not minimized";
    EXPECT_EQ(ReadStored("xpos").value, 300);
    EXPECT_EQ(ReadStored("ypos").value, 200);
}

// The failed write, for real: the dialog runs in a child under a file size
// limit of 512 bytes (see RunUnderFileSizeLimit) with a 2048-byte template,
// and the follow-on file is empty, so the write comes up short.
int DialogWithFailingWrite(const std::vector<std::string>& arguments) {
    const std::string& workPath = arguments.at(0);
    const std::string& recPath = arguments.at(1);
    std::string report;
    const ScopedWorkingDirectory inWork(workPath);
    RunDialogWith([&](DialogDriver& driver) {
        if (driver.WaitForMainDialog() == nullptr) {
            return;
        }
        driver.ChooseBasicFile(recPath + "\\Film.mpg");
        driver.Click(IDC_START_STOP);
        HWND box = driver.WaitForMessageBox();
        if (box == nullptr) {
            return;
        }
        report += "message: " + DialogDriver::MessageText(box) + "\n";
        report += "button while shown: " + driver.Text(IDC_START_STOP) + "\n";
        // Adds a line only if no ticks came. The expected text has no such line, so a report
        // without it shows that ticks did run while the box was open.
        if (!DialogDriver::WaitForTicks(3)) {  // ticks meanwhile change nothing
            report += "no ticks while shown\n";
        }
        report += "lines while shown: " + std::to_string(driver.StatusLines().size()) + "\n";
        DialogDriver::PressOk(box);
        // The line appears only after the box has been closed, so the button and the current file
        // are read after this wait.
        DialogDriver::WaitUntil([&] { return driver.StatusLines().size() == 1; });
        report += "button: " + driver.Text(IDC_START_STOP) + "\n";
        report += "line: " + driver.StatusLines().at(0) + "\n";
        report += "current: " + driver.Text(IDC_CURRENT_FILE) + "\n";
    });
    // Comes after the dialog has ended, so the report is complete when it is handed over.
    test::PublishResult(recPath + "\\report.txt", report);
    return 0;
}

// The parent selects this mode by its name, so the text has to match the one passed to
// RunUnderFileSizeLimit below.
const test::ChildModeRegistration dialogWithFailingWrite("dialog-failing-write",
                                                         DialogWithFailingWrite);

TEST_F(DialogTest, AFailedWriteShowsTheMessageThenStartThenTheLine) {
    const std::string bigHeader = PatternBytes(kLargestHeader, 5);
    // Replaces the 300-byte template from SetUp, which would fit under the 512-byte limit and be
    // written without an error.
    work.Write(kHeaderFileName, bigHeader);
    rec.Write("Film#1.mpg", "");
    ASSERT_TRUE(test::RunUnderFileSizeLimit("dialog-failing-write", {work.Path(), rec.Path()},
                                            rec.PathOf("report.txt")));
    // The order matters: while the message is open the button still reads Stop and the list is
    // empty. The stop and the line follow after OK, and the current file has moved on to number
    // two although number one failed.
    EXPECT_EQ(rec.Read("report.txt"),
              "message: Couldn't write header file!\n"
              "button while shown: Stop\n"
              "lines while shown: 0\n"
              "button: Start\n"
              "line: Header \"Film#1.mpg\" not restored!\n"
              "current: Film#2.mpg\n");
    // The part that fitted under the limit stays in the file; the short write isn't undone.
    EXPECT_EQ(rec.Read("Film#1.mpg"), bigHeader.substr(0, 512));
}

}  // namespace
}  // namespace kestavo
