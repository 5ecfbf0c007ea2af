/*
 * Ends the real dialog in several ways and states and checks what remains: the finished signal,
 * the hold on the template, the repair timer and the stored window place. The place is mostly
 * checked by a round trip, in which one dialog is moved and closed and another is started and
 * asked where it stands. The first has to be closed before the second starts, because closing
 * stores the place. The template is opened by its bare name, so the working directory has to be
 * the template's folder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "tests/ui/qt/DialogFixture.h"
#include "tests/ui/qt/GuiDriver.h"
#include "ui/qt/ControlIds.h"

namespace kestavo::test {
namespace {

// Whether a writer may open the template: not while Kestavo holds it.
bool TemplateIsFree() {
    // O_NONBLOCK makes the open fail at once where a lease on the file would otherwise make it
    // wait. The dialog lives on this same thread, so a wait here would also stop it from reacting.
    const int fd = open("header.mpeg", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
    }
    return fd >= 0;
}

// Reads the stored place through the start-up code itself. ADD_FAILURE marks the test as failed
// but goes on, since a function that returns a value can't use the ASSERT macros.
QPoint PlaceOfTheNextStart() {
    ui::MainDialog next;
    if (!next.StartUp()) {
        ADD_FAILURE() << "second start failed";
    }
    return next.frameGeometry().topLeft();
}

// A window system may carry out a move later, hence the wait. A failed ASSERT_TRUE leaves only
// this function, not the test that called it.
void MoveTo(ui::MainDialog& dialog, QPoint corner) {
    dialog.move(corner);
    ASSERT_TRUE(WaitUntil([&] { return dialog.frameGeometry().topLeft() == corner; }));
}

enum class Ending { EscapeKey, CloseBox };

void PrintTo(Ending ending, std::ostream* out) {
    *out << (ending == Ending::EscapeKey ? "Esc" : "close box");
}

class EndingTest : public DialogFixture, public testing::WithParamInterface<Ending> {};

TEST_P(EndingTest, EndsAtOnceWhileRunningKeepsThePlaceAndReleasesTheTemplate) {
    const auto dialog = StartDialog();
    ASSERT_TRUE(ChooseBasicFile(*dialog, BasicFilePath()));
    ControlAs<QPushButton>(*dialog, ui::kStartStopButtonId)->click();
    MoveTo(*dialog, {-100, 80});  // left of the screen's edge, partly on it
    EXPECT_FALSE(TemplateIsFree());
    // The spy has to be connected before the dialog ends, or it would miss the signal.
    QSignalSpy finished(dialog.get(), &QDialog::finished);

    if (GetParam() == Ending::EscapeKey) {
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
    } else {
        dialog->close();
    }

    // Read straight after the key or the close, with no waiting in between, so either way has to
    // finish the dialog within that call.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.front().front().toInt(), 0);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(TemplateIsFree());
    // The timer is stopped: nothing can tick any more.
    EXPECT_FALSE(RepairTimerRunning(*dialog));
    EXPECT_EQ(PlaceOfTheNextStart(), QPoint(-100, 80));
}

INSTANTIATE_TEST_SUITE_P(Ways, EndingTest, testing::Values(Ending::EscapeKey, Ending::CloseBox),
                         [](const testing::TestParamInfo<Ending>& param) {
                             return param.param == Ending::EscapeKey ? "EscapeKey" : "CloseBox";
                         });

TEST_F(DialogFixture, EachEndStoresThePlaceAgainAlsoWithoutAMove) {
    {
        const auto dialog = StartDialog();
        MoveTo(*dialog, {120, 90});
        dialog->close();
    }
    {
        // Closed without a move, this dialog has to store the place it opened at; the third start
        // below shows whether it did.
        const auto dialog = StartDialog();
        EXPECT_EQ(dialog->frameGeometry().topLeft(), QPoint(120, 90));
        dialog->close();
    }
    EXPECT_EQ(PlaceOfTheNextStart(), QPoint(120, 90));
}

struct StoredPlaceCase {
    QPoint stored;
    bool onScreen;
};

void PrintTo(const StoredPlaceCase& place, std::ostream* out) {
    *out << place.stored.x() << "," << place.stored.y();
}

class StoredPlaceTest : public DialogFixture,
                        public testing::WithParamInterface<StoredPlaceCase> {};

// A stored place where the window would lie on no screen opens it at the
// primary screen's corner instead; the stored values stay until the next
// save.
TEST_P(StoredPlaceTest, OpensOnAScreen) {
    const StoredPlaceCase& place = GetParam();
    {
        const auto dialog = StartDialog();
        MoveTo(*dialog, place.stored);
        dialog->close();
    }
    // Read between the two dialogs, so the comparison at the end shows that opening at the
    // fallback corner writes nothing back.
    const std::string stored = config_.Read("Kestavo/Settings.conf");

    const auto dialog = StartDialog();

    const QPoint corner = QGuiApplication::primaryScreen()->availableGeometry().topLeft();
    EXPECT_EQ(dialog->frameGeometry().topLeft(), place.onScreen ? place.stored : corner);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(config_.Read("Kestavo/Settings.conf"), stored);
}

INSTANTIATE_TEST_SUITE_P(
    Places, StoredPlaceTest,
    testing::Values(StoredPlaceCase{{-900, 80}, false},       // left of the only screen
                    StoredPlaceCase{{50000, -40000}, false},  // what X11 would wrap
                    StoredPlaceCase{{120, 90}, true}, StoredPlaceCase{{-100, 50}, true}));

TEST_F(DialogFixture, ClosingWhileMinimizedKeepsThePlaceOfTheRestoredWindow) {
    const auto dialog = StartDialog();
    MoveTo(*dialog, {300, 200});
    dialog->showMinimized();
    // The move below has to reach a window that is already minimized, or it would change the place
    // to be restored.
    ASSERT_TRUE(WaitUntil([&] { return dialog->isMinimized(); }));
    // Where a platform may park a minimized window, far off the screen.
    dialog->move(-32000, -32000);

    dialog->close();

    EXPECT_EQ(PlaceOfTheNextStart(), QPoint(300, 200));
}

}  // namespace
}  // namespace kestavo::test
