/*
 * Checks what a WindowController does, and in which order, at start-up, on a choice, on
 * start/stop, on a tick and at shut-down, by comparing the text events each step leaves in a log.
 * A test prepares folders and settings, queues chooser answers on the surface, calls the
 * controller and takes the log, which empties it, so a comparison covers only the steps since the
 * last take. Hooks on the fakes call back into the controller while a chooser or message is open.
 * A failed write needs a file size limit, so it runs in a child process that hands its log back
 * through a file.
 */
#include "engine/WindowController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/HeaderTemplate.h"
#include "settings/WindowPositionStore.h"
#include "tests/engine/RecordingDisplay.h"
#include "tests/engine/RecordingSurface.h"
#include "tests/settings/SettingsHome.h"
#include "tests/support/CaseLabel.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

// The window's rule as both dialogs run it, driven through a recording
// display and a recording surface that share one log, over real template
// files, real recording folders and the real settings store. Where a system
// differs, rows are chosen by #ifdef.

namespace kestavo {
namespace {

using test::Access;
using test::FileHolder;
using test::PatternBytes;
using test::RecordingDisplay;
using test::RecordingSurface;
using test::ScopedWorkingDirectory;
using test::TempFolder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Events = std::vector<std::string>;

constexpr const char* kStarted = "timer: start 200 ms";
constexpr const char* kWriteFailed = "message: Couldn't write header file!";

std::string Shows(const std::string& name) {
    return "file: " + name;
}

// A choice as the chooser hands it over: the full path, and no offsets
// (the controller takes them from the path).
ChosenFile Chosen(const std::string& fullPath) {
    return ChosenFile{fullPath, std::nullopt};
}

// A user whose settings are empty; a working folder holding header.mpeg;
// a recording folder holding the basic file Film.mpg.
class WindowControllerTest : public test::SettingsHomeTest {
  protected:
    // 300 bytes lie between the smallest and largest accepted template, so an unprepared start
    // succeeds. An empty recording must come out of a repair equal to exactly these bytes.
    const std::string headerBytes = PatternBytes(300, 42);
    TempFolder work;
    TempFolder rec;
    RecordingDisplay display;
    // Must stay below display: members are built in declaration order, and this one takes a
    // reference to display's event list. The shared list is what lets a test check the order
    // between display and surface calls.
    RecordingSurface surface{display.events};
    WindowPositionStore store;

    WindowControllerTest() {
        work.Write(kHeaderFileName, headerBytes);
        rec.Write("Film.mpg", "the basic file");
    }

    // Start-up from the working folder, as the program is started there.
    bool StartUp(WindowController& controller) const {
        // The template is looked up by bare name in the current folder, so the folder change has
        // to cover the call. It ends with the scope, and later commands run from the test's usual
        // folder.
        const ScopedWorkingDirectory inWork(work.Path());
        return controller.StartUp();
    }

    // What a second load of the template finds: NotFound while the
    // controller still holds it.
    [[nodiscard]] LoadStatus LoadAgain() const {
        const ScopedWorkingDirectory inWork(work.Path());
        // The probe is a template of its own and is released before returning, so the check leaves
        // no hold behind. Loads can share the file: StartUpTest gets Loaded here even while its
        // controller holds the template.
        HeaderTemplate probe;
        const LoadStatus status = LoadHeaderTemplate(probe);
        ReleaseHeaderTemplate(probe);
        return status;
    }

