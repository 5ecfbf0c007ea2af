/*
 * Tests the main dialog as a user meets it: its state right after start, the names and fit of its
 * controls, and the first file name it shows once a basic file is chosen. Controls are found by id
 * through the helpers below, and the fixture supplies the dialog and the recordings folder. The
 * choice tests put real files in that folder and go through the real file chooser.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

#include "platform/ExclusiveFile.h"
#include "tests/ui/DialogFixture.h"
#include "tests/ui/GuiDriver.h"
#include "ui/ControlIds.h"

namespace kestavo::test {
namespace {

using ui::kBasicFileButtonId;
using ui::kCurrentFileFieldId;
using ui::kPostfixFieldId;
using ui::kStartStopButtonId;
using ui::kStatusListId;

// Long enough for a dialog that wrongly writes on a timer to be caught.
constexpr int kFewTicksMs = 700;

QPushButton* StartStop(const QWidget& dialog) {
    return ControlAs<QPushButton>(dialog, kStartStopButtonId);
}
QLineEdit* CurrentFile(const QWidget& dialog) {
    return ControlAs<QLineEdit>(dialog, kCurrentFileFieldId);
}
QLineEdit* Postfix(const QWidget& dialog) {
    return ControlAs<QLineEdit>(dialog, kPostfixFieldId);
}
QListWidget* Status(const QWidget& dialog) {
    return ControlAs<QListWidget>(dialog, kStatusListId);
}
QStringList Lines(const QWidget& dialog) {
    QStringList lines;
    for (int row = 0; row < Status(dialog)->count(); ++row) {
        lines << Status(dialog)->item(row)->text();
    }
    return lines;
}

TEST_F(DialogFixture, RightAfterStartOnlyBasicFileAndPostfixAreReady) {
    const auto dialog = StartDialog();

    EXPECT_EQ(dialog->windowTitle(), "Kestavo");
    EXPECT_EQ(Postfix(*dialog)->text(), "#");
    EXPECT_EQ(CurrentFile(*dialog)->text(), "");
    EXPECT_FALSE(StartStop(*dialog)->isEnabled());
    EXPECT_EQ(StartStop(*dialog)->text(), "Start");
    EXPECT_EQ(Status(*dialog)->count(), 0);
    // No stored position: the top-left corner of the screen, not centred.
    EXPECT_EQ(dialog->frameGeometry().topLeft(), QPoint(0, 0));
    // Fixed size, minimize but no maximize.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(dialog->windowIcon().isNull());
    // Opening the settings key at start creates its file, as the registry key.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(SettingsPath())));
}

TEST_F(DialogFixture, EveryControlIsNamedAndNoTextIsCut) {
    const auto dialog = StartDialog();

    // Walks the ids as one unbroken range, so a new control needs an id between these two, and a
    // gap in the numbers fails the test.
    for (int id = kBasicFileButtonId; id <= kStatusListId; ++id) {
        QWidget* control = Control(*dialog, id);
        ASSERT_NE(control, nullptr) << id;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr) << id;
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << id;
        // The geometry is relative to the parent widget, so this comparison holds for direct
        // children of the dialog.
        EXPECT_TRUE(dialog->rect().contains(control->geometry())) << id;
    }
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        // A wrapped label is cut when it needs more height than it has, a single-line label when
        // it needs more width.
        const bool fits = label->wordWrap()
                              ? label->heightForWidth(label->width()) <= label->height()
                              : label->sizeHint().width() <= label->width();
        EXPECT_TRUE(fits) << label->text().toStdString();
        EXPECT_TRUE(dialog->rect().contains(label->geometry())) << label->text().toStdString();
    }
}

struct ChoiceCase {
    const char* folder;  // below the recordings folder; "" for none
    const char* fileName;
    const char* postfix;
    const char* firstName;
};

// The fixture has no parameter of its own, so the parameter interface is added beside it.
class ChoiceTest : public DialogFixture, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceTest, ShowsNumberOneAndEnablesStartWithoutWritingAnything) {
    const ChoiceCase& choice = GetParam();
    const std::string folder = choice.folder;
    const auto inFolder = [&](const std::string& name) {
        return folder.empty() ? name : folder + "/" + name;
    };
    if (!folder.empty()) {
        ASSERT_EQ(mkdir(recordings_.PathOf(folder).c_str(), 0755), 0);
    }
    recordings_.Write(inFolder(choice.fileName), "basic");
    // A file with the expected name already exists. The dialog must still show number one, and the
    // text must be unchanged at the end.
    recordings_.Write(inFolder(choice.firstName), "recording");
    const auto dialog = StartDialog();
    // Set before the file is chosen, so that the first name shown is already made with it.
    Postfix(*dialog)->setText(QString::fromUtf8(choice.postfix));

    ASSERT_TRUE(ChooseBasicFile(*dialog, recordings_.PathOf(inFolder(choice.fileName))));

    EXPECT_EQ(CurrentFile(*dialog)->text(), QString::fromUtf8(choice.firstName));
    EXPECT_TRUE(StartStop(*dialog)->isEnabled());
    EXPECT_EQ(StartStop(*dialog)->text(), "Start");
    // Keeps the event loop running, so the dialog's timers can fire before the file is read again.
    QTest::qWait(kFewTicksMs);
    EXPECT_EQ(recordings_.Read(inFolder(choice.firstName)), "recording");  // not before Start
}

INSTANTIATE_TEST_SUITE_P(
    Names, ChoiceTest,
    testing::Values(ChoiceCase{"", "Film.mpg", "#", "Film#1.mpg"},
                    ChoiceCase{"", "Film.part.mpg", "_p", "Film.part_p1.mpg"},
                    ChoiceCase{"my.rec", "Film", "#", "Film#1"},
                    ChoiceCase{"", "Film.mpg", "", "Film1.mpg"},
                    // 7 bytes of postfix, never half a character
                    ChoiceCase{"", "Film.mpg", "\u00e9\u00e9\u00e9\u00e9\u00e9",
                               "Film\u00e9\u00e9\u00e91.mpg"},
                    ChoiceCase{"", "Film.mpg", "abcdefghij", "Filmabcdefg1.mpg"}));

}  // namespace
}  // namespace kestavo::test
