#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "platform/ExclusiveFile.h"
#include "tests/ui/qt/DialogFixture.h"
#include "tests/ui/qt/GuiDriver.h"
#include "ui/qt/ControlIds.h"

namespace kestavo::test {
namespace {

constexpr int kFewTicksMs = 700;

bool TemplateIsFree() {
    return platform::ExclusiveFile::OpenForReading("header.mpeg").IsOpen();
}

QPoint PlaceOfTheNextStart() {
    ui::MainDialog next(ui::ChooserKind::QtOwn);
    if (!next.StartUp()) {
        ADD_FAILURE() << "second start failed";
    }
    return next.frameGeometry().topLeft();
}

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
    MoveTo(*dialog, {-900, 80});
    EXPECT_FALSE(TemplateIsFree());
    QSignalSpy finished(dialog.get(), &QDialog::finished);

    if (GetParam() == Ending::EscapeKey) {
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
    } else {
        dialog->close();
    }

    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.front().front().toInt(), 0);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(TemplateIsFree());
    // The timer is stopped: a finished follow-on file is left alone now.
    recordings_.Write("Film#1.mpg", "one");
    QTest::qWait(kFewTicksMs);
    EXPECT_EQ(recordings_.Read("Film#1.mpg"), "one");
    EXPECT_EQ(PlaceOfTheNextStart(), QPoint(-900, 80));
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
        const auto dialog = StartDialog();
        EXPECT_EQ(dialog->frameGeometry().topLeft(), QPoint(120, 90));
        dialog->close();
    }
    EXPECT_EQ(PlaceOfTheNextStart(), QPoint(120, 90));
}

TEST_F(DialogFixture, ClosingWhileMinimizedKeepsThePlaceOfTheRestoredWindow) {
    const auto dialog = StartDialog();
    MoveTo(*dialog, {300, 200});
    dialog->showMinimized();
    ASSERT_TRUE(WaitUntil([&] { return dialog->isMinimized(); }));
    // Where a platform may park a minimized window, far off the screen.
    dialog->move(-32000, -32000);

    dialog->close();

    EXPECT_EQ(PlaceOfTheNextStart(), QPoint(300, 200));
}

}  // namespace
}  // namespace kestavo::test