    // Started, with the series `name` chosen (and running when asked).
    void StartWithSeries(WindowController& controller, const std::string& name, bool running) {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(StartUp(controller));
        rec.Write(name, "an earlier basic file");
        // The answer has to be queued before ChooseBasicFile, which opens the chooser and uses it
        // within the same call.
        surface.answers.emplace_back(Chosen(rec.PathOf(name)));
        controller.ChooseBasicFile();
        ASSERT_TRUE(controller.Cycle().HasSeries());
        if (running) {
            controller.ToggleRunning();
            ASSERT_TRUE(controller.Cycle().IsRunning());
        }
        // Drops the events of the preparation, so the calling test compares only its own.
        display.Take();
    }
};

// ---------------------------------------------------------------------------
// Start-up: each outcome of the template's load.

struct StartUpCase {
    const char* label;
    // Runs before the controller exists, on a folder where the fixture has already put the valid
    // 300-byte template.
    std::function<void(const TempFolder& work)> prepare;
    const char* message;  // nullptr: loaded
    // What LoadAgain finds at the end. After a failed start the file is still as prepared, so the
    // same outcome comes back: a template one byte too small gives TooSmall again.
    LoadStatus afterShutDown;
    bool storedPlace;  // a corner stored by an earlier run: 40, 50
};

// GoogleTest finds this overload by the argument's type and prints the label for a failing row
// instead of the struct's raw bytes.
void PrintTo(const StartUpCase& c, std::ostream* out) {
    *out << c.label;
}

void HeaderOf(const TempFolder& work, std::size_t size) {
    work.Write(kHeaderFileName, PatternBytes(size, 7));
}

// The result is dropped because a template that is already missing is just as good here.
void NoHeader(const TempFolder& work) {
    (void)std::remove(work.PathOf(kHeaderFileName).c_str());
}

void Unchanged(const TempFolder& /*work*/) {}

constexpr const char* kNotFound = "Header file not found!";

// Sizes are tried on both sides of each limit: kSmallestHeader and kLargestHeader load, one byte
// less or more is refused. Stored places are mixed into the failing rows as well, to show that a
// failed start leaves existing settings as they were.
const StartUpCase kStartUps[] = {
    {"Loaded", Unchanged, nullptr, LoadStatus::Loaded, false},
    {"LoadedAtTheStoredPlace", Unchanged, nullptr, LoadStatus::Loaded, true},
    {"Smallest", [](const TempFolder& work) { HeaderOf(work, kSmallestHeader); }, nullptr,
     LoadStatus::Loaded, true},
    {"Largest", [](const TempFolder& work) { HeaderOf(work, kLargestHeader); }, nullptr,
     LoadStatus::Loaded, false},
    {"Missing", NoHeader, kNotFound, LoadStatus::NotFound, false},
    {"MissingWithAStoredPlace", NoHeader, kNotFound, LoadStatus::NotFound, true},
    {"Folder",
     [](const TempFolder& work) {
         // The template file has to go first, since the folder takes the same name.
         NoHeader(work);
         work.MakeFolder(kHeaderFileName);
     },
     kNotFound, LoadStatus::NotFound, false},
    {"TooSmall", [](const TempFolder& work) { HeaderOf(work, kSmallestHeader - 1); },
     "Header to small! (Minimum 64 Byte)", LoadStatus::TooSmall, true},
    {"TooBig", [](const TempFolder& work) { HeaderOf(work, kLargestHeader + 1); },
     "Header to big! (Maximum 2048 Byte)", LoadStatus::TooBig, false},
};

class StartUpTest : public WindowControllerTest,
                    public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpTest, LoadsRestoresSetsThePostfixAndStartsTheTimerOrOnlyShowsWhy) {
    const StartUpCase& c = GetParam();
    c.prepare(work);
    if (c.storedPlace) {
        // Stored before StartUp, which is when the controller reads the place and moves the
        // window.
        StoreDword("xpos", 40);
        StoreDword("ypos", 50);
    }
    // Differs from the stored 40,50, so the values found after shut-down tell a restored window
    // from one left where it was.
    surface.corner = {3, 4};
    WindowController controller(display, surface, &store);

    const bool started = StartUp(controller);
    if (c.message == nullptr) {
        // Only a stored place adds the move, and it comes before the postfix and the timer.
        // Without one the log begins at the postfix.
        EXPECT_TRUE(started);
        Events expected;
        if (c.storedPlace) {
            expected.emplace_back("corner: moved to 40,50");
        }
        expected.emplace_back("postfix: #");
        expected.emplace_back(kStarted);
        EXPECT_THAT(display.Take(), ElementsAreArray(expected));
        // A successful start leaves the settings key in place even when nothing was stored before.
        EXPECT_TRUE(KeyExists());
        // Held for the run: shared with readers, kept from writers.
        EXPECT_EQ(LoadAgain(), LoadStatus::Loaded);
        EXPECT_FALSE(FileHolder(work.PathOf(kHeaderFileName), Access::Write).Opened())
            << "the template is not held for the run";
    } else {
        EXPECT_FALSE(started);
        EXPECT_THAT(display.Take(), ElementsAre(std::string("message: ") + c.message));
        EXPECT_FALSE(surface.timerRunning);
        EXPECT_EQ(surface.postfixField, "");
        // After a failed start the key may exist only because StoreDword made it above. In a row
        // without a stored place it must still be absent.
        EXPECT_EQ(KeyExists(), c.storedPlace) << "the settings were touched";
    }
    // Holds for both outcomes: a start chooses no series, so there is nothing to run yet.
    EXPECT_FALSE(surface.startStopEnabled);

    controller.ShutDown();
    Events expected;
    // The corner is read only after a successful start, while the timer is stopped in either case.
    if (c.message == nullptr) {
        expected.emplace_back("corner: read");
    }
    expected.emplace_back("timer: stop");
    EXPECT_THAT(display.Take(), ElementsAreArray(expected));
    EXPECT_FALSE(surface.timerRunning);
    EXPECT_EQ(LoadAgain(), c.afterShutDown) << "the template was not released";
    // Where the window stood at the end: restored there, or left at the
    // template's corner; nothing written after a failed start.
    std::optional<std::int32_t> x;
    // Both stay empty for a failed start without a stored place, which stands for values that are
    // absent. A stored 40,50 is expected back in both outcomes: moved to and read again after a
    // good start, untouched after a failed one.
    std::optional<std::int32_t> y;
    if (c.storedPlace) {
        x = 40;
        y = 50;
    } else if (c.message == nullptr) {
        x = 3;
        y = 4;
    }
    EXPECT_EQ(StoredDword("xpos"), x);
    EXPECT_EQ(StoredDword("ypos"), y);
}

INSTANTIATE_TEST_SUITE_P(Templates, StartUpTest, ::testing::ValuesIn(kStartUps),
                         test::CaseLabel<StartUpCase>);

// The file itself is valid here; it is the other process's write access that makes the load fail,
// and the user sees the same message as for a missing template. Shutting down afterwards must not
// create the settings key.
TEST_F(WindowControllerTest, ATemplateAnotherProcessMayWriteFailsTheStart) {
    const FileHolder holder(work.PathOf(kHeaderFileName), Access::ReadWrite);
    ASSERT_TRUE(holder.Opened());
    WindowController controller(display, surface, &store);
    EXPECT_FALSE(StartUp(controller));
    EXPECT_THAT(display.Take(), ElementsAre("message: Header file not found!"));
    controller.ShutDown();
    EXPECT_FALSE(KeyExists());
}

// ---------------------------------------------------------------------------
// Basic File: the chooser's outcomes, each while an earlier series Old.mpg
// runs on number 1.

struct ChoiceCase {
    const char* label;
    // Given to the controller in place of the system's own rules, so the Windows path limit can be
    // tested on Linux too.
    PathRules rules;
    // The chooser's answer; nothing: cancelled.
    std::function<std::optional<ChosenFile>(const TempFolder& rec)> answer;
    // Put into the postfix field before the chooser opens. Its length counts towards the limit: a
    // name that fits with # is refused with ##.
    const char* postfix;
    const char* refusal;  // the message; nullptr when accepted or cancelled
    // The name of number 1 when accepted.
    std::function<std::string(const TempFolder& rec)> firstName;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) {
    *out << c.label;
}

// The longest name in `rec` whose follow-on full paths, with a one-byte
// postfix and five digits, still fit the Windows path limit; `past` more.
std::string NameAtThePathLimit(const TempFolder& rec, std::size_t past) {
    // Subtracts the folder, one separator, one postfix byte and the digits; what remains is for
    // the name with its extension. A 20-byte folder leaves kMaxPathLength - 27. The arithmetic is
    // unsigned, so the temporary folder's path must be short enough to leave at least the four
    // bytes of .mpg.
    const std::size_t room = kMaxPathLength - rec.Path().size() - 1 - 1 - kMaxCounterDigits;
    return std::string(room - 4 + past, 'L') + ".mpg";
}

// The last dot splits the name: Film.mpg with # becomes Film#1.mpg. The name must contain a dot,
// since substr throws when rfind finds none; the row without an extension therefore spells its
// result out.
std::string Number1Of(const std::string& name, const std::string& postfix) {
    const std::size_t dot = name.rfind('.');
    return name.substr(0, dot) + postfix + "1" + name.substr(dot);
}

// Limit rows come in pairs, one that just fits and one a byte longer. Under the Linux rules 249
// letters, #, 1 and .mpg make 255 bytes, the usual limit for a Linux file name, and a 250th letter
// is refused.
const ChoiceCase kChoices[] = {
    {"Accepted", kNativePathRules,
     [](const TempFolder& rec) { return Chosen(rec.PathOf("Film.mpg")); }, "#", nullptr,
     [](const TempFolder&) { return std::string("Film#1.mpg"); }},
    {"EmptyPostfix", kNativePathRules,
     [](const TempFolder& rec) { return Chosen(rec.PathOf("Film.mpg")); }, "", nullptr,
     [](const TempFolder&) { return std::string("Film1.mpg"); }},
    {"NoExtension", kNativePathRules,
     [](const TempFolder& rec) { return Chosen(rec.PathOf("Film")); }, "_", nullptr,
     [](const TempFolder&) { return std::string("Film_1"); }},
    {"Cancelled", kNativePathRules, [](const TempFolder&) { return std::optional<ChosenFile>(); },
     "#", nullptr, nullptr},
    {"FolderGone", kNativePathRules,
     [](const TempFolder& rec) {
         // The subfolder is never created, so the choice fails on the folder and not on the name.
         return Chosen(rec.PathOf("gone") + test::kPathSeparator + "F.mpg");
     },
     "#", "Folder not found!", nullptr},
    {"WholePathAtTheLimit", kWindowsPathRules,
     [](const TempFolder& rec) { return Chosen(rec.PathOf(NameAtThePathLimit(rec, 0))); }, "#",
     nullptr, [](const TempFolder& rec) { return Number1Of(NameAtThePathLimit(rec, 0), "#"); }},
    {"WholePathPastTheLimit", kWindowsPathRules,
     [](const TempFolder& rec) { return Chosen(rec.PathOf(NameAtThePathLimit(rec, 1))); }, "#",
     "File name too long!", nullptr},
    {"LongerPostfixPastTheLimit", kWindowsPathRules,
     [](const TempFolder& rec) { return Chosen(rec.PathOf(NameAtThePathLimit(rec, 0))); }, "##",
     "File name too long!", nullptr},
#ifndef _WIN32
    // Linux limits names, not paths: the same path is taken.
    {"LinuxTakesTheLongerPath", kLinuxPathRules,
     [](const TempFolder& rec) { return Chosen(rec.PathOf(NameAtThePathLimit(rec, 1))); }, "#",
     nullptr, [](const TempFolder& rec) { return Number1Of(NameAtThePathLimit(rec, 1), "#"); }},
    {"NameAtTheLimit", kLinuxPathRules,
     [](const TempFolder& rec) { return Chosen(rec.PathOf(std::string(249, 'N') + ".mpg")); }, "#",
     nullptr, [](const TempFolder&) { return std::string(249, 'N') + "#1.mpg"; }},
    {"NamePastTheLimit", kLinuxPathRules,
     [](const TempFolder& rec) { return Chosen(rec.PathOf(std::string(250, 'N') + ".mpg")); }, "#",
     "File name too long!", nullptr},
    // The chooser's own offsets win over the separators: a Windows chooser
    // that knows a two-byte character whose second byte is a backslash.
    // A Linux name may hold a backslash, which stands in for it here.
    {"TheChoosersOwnOffsets", kWindowsPathRules,
     [](const TempFolder& rec) {
         const std::string path = rec.PathOf("A\\B.mpg");
         // Offsets count from the start of the path: the name begins after the folder and its
         // separator, the extension after the dot. For a folder of 8 bytes the path has 16, the
         // name starts at 9 and mpg at 13. Taken from the path instead, the backslash would split
         // it and A would be looked for as a folder, as the next row expects.
         const auto name = static_cast<std::uint16_t>(rec.Path().size() + 1);
         return ChosenFile{path, ChooserOffsets{name, static_cast<std::uint16_t>(path.size() - 3)}};
     },
     "#", nullptr, [](const TempFolder&) { return std::string("A\\B#1.mpg"); }},
    {"OffsetsFromThePath", kWindowsPathRules,
     [](const TempFolder& rec) { return Chosen(rec.PathOf("A\\B.mpg")); }, "#", "Folder not found!",
     nullptr},
#endif
};

class ChoiceTest : public WindowControllerTest, public ::testing::WithParamInterface<ChoiceCase> {};

// The old series is left running on purpose: a cancelled or refused choice must not stop it, and
// an accepted one must.
TEST_P(ChoiceTest, ANewSeriesStopsOnNumberOneOthersLeaveTheRunningOneAlone) {
    const ChoiceCase& c = GetParam();
    WindowController controller(display, surface, &store, c.rules);
    StartWithSeries(controller, "Old.mpg", true);
    // Set only after the start, because start-up itself writes # into the field and would
    // overwrite the row's postfix.
    surface.postfixField = c.postfix;
    // A cancelled row queues an empty optional, which the surface hands back as the chooser's
    // answer.
    surface.answers.push_back(c.answer(rec));

    controller.ChooseBasicFile();

    const RepairCycle& cycle = controller.Cycle();
    // An empty firstName marks a row that is not accepted; refusal then tells a refused choice
    // from a cancelled one.
    if (c.firstName) {
        const std::string name = c.firstName(rec);
        // The state event carries the command offered next, so Start here means that the cycle has
        // stopped.
        EXPECT_THAT(display.Take(), ElementsAre("chooser: open", "postfix: read", Shows(name),
                                                "start/stop: enabled", "state: Start"));
        EXPECT_EQ(cycle.CurrentName(), name);
        EXPECT_FALSE(cycle.IsRunning());
    } else {
        Events expected{"chooser: open"};
        // A cancelled chooser ends the command before the postfix is read. A refusal comes later,
        // since the check needs the postfix's length.
        if (c.refusal != nullptr) {
            expected.emplace_back("postfix: read");
            expected.emplace_back(std::string("message: ") + c.refusal);
        }
        EXPECT_THAT(display.Take(), ElementsAreArray(expected));
        EXPECT_EQ(cycle.CurrentName(), "Old#1.mpg");
        EXPECT_TRUE(cycle.IsRunning());
    }
    // True for every row: a new series begins at 1, and the old one has had no tick to move it on.
    EXPECT_EQ(cycle.Counter(), 1);
    controller.ShutDown();
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ChoiceTest, ::testing::ValuesIn(kChoices),
                         test::CaseLabel<ChoiceCase>);

TEST_F(WindowControllerTest, ThePostfixIsReadOnceTheChooserHasAnswered) {
    WindowController controller(display, surface, &store);
    ASSERT_TRUE(StartUp(controller));
    surface.answers.emplace_back(Chosen(rec.PathOf("Film.mpg")));
    // The field still holds # when the chooser opens. Had it been read before, the name below
    // would be Film#1.mpg.
    surface.whileChooserOpen = [&] { surface.postfixField = "_v2"; };
    controller.ChooseBasicFile();
    // The last 1 is the counter, not part of the postfix: Film, _v2 and 1. The next name therefore
    // ends in _v22.
    EXPECT_EQ(controller.Cycle().CurrentName(), "Film_v21.mpg");

    // A later edit counts from the next choice only.
    surface.postfixField = "-";
    controller.ToggleRunning();
    // The file has to exist, or the tick would wait on number 1 and the next name could not be
    // seen.
    rec.Write("Film_v21.mpg", "");
    controller.Tick();
    EXPECT_EQ(controller.Cycle().CurrentName(), "Film_v22.mpg");
    controller.ShutDown();
}

TEST_F(WindowControllerTest, AChoiceConfirmedAfterTheWindowWentChangesNothing) {
    WindowController controller(display, surface, &store);
    ASSERT_TRUE(StartUp(controller));
    display.Take();
    surface.answers.emplace_back(Chosen(rec.PathOf("Film.mpg")));
    // Shuts the controller down from inside ChooseBasicFile. When the chooser returns its valid
    // answer, the controller must notice this and drop it: the postfix is not read and no series
    // is set.
    surface.whileChooserOpen = [&] { controller.ShutDown(); };

    controller.ChooseBasicFile();

    EXPECT_THAT(display.Take(), ElementsAre("chooser: open", "corner: read", "timer: stop"));
    EXPECT_FALSE(controller.Cycle().HasSeries());
    EXPECT_FALSE(surface.startStopEnabled);
}

TEST_F(WindowControllerTest, TicksRunWhileTheChooserWaits) {
    WindowController controller(display, surface, &store);
    StartWithSeries(controller, "Film.mpg", true);
    rec.Write("Film#1.mpg", "");
    // StartWithSeries has used up its queued answer, so the chooser returns nothing after the
    // hook. The repair must happen between opening and cancelling.
    surface.whileChooserOpen = [&] { controller.Tick(); };  // then cancelled

    controller.ChooseBasicFile();

    EXPECT_THAT(
        display.Take(),
        ElementsAre("chooser: open", "line: Header \"Film#1.mpg\" restored!", Shows("Film#2.mpg")));
    EXPECT_EQ(rec.Read("Film#1.mpg"), headerBytes);
    controller.ShutDown();
}

// ---------------------------------------------------------------------------
// Start/Stop and the tick.

TEST_F(WindowControllerTest, StartStopTogglesOnlyWithASeriesAndTicksRepairOnlyWhileRunning) {
    WindowController controller(display, surface, &store);
    ASSERT_TRUE(StartUp(controller));
    display.Take();

    // The state is reported even though nothing changes, which keeps the shown command in step
    // with the cycle.
    controller.ToggleRunning();  // no series yet
    EXPECT_THAT(display.Take(), ElementsAre("state: Start"));
    EXPECT_FALSE(controller.Cycle().IsRunning());

    surface.answers.emplace_back(Chosen(rec.PathOf("Film.mpg")));
    controller.ChooseBasicFile();
    rec.Write("Film#1.mpg", "");
    display.Take();

    controller.Tick();  // stopped: nothing is written
    EXPECT_THAT(display.Take(), IsEmpty());
    EXPECT_EQ(rec.Read("Film#1.mpg"), "");

    controller.ToggleRunning();
    controller.Tick();
    // A missing file adds no event, so the log below goes straight from number 2 being shown to
    // the stop.
    controller.Tick();  // Film#2.mpg is not there yet
    controller.ToggleRunning();
    EXPECT_THAT(display.Take(), ElementsAre("state: Stop", "line: Header \"Film#1.mpg\" restored!",
                                            Shows("Film#2.mpg"), "state: Start"));
    EXPECT_EQ(rec.Read("Film#1.mpg"), headerBytes);

    controller.ShutDown();
    display.Take();
    rec.Write("Film#2.mpg", "");
    // The answer and the file are both ready, so only the shut-down can keep these commands from
    // acting. Not even the chooser opens.
    surface.answers.emplace_back(Chosen(rec.PathOf("Film.mpg")));
    controller.ChooseBasicFile();
    controller.ToggleRunning();
    controller.Tick();
    EXPECT_THAT(display.Take(), IsEmpty()) << "a command after shut-down did something";
    EXPECT_EQ(rec.Read("Film#2.mpg"), "");
}

// ---------------------------------------------------------------------------
// Shut-down and the position store.

TEST_F(WindowControllerTest, ShutDownStoresTheCornerThenStopsTheTimerThenReleasesOnce) {
    StoreDword("xpos", 40);
    StoreDword("ypos", 50);
    WindowController controller(display, surface, &store);
    StartWithSeries(controller, "Film.mpg", true);
    // Changed after the start has moved the window to 40,50, so the stored values must come from a
    // fresh read of the corner at shut-down.
    surface.corner = {300, 200};  // the user moved the window

    controller.ShutDown();
    EXPECT_THAT(display.Take(), ElementsAre("corner: read", "timer: stop"));
    EXPECT_EQ(StoredDword("xpos"), 300);
    EXPECT_EQ(StoredDword("ypos"), 200);
    EXPECT_EQ(LoadAgain(), LoadStatus::Loaded);

    // A different corner makes a second store visible: 300 would turn into 1.
    surface.corner = {1, 2};
    controller.ShutDown();
    // The cycle was running: a tick that still comes finds the file but
    // leaves it alone.
    rec.Write("Film#1.mpg", "");
    controller.Tick();
    EXPECT_THAT(display.Take(), IsEmpty());
    EXPECT_EQ(StoredDword("xpos"), 300);
    EXPECT_EQ(rec.Read("Film#1.mpg"), "");
}

// A front-end without a window: no store, or no placement for one.
struct WindowlessCase {
    const char* label;
    // When false the controller gets a null store, which it must accept as having no settings.
    bool store;
    // When false the surface has no window to place, so a store that is present must still be left
    // alone.
    bool window;
};

void PrintTo(const WindowlessCase& c, std::ostream* out) {
    *out << c.label;
}

class WindowlessTest : public WindowControllerTest,
                       public ::testing::WithParamInterface<WindowlessCase> {};

TEST_P(WindowlessTest, TouchesNoSettingsAndNoPlacement) {
    // Values from an earlier run, which would show up as a move at start-up or be overwritten at
    // shut-down if either step were not skipped.
    StoreDword("xpos", 40);
    StoreDword("ypos", 50);
    surface.hasWindow = GetParam().window;
    WindowController controller(display, surface, GetParam().store ? &store : nullptr);
    ASSERT_TRUE(StartUp(controller));
    controller.ShutDown();
    EXPECT_THAT(display.Take(), ElementsAre("postfix: #", kStarted, "timer: stop"));
    EXPECT_EQ(StoredDword("xpos"), 40);
    EXPECT_EQ(StoredDword("ypos"), 50);
}

INSTANTIATE_TEST_SUITE_P(Frontends, WindowlessTest,
                         ::testing::Values(WindowlessCase{"NoStore", false, true},
                                           WindowlessCase{"NoPlacement", true, false},
                                           WindowlessCase{"Neither", false, false}),
                         test::CaseLabel<WindowlessCase>);

// ---------------------------------------------------------------------------
// A failed write, for real: the controller runs in a child of this program
// under a file size limit below the template's 2048 bytes, and reports its
// log.

constexpr const char* kUnderSizeLimit = "controller-under-size-limit";

// What happens while the failure message waits.
constexpr const char* kTickMeanwhile = "tick";
// Shuts down from inside the tick that is showing the message, so the tick must still be able to
// finish afterwards.
constexpr const char* kCloseMeanwhile = "close";

// Arguments: the template's folder, the recording folder, the scenario,
// where the log goes.
int ControllerUnderSizeLimit(const std::vector<std::string>& arguments) {
    // Codes 10 and 11 tell a failed start-up from a cycle that did not start. Both return before a
    // report is published.
    const std::string& rec = arguments.at(1);
    const std::string& scenario = arguments.at(2);
    RecordingDisplay display;
    RecordingSurface surface(display.events);
    // Without a store the shut-down reads no corner, so the closing scenario logs only the timer's
    // stop.
    WindowController controller(display, surface, nullptr);
    {
        const ScopedWorkingDirectory inWork(arguments.at(0));
        if (!controller.StartUp()) {
            return 10;
        }
    }
    surface.answers.emplace_back(Chosen(rec + test::kPathSeparator + "Film.mpg"));
    controller.ChooseBasicFile();
    controller.ToggleRunning();
    if (!controller.Cycle().IsRunning()) {
        return 11;
    }
    // Leaves the report to begin with the failed write.
    display.Take();
    // Called from within the first Tick below, so the calls in here re-enter the controller. The
    // ticks must do nothing, or they would add events or write to Film#2.mpg.
    display.whileMessageShown = [&] {
        // The timer goes on expiring while the message waits.
        if (scenario == kTickMeanwhile) {
            controller.Tick();
            controller.Tick();
        } else if (scenario == kCloseMeanwhile) {
            controller.ShutDown();
        }
    };
    controller.Tick();
    controller.Tick();  // stopped now
    std::string report;
    for (const auto& event : display.events) {
        report += event + "\n";
    }
    report += std::string("running: ") + (controller.Cycle().IsRunning() ? "1" : "0") + "\n";
    // Comes after the report is put together, so its events are not part of it. In the closing
    // scenario it is the second shut-down and has nothing left to do.
    controller.ShutDown();
    test::PublishResult(arguments.at(3), report);
    return 0;
}

// Ties the mode's name to the function. The parent passes the same name to RunUnderFileSizeLimit
// to have the child run it.
const test::ChildModeRegistration underSizeLimit(kUnderSizeLimit, ControllerUnderSizeLimit);

struct FailedWriteCase {
    const char* label;
    const char* scenario;
    // The whole report line by line, ending with the running flag that the child adds after the
    // logged events.
    std::vector<std::string> events;
};

void PrintTo(const FailedWriteCase& c, std::ostream* out) {
    *out << c.label;
}

// Must stay above kFailedWrites, which copies it: objects in one source file are initialised in
// the order they are defined.
const std::string kNotRestored = "line: Header \"Film#1.mpg\" not restored!";

// The rows differ in one event. Ticks during the message leave no trace, while closing stops the
// timer between the message and the state. In both the failed file is passed by and number 2 is
// shown.
const FailedWriteCase kFailedWrites[] = {
    {"TicksMeanwhile",
     kTickMeanwhile,
     {kWriteFailed, "state: Start", kNotRestored, Shows("Film#2.mpg"), "running: 0"}},
    {"ClosedMeanwhile",
     kCloseMeanwhile,
     {kWriteFailed, "timer: stop", "state: Start", kNotRestored, Shows("Film#2.mpg"),
      "running: 0"}},
};

class FailedWriteTest : public WindowControllerTest,
                        public ::testing::WithParamInterface<FailedWriteCase> {};

TEST_P(FailedWriteTest, ShowsTheMessageThenStartThenTheLine) {
    const TempFolder childWork;
    // The largest template is well above the 512-byte limit used below, so the system cuts the
    // write short and only the first 512 bytes reach the recording.
    const std::string bigHeader = PatternBytes(kLargestHeader, 4);
    childWork.Write(kHeaderFileName, bigHeader);
    rec.Write("Film#1.mpg", "");
    rec.Write("Film#2.mpg", "");
    const std::string log = childWork.PathOf("events");
    // The log's path is given twice: among the child's arguments as the place to write, and to the
    // runner as the report to expect.
    ASSERT_TRUE(test::RunUnderFileSizeLimit(
        kUnderSizeLimit, {childWork.Path(), rec.Path(), GetParam().scenario, log}, log, 512))
        << "the child under a file size limit gave no report";

    Events events;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        events.push_back(line);
    }
    EXPECT_THAT(events, ElementsAreArray(GetParam().events));
    EXPECT_EQ(rec.Read("Film#1.mpg"), bigHeader.substr(0, 512));
    EXPECT_EQ(rec.Read("Film#2.mpg"), "") << "a tick during the message went on";
}

INSTANTIATE_TEST_SUITE_P(Writes, FailedWriteTest, ::testing::ValuesIn(kFailedWrites),
                         test::CaseLabel<FailedWriteCase>);

}  // namespace
}  // namespace kestavo
