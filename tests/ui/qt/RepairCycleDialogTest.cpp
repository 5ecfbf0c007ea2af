/*
 * Works the main dialog inside the test process and checks the repair cycle: which follow-on files
 * receive the header, what the labels and the status list say meanwhile, and how the cycle goes on
 * beside an open chooser or message box. A test chooses the basic file, presses Start and then
 * waits for status lines to appear. An answer to a modal window is set up before the click that
 * leads to it and kept in a local across that click. What an answer sees is stored in locals and
 * checked afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <sys/resource.h>

#include <csignal>

#include "tests/ui/qt/DialogControls.h"
#include "tests/ui/qt/DialogFixture.h"
#include "tests/ui/qt/GuiDriver.h"
#include "ui/qt/ControlIds.h"

namespace kestavo::test {
namespace {

// Makes every write that would grow a file past `bytes` fall short, as a
// full disk or a quota would, until the scope ends.
class ScopedFileSizeLimit {
  public:
    // The limit holds for the whole process, so the scope should cover no more than the write that
    // is to fall short.
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        if (getrlimit(RLIMIT_FSIZE, &previous_) != 0) {
            ADD_FAILURE() << "getrlimit failed";
        }
        // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit return an
        // error instead, so it has to be set before the limit is.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit changes. The copy keeps the hard one, which an unprivileged process
        // could lower but not raise again.
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            ADD_FAILURE() << "setrlimit failed";
        }
    }
    // Undone in reverse order: with the old handler back while the limit still held, a write that
    // is too long could end the process.
    ~ScopedFileSizeLimit() {
        if (setrlimit(RLIMIT_FSIZE, &previous_) != 0) {
            ADD_FAILURE() << "could not lift the file size limit again";
        }
        (void)std::signal(SIGXFSZ, previousHandler_);
    }
    // A copy would put the old limit back when it ends, while the first object still counts on the
    // low one.
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(DialogFixture, StartAndStopSwitchTheLabelAndTheWork) {
    recordings_.Write("Film#1.mpg", "one");
    const auto dialog = StartDialog();
    ASSERT_TRUE(ChooseBasicFile(*dialog, BasicFilePath()));

    Click(StartStop(*dialog));
    EXPECT_EQ(StartStop(*dialog)->text(), "Stop");
    ASSERT_TRUE(WaitUntil([&] { return Status(*dialog)->LineCount() == 1; }));
    EXPECT_EQ(recordings_.Read("Film#1.mpg"), header_);
    EXPECT_EQ(CurrentFile(*dialog)->text(), "Film#2.mpg");

    Click(StartStop(*dialog));
    EXPECT_EQ(StartStop(*dialog)->text(), "Start");
    recordings_.Write("Film#2.mpg", "two");
    // Shows that nothing happens by letting two ticks pass; a cycle still at work would have had
    // its chance to overwrite "two".
    TickCounter ticks(*dialog);
    ASSERT_TRUE(ticks.WaitForTicks(2));
    EXPECT_EQ(recordings_.Read("Film#2.mpg"), "two");  // stopped: left alone

    Click(StartStop(*dialog));
    // The second start goes on at Film#2.mpg: the list grows by one line and does not name
    // Film#1.mpg again.
    ASSERT_TRUE(WaitUntil([&] { return Status(*dialog)->LineCount() == 2; }));
    EXPECT_EQ(Lines(*dialog),
              QStringList({"Header \"Film#1.mpg\" restored!", "Header \"Film#2.mpg\" restored!"}));
    // The basic file itself is never touched.
    EXPECT_EQ(recordings_.Read("Film.mpg"), "the basic file");
}

TEST_F(DialogFixture, CancellingTheChooserChangesNothingAlsoWhileRunning) {
    const auto dialog = StartDialog();
    // Gives a new answer for each chooser, since the test cancels two of them, one before a choice
    // was made and one while the cycle runs.
    const auto cancelNextChooser = [] {
        return WhenModalOpens([](QWidget* modal) { modal->close(); });
    };

    {
        const auto cancel = cancelNextChooser();
        Click(BasicFile(*dialog));
    }
    EXPECT_FALSE(StartStop(*dialog)->isEnabled());
    EXPECT_EQ(CurrentFile(*dialog)->text(), "");

    ASSERT_TRUE(ChooseBasicFile(*dialog, BasicFilePath()));
    Click(StartStop(*dialog));
    {
        const auto cancel = cancelNextChooser();
        Click(BasicFile(*dialog));
    }
    EXPECT_EQ(StartStop(*dialog)->text(), "Stop");
    EXPECT_EQ(CurrentFile(*dialog)->text(), "Film#1.mpg");

    // Still running on the same series.
    recordings_.Write("Film#1.mpg", "one");
    ASSERT_TRUE(WaitUntil([&] { return Status(*dialog)->LineCount() == 1; }));
    EXPECT_EQ(recordings_.Read("Film#1.mpg"), header_);
}

TEST_F(DialogFixture, RunningCycleRepairsWhileTheChooserIsOpenAndTheWindowStaysUsable) {
    const auto dialog = StartDialog();
    ASSERT_TRUE(ChooseBasicFile(*dialog, BasicFilePath()));
    Click(StartStop(*dialog));

    // Set to the values that fail the checks below, so an answer that never ran cannot pass.
    bool chooserOpen = false;
    bool repairedMeanwhile = false;
    QString labelAfterStop;
    bool ticksRanStopped = false;
    const auto answer = WhenModalOpens([&](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        chooserOpen = chooser != nullptr;
        recordings_.Write("Film#1.mpg", "one");
        // At 3000 bytes this file is longer than the header, unlike "one", so the two show both
        // outcomes: a tail that is kept and a file that becomes the header alone.
        recordings_.Write("Film#2.mpg", std::string(3000, 'x'));
        repairedMeanwhile = WaitUntil([&] { return Status(*dialog)->LineCount() == 2; });
        // The main window is not blocked by the chooser.
        Click(StartStop(*dialog));
        labelAfterStop = StartStop(*dialog)->text();
        recordings_.Write("Film#3.mpg", "three");
        TickCounter ticks(*dialog);
        ticksRanStopped = ticks.WaitForTicks(2);
        modal->close();
    });
    // The answer above has to run within this click, because the checks follow it directly.
    Click(BasicFile(*dialog));

    EXPECT_TRUE(chooserOpen);
    EXPECT_TRUE(repairedMeanwhile);
    EXPECT_EQ(labelAfterStop, "Start");
    EXPECT_TRUE(ticksRanStopped);
    EXPECT_EQ(recordings_.Read("Film#1.mpg"), header_);  // a shorter file is the header alone
    const std::string second = recordings_.Read("Film#2.mpg");
    EXPECT_EQ(second, header_ + std::string(3000 - header_.size(), 'x'));  // the rest is kept
    EXPECT_EQ(recordings_.Read("Film#3.mpg"), "three");  // stopped from the main window
    EXPECT_EQ(CurrentFile(*dialog)->text(), "Film#3.mpg");
}

TEST_F(DialogFixture, FailedWriteShowsTheMessageThenStartThenTheFailureLine) {
    // The file is empty, so the write has to make it grow and meets the limit after 16 bytes.
    recordings_.Write("Film#1.mpg", "");
    const auto dialog = StartDialog();
    ASSERT_TRUE(ChooseBasicFile(*dialog, BasicFilePath()));

    ShownMessage shown;
    QString labelWhileShown;
    int linesWhileShown = -1;
    bool windowUsable = false;
    {
        const ScopedFileSizeLimit limit(16);
        const auto answer = WhenModalOpens([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            // A failed ASSERT leaves only this lambda. The test goes on, and the -1 and false set
            // above then fail the later checks.
            ASSERT_NE(box, nullptr);
            shown = Describe(*box);
            // Read before the click below, which turns the label to "Start" by itself.
            labelWhileShown = StartStop(*dialog)->text();
            linesWhileShown = Status(*dialog)->LineCount();
            // The main window's buttons stay usable while the box waits.
            Click(StartStop(*dialog));
            windowUsable = StartStop(*dialog)->text() == "Start";
            AcknowledgeMessage(*box);
        });
        Click(StartStop(*dialog));
        // Waited for inside the scope, so the limit is still in force when the write takes place.
        ASSERT_TRUE(WaitUntil([&] { return Status(*dialog)->LineCount() == 1; }));
    }

    EXPECT_EQ(shown.caption, "Kestavo");
    EXPECT_EQ(shown.text, "Couldn't write header file!");
    EXPECT_FALSE(shown.hasIcon);
    EXPECT_EQ(shown.buttonCount, 1);
    EXPECT_TRUE(shown.okButton);
    EXPECT_EQ(labelWhileShown, "Stop");  // the message comes first
    EXPECT_EQ(linesWhileShown, 0);
    EXPECT_TRUE(windowUsable);
    EXPECT_EQ(StartStop(*dialog)->text(), "Start");
    EXPECT_EQ(Lines(*dialog), QStringList({"Header \"Film#1.mpg\" not restored!"}));
    EXPECT_EQ(CurrentFile(*dialog)->text(), "Film#2.mpg");
    EXPECT_EQ(recordings_.Read("Film#1.mpg"), header_.substr(0, 16));  // what got in stays
}

TEST_F(DialogFixture, RefusedChoiceShowsWhyAndChangesNothing) {
    // The name has 254 characters and fits the usual limit of 255, so the file itself can be
    // created. A follow-on name with "#" and one digit added would have 256.
    const std::string longName = std::string(250, 'n') + ".mpg";
    recordings_.Write(longName, "basic");
    const auto dialog = StartDialog();
    ASSERT_TRUE(ChooseBasicFile(*dialog, BasicFilePath()));
    Click(StartStop(*dialog));

    ShownMessage shown;
    // Both answers are set up before the one click: the chooser's confirms the long name, and this
    // one takes the message that follows from it.
    const auto acknowledge = WhenMessageBoxOpens([&](QMessageBox& box) {
        shown = Describe(box);
        AcknowledgeMessage(box);
    });
    const auto confirm = WhenModalOpens([&](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(chooser, nullptr);
        ConfirmInChooser(*chooser, recordings_.PathOf(longName));
    });
    Click(BasicFile(*dialog));

    EXPECT_EQ(shown.caption, "Kestavo");
    EXPECT_EQ(shown.text, "File name too long!");
    EXPECT_EQ(StartStop(*dialog)->text(), "Stop");
    EXPECT_EQ(CurrentFile(*dialog)->text(), "Film#1.mpg");
}

}  // namespace
}  // namespace kestavo::test
