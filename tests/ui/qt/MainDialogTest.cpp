#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <array>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ExclusiveFile.h"
#include "tests/ui/qt/DialogControls.h"
#include "tests/ui/qt/DialogFixture.h"
#include "tests/ui/qt/GuiDriver.h"
#include "ui/qt/ControlIds.h"

namespace kestavo::test {
namespace {

using ui::kBasicFileButtonId;
using ui::kCurrentFileFieldId;
using ui::kPostfixFieldId;
using ui::kStartStopButtonId;
using ui::kStatusListId;

TEST_F(DialogFixture, RightAfterStartOnlyBasicFileAndPostfixAreReady) {
    const auto dialog = StartDialog();

    EXPECT_EQ(dialog->windowTitle(), "Kestavo");
    EXPECT_EQ(Postfix(*dialog)->text(), "#");
    EXPECT_EQ(CurrentFile(*dialog)->text(), "");
    EXPECT_FALSE(StartStop(*dialog)->isEnabled());
    EXPECT_EQ(StartStop(*dialog)->text(), "Start");
    EXPECT_EQ(Status(*dialog)->LineCount(), 0);
    // No stored position: the top-left corner of the screen, not centred.
    EXPECT_EQ(dialog->frameGeometry().topLeft(), QPoint(0, 0));
    // Fixed size, minimize but no maximize.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // The icon is built in: an icon naming files it cannot find is not null.
    const QPixmap icon = dialog->windowIcon().pixmap(32, 32);
    EXPECT_FALSE(icon.isNull());
    EXPECT_GE(icon.width(), 32);
    // Opening the settings key at start creates its file, as the registry key.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(SettingsPath())));
}

TEST_F(DialogFixture, EveryControlIsNamedAndNoTextIsCut) {
    const auto dialog = StartDialog();

    // Relies on the ids being consecutive from the Basic File button to the status list; a gap
    // would fail as a missing control.
    for (int id = kBasicFileButtonId; id <= kStatusListId; ++id) {
        QWidget* control = Control(*dialog, id);
        ASSERT_NE(control, nullptr) << id;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr) << id;
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << id;
        EXPECT_TRUE(dialog->rect().contains(control->geometry())) << id;
    }
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        // A wrapping label is measured by the height its text needs at the width it has, a
        // single-line one by the width it asks for.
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

void PrintTo(const ChoiceCase& choice, std::ostream* out) {
    *out << choice.fileName << " " << choice.postfix;
}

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
    // The numbered file is put there beforehand with known content, so that the last check can
    // tell whether anything was written to it.
    recordings_.Write(inFolder(choice.firstName), "recording");
    const auto dialog = StartDialog();
    Postfix(*dialog)->setText(QString::fromUtf8(choice.postfix));

    ASSERT_TRUE(ChooseBasicFile(*dialog, recordings_.PathOf(inFolder(choice.fileName))));

    EXPECT_EQ(CurrentFile(*dialog)->text(), QString::fromUtf8(choice.firstName));
    EXPECT_TRUE(StartStop(*dialog)->isEnabled());
    EXPECT_EQ(StartStop(*dialog)->text(), "Start");
    TickCounter ticks(*dialog);
    ASSERT_TRUE(ticks.WaitForTicks(2));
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

TEST_F(DialogFixture, EnterPressesOnlyAFocusedPushButton) {
    const auto dialog = StartDialog();
    ASSERT_TRUE(ChooseBasicFile(*dialog, BasicFilePath()));
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    bool chooserOpened = false;
    // Makes a new watcher for each use, as one watcher answers at most one window. The window is
    // closed at once, so that the code waiting in it can go on.
    const auto noteChooser = [&] {
        return WhenModalOpens([&](QWidget* modal) {
            chooserOpened = qobject_cast<QFileDialog*>(modal) != nullptr;
            modal->close();
        });
    };

    // In either field Enter does nothing: no button is a default button.
    const std::array<QWidget*, 2> fields{Postfix(*dialog), CurrentFile(*dialog)};
    for (QWidget* field : fields) {
        // Held until the end of the loop body, so that a chooser opening late, during the wait for
        // the tick, is still noticed.
        const auto note = noteChooser();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter);
        // A whole timer period of the event loop: whatever the keys posted
        // has been delivered by then.
        TickCounter ticks(*dialog);
        ASSERT_TRUE(ticks.WaitForTicks(1));
        EXPECT_FALSE(chooserOpened);
        EXPECT_EQ(StartStop(*dialog)->text(), "Start");
        EXPECT_TRUE(dialog->isVisible());
    }

    // On a focused push button Enter and Space press it; Enter held down
    // presses once, its repeats do nothing.
    StartStop(*dialog)->setFocus();
    QTest::keyClick(StartStop(*dialog), Qt::Key_Return);
    EXPECT_EQ(StartStop(*dialog)->text(), "Stop");
    // Five is an odd number: if each repeat pressed the button, it would end at Start, so the
    // check below cannot pass through toggles that cancel out.
    for (int repeat = 0; repeat < 5; ++repeat) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QCoreApplication::postEvent(
                StartStop(*dialog),
                new QKeyEvent(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true));
        }
    }
    // Delivers the ten queued events now, before the text is checked.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(StartStop(*dialog)->text(), "Stop");
    QTest::keyClick(StartStop(*dialog), Qt::Key_Space);
    EXPECT_EQ(StartStop(*dialog)->text(), "Start");

    const auto note = noteChooser();
    BasicFile(*dialog)->setFocus();
    QTest::keyClick(BasicFile(*dialog), Qt::Key_Enter);
    EXPECT_TRUE(chooserOpened);
}

TEST_F(DialogFixture, TabVisitsStartCurrentFilePostfixBasicFile) {
    const auto dialog = StartDialog();
    ASSERT_TRUE(ChooseBasicFile(*dialog, BasicFilePath()));
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));

    StartStop(*dialog)->setFocus();
    QList<int> visited;
    // Each Tab goes to the widget that has the focus at that moment, so the loop follows the
    // dialog's own order, and the fourth step has to come back to Start.
    for (int step = 0; step < 4; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->property(ui::kControlIdProperty).toInt();
    }
    EXPECT_EQ(visited, QList<int>({kCurrentFileFieldId, kPostfixFieldId, kBasicFileButtonId,
                                   kStartStopButtonId}));
}

TEST_F(DialogFixture, StatusListKeepsEveryLineAndShowsTheNewestInItsLastWholeRow) {
    const auto dialog = StartDialog();
    ui::StatusList* list = Status(*dialog);
    const auto topRow = [&] { return list->RowAt(1); };

    dialog->AddStatusLine("line 1");
    const int rowHeight = list->RowRect(0).height();
    ASSERT_GT(rowHeight, 0);
    // Integer division drops a partly visible row: 100 pixels with rows of 16 give 6 whole rows.
    const int wholeRows = list->viewport()->height() / rowHeight;
    ASSERT_GT(wholeRows, 2);

    QStringList added{"line 1"};
    for (int n = 2; n <= 3 * wholeRows; ++n) {
        added << QStringLiteral("line %1").arg(n);
        dialog->AddStatusLine(added.back().toStdString());
        // While everything fits nothing moves; then the newest line stands in
        // the last whole row with as many older lines above it as fit.
        ASSERT_EQ(topRow(), std::max(0, n - wholeRows)) << n;
        const QRect newest = list->RowRect(n - 1);
        ASSERT_TRUE(list->viewport()->rect().contains(newest)) << n;
    }
    EXPECT_EQ(Lines(*dialog), added);
}

TEST_F(DialogFixture, StatusLineWiderThanTheListIsCutNotScrolledOrShortened) {
    const auto dialog = StartDialog();
    ui::StatusList* list = Status(*dialog);
    const std::string wide = "Header \"" + std::string(250, 'W') + ".mpg\" restored!";

    dialog->AddStatusLine(wide);

    EXPECT_EQ(list->Line(0).toStdString(), wide);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    // A hidden scroll bar can still hold an offset, so its value is checked apart from its
    // visibility.
    EXPECT_EQ(list->horizontalScrollBar()->value(), 0);
}

// What a screen reader finds below the window: the interface whose object
// is `control`, reached by walking the tree from the window down.
QAccessibleInterface* FoundInTree(QAccessibleInterface* from, const QObject* control) {
    if (from->object() == control) {
        return from;
    }
    for (int i = 0; i < from->childCount(); ++i) {
        if (QAccessibleInterface* child = from->child(i)) {
            if (QAccessibleInterface* found = FoundInTree(child, control)) {
                return found;
            }
        }
    }
    return nullptr;
}

class AccessibleStatusListTest : public DialogFixture, public testing::WithParamInterface<int> {};

// Every line is an item a screen reader can read, with its place; the
// newest is shown, the oldest scrolled away.
TEST_P(AccessibleStatusListTest, ReadsEveryLineAsAnItemOfTheList) {
    const int count = GetParam();
    const auto dialog = StartDialog();
    ui::StatusList* list = Status(*dialog);
    QStringList added;
    for (int n = 1; n <= count; ++n) {
        added << QStringLiteral("Header \"Film#%1.mpg\" restored!").arg(n);
        dialog->AddStatusLine(added.back().toStdString());
    }

    QAccessibleInterface* tree =
        FoundInTree(QAccessible::queryAccessibleInterface(dialog.get()), list);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->role(), QAccessible::List);
    EXPECT_EQ(tree->text(QAccessible::Name), "Status");
    ASSERT_EQ(tree->childCount(), count);
    QStringList read;
    for (int row = 0; row < count; ++row) {
        QAccessibleInterface* item = tree->child(row);
        ASSERT_NE(item, nullptr) << row;
        EXPECT_EQ(item->role(), QAccessible::ListItem) << row;
        EXPECT_EQ(item->parent(), tree) << row;
        EXPECT_EQ(tree->indexOfChild(item), row);
        EXPECT_EQ(tree->child(row), item) << "a second look gives the same item";
        read << item->text(QAccessible::Name);
    }
    EXPECT_EQ(read, added);
    EXPECT_EQ(tree->child(count), nullptr);
    if (count == 0) {
        return;
    }
    // The newest line is on screen, where the list draws it.
    QAccessibleInterface* newest = tree->child(count - 1);
    EXPECT_FALSE(newest->state().offscreen);
    const QRect shown = newest->rect();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(tree->rect().contains(shown));
    EXPECT_EQ(tree->childAt(shown.center().x(), shown.center().y()), newest);
    const bool scrolled = list->RowAt(1) > 0;
    EXPECT_EQ(tree->child(0)->state().offscreen, scrolled);
    EXPECT_EQ(tree->child(0)->rect().isEmpty(), scrolled);
}

// None, a few that fit, and more than the list shows.
INSTANTIATE_TEST_SUITE_P(LineCounts, AccessibleStatusListTest, testing::Values(0, 3, 40));

TEST_F(DialogFixture, ButtonsAndTheCurrentFileReadAsTheyShow) {
    const auto dialog = StartDialog();
    const auto name = [](QWidget* control) {
        return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
    };
    EXPECT_EQ(name(BasicFile(*dialog)), "Basic File");
    EXPECT_EQ(name(StartStop(*dialog)), "Start");
    EXPECT_EQ(name(CurrentFile(*dialog)), "Current File");
    EXPECT_EQ(name(Postfix(*dialog)), "Postfix");

    const auto chooser = WhenModalOpens([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(files, nullptr);
        ConfirmInChooser(*files, BasicFilePath());
    });
    Click(BasicFile(*dialog));
    Click(StartStop(*dialog));
    // The button is read by what it now says; the field by what it holds.
    EXPECT_EQ(name(StartStop(*dialog)), "Stop");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(CurrentFile(*dialog))->text(QAccessible::Value),
              "Film#1.mpg");
}

// While the current file waits for a reason Kestavo can name, the field's
// tooltip and what a screen reader finds for it carry the reason; its name,
// text and every other control stay as they are, and the reason goes once
// the file is no longer waited on for it.
TEST_F(DialogFixture, TheCurrentFileCarriesTheReasonItWaitsFor) {
    const auto dialog = StartDialog();
    ASSERT_TRUE(ChooseBasicFile(*dialog, BasicFilePath()));
    QLineEdit* field = CurrentFile(*dialog);
    QAccessibleInterface* read =
        FoundInTree(QAccessible::queryAccessibleInterface(dialog.get()), field);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->text(QAccessible::Description).isEmpty());
    EXPECT_TRUE(field->toolTip().isEmpty());

    const std::string reason =
        "cannot tell whether another program has it open (no lease: it belongs to another user "
        "and Kestavo lacks CAP_LEASE)";
    dialog->ShowWaitReason("Film#1.mpg", reason);
    EXPECT_EQ(read->text(QAccessible::Description).toStdString(), reason);
    EXPECT_EQ(field->toolTip().toStdString(), reason);
    EXPECT_EQ(read->text(QAccessible::Name), "Current File");
    EXPECT_EQ(read->text(QAccessible::Value), "Film#1.mpg");
    EXPECT_EQ(StartStop(*dialog)->text(), "Start");

    dialog->ShowWaitReason("Film#1.mpg", {});
    EXPECT_TRUE(read->text(QAccessible::Description).isEmpty());
    EXPECT_TRUE(field->toolTip().isEmpty());
    EXPECT_EQ(read->text(QAccessible::Value), "Film#1.mpg");
}

// The names the chooser's list shows, sorted, once it lists exactly
// `count` (a filter applies a moment after it is chosen).
QStringList ListedNames(QFileDialog& chooser, int count) {
    auto* view = chooser.findChild<QListView*>(QStringLiteral("listView"));
    if (view == nullptr) {
        ADD_FAILURE() << "no list in the chooser";
        return {};
    }
    QStringList names;
    WaitUntil([&] {
        names.clear();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            if (!view->isRowHidden(row)) {
                names << view->model()->index(row, 0, root).data().toString();
            }
        }
        return names.size() == count;
    });
    names.sort();
    return names;
}

TEST_F(DialogFixture, ChooserOffersMpegPsEveryTimeAndThePreviousChoiceInItsFolder) {
    recordings_.Write("Film.ts", "another kind");
    recordings_.Write("Notes", "no dot in the name");
    const auto dialog = StartDialog();
    struct Seen {
        QStringList filters;
        QString selectedFilter;
        QStringList shownFilters;  // what the chooser's filter list reads
        QString shownFilter;
        QStringList appliedPatterns;  // what the listing is filtered by
        QString folder;
        QString name;
        bool existingOnly = false;
    };
    const auto chooseWith = [&](Seen& seen, const std::function<void(QFileDialog&)>& answer) {
        const auto watch = WhenModalOpens([&](QWidget* modal) {
            auto* chooser = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(chooser, nullptr);
            const auto* types = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_NE(types, nullptr);
            QStringList shown;
            for (int row = 0; row < types->count(); ++row) {
                shown << types->itemText(row);
            }
            const auto* listing = chooser->findChild<QFileSystemModel*>();
            ASSERT_NE(listing, nullptr);
            seen = {chooser->nameFilters(),
                    chooser->selectedNameFilter(),
                    shown,
                    types->currentText(),
                    listing->nameFilters(),
                    chooser->directory().absolutePath(),
                    chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(),
                    chooser->fileMode() == QFileDialog::ExistingFile};
            answer(*chooser);
        });
        Click(BasicFile(*dialog));
    };

    Seen first;
    QStringList listedUnderAll;
    QStringList listedUnderMpegPs;
    chooseWith(first, [&](QFileDialog& chooser) {
        chooser.setDirectory(QString::fromStdString(recordings_.Path()));  // the user browses there
        chooser.selectNameFilter(QStringLiteral("All (*)"));
        listedUnderAll = ListedNames(chooser, 3);
        chooser.selectNameFilter(QStringLiteral("MPEG-PS (*.mpg)"));
        listedUnderMpegPs = ListedNames(chooser, 1);
        ConfirmInChooser(chooser, recordings_.PathOf("Film.ts"));
    });
    Seen second;
    chooseWith(second, [&](QFileDialog& chooser) {
        // A name that does not exist is not taken: the chooser warns in a
        // box of its own and stays open.
        bool warned = false;
        const auto warning = WhenMessageBoxOpens([&](QMessageBox& box) {
            warned = true;
            box.close();
        });
        ConfirmInChooser(chooser, recordings_.PathOf("Missing.mpg"));
        EXPECT_TRUE(warned);
        EXPECT_TRUE(chooser.isVisible());
        chooser.reject();
    });
    Seen third;
    chooseWith(third, [&](QFileDialog& chooser) { chooser.reject(); });

    EXPECT_EQ(first.filters, QStringList({"All (*)", "MPEG-PS (*.mpg)"}));
    // The user reads the dialog's names, without the patterns.
    EXPECT_EQ(first.shownFilters, QStringList({"All", "MPEG-PS"}));
    EXPECT_EQ(first.shownFilter, "MPEG-PS");
    EXPECT_EQ(second.shownFilter, "MPEG-PS");
    EXPECT_EQ(first.appliedPatterns, QStringList({"*.mpg"}));
    EXPECT_EQ(second.appliedPatterns, QStringList({"*.mpg"}));
    // "All" lists every file, names without a dot too; "MPEG-PS" only *.mpg.
    EXPECT_EQ(listedUnderAll, QStringList({"Film.mpg", "Film.ts", "Notes"}));
    EXPECT_EQ(listedUnderMpegPs, QStringList({"Film.mpg"}));
    EXPECT_EQ(first.selectedFilter, "MPEG-PS");
    EXPECT_TRUE(first.existingOnly);
    EXPECT_EQ(second.selectedFilter, "MPEG-PS");
    EXPECT_EQ(second.folder, QString::fromStdString(recordings_.Path()));
    EXPECT_EQ(second.name, "Film.ts");
    // A cancelled chooser leaves the previous confirmed choice in place.
    EXPECT_EQ(third.folder, QString::fromStdString(recordings_.Path()));
    EXPECT_EQ(third.name, "Film.ts");
    EXPECT_EQ(CurrentFile(*dialog)->text(), "Film#1.ts");
}

// Guessing a type from a file's content means opening it: in a folder of
// many files that held up the repairs for seconds.
TEST_F(DialogFixture, ChooserListsAFolderWithoutOpeningItsFiles) {
    for (const char* name : {"Notes", "clip.dat", "clip", "Film#1.mpg"}) {
        recordings_.Write(name, "#!/bin/sh\necho of no known type\n");
    }
    // Non-blocking, so that the read loop below ends with an error once the queue is empty instead
    // of waiting for more events.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch begins after the files were written, so that writing them is not counted. The
    // kernel queues the events until they are read, after the chooser has closed.
    ASSERT_GE(inotify_add_watch(watch, recordings_.Path().c_str(), IN_OPEN), 0);
    const auto dialog = StartDialog();

    QStringList listed;
    const auto answer = WhenModalOpens([&](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(chooser, nullptr);
        chooser->setDirectory(QString::fromStdString(recordings_.Path()));
        chooser->selectNameFilter(QStringLiteral("All (*)"));
        listed = ListedNames(*chooser, 5);
        chooser->reject();
    });
    Click(BasicFile(*dialog));

    std::vector<std::string> opened;
    // Aligned because the events are read in place. The size leaves room for an event with the
    // longest name, 16 + 255 + 1 bytes; read fails when the next event does not fit.
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (ssize_t got = 0; (got = read(watch, buffer.data(), buffer.size())) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            // Opening the watched folder itself gives an event without a name, len 0, and
            // subfolders carry IN_ISDIR; what remains are files.
            if (event->len > 0 && (event->mask & IN_ISDIR) == 0) {
                opened.emplace_back(event->name);
            }
            // Events lie one behind the other, each a fixed header followed by len bytes of padded
            // name. With a 16-byte header and a len of 16, the event at 0 is followed by one at
            // 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    // The four files written here and the fixture's Film.mpg. Unless all five were listed, an
    // empty list of opened files would prove nothing.
    EXPECT_EQ(listed.size(), 5);
    EXPECT_EQ(opened, std::vector<std::string>{});
}

TEST_F(DialogFixture, PostfixFieldTakesOnlyWhatFitsItsWidth) {
    const auto dialog = StartDialog();
    QLineEdit* postfix = Postfix(*dialog);
    postfix->setFocus();
    // Selects the preset #, so that the first typed letter replaces it.
    postfix->selectAll();

    QTest::keyClicks(postfix, QString(40, u'W'));

    const QString typed = postfix->text();
    EXPECT_GT(typed.size(), 0);
    EXPECT_LT(typed.size(), 40);
    EXPECT_LE(postfix->fontMetrics().horizontalAdvance(typed), postfix->contentsRect().width());
    // Full means full: one more character is refused, a narrower field
    // content takes one again.
    QTest::keyClick(postfix, Qt::Key_W);
    EXPECT_EQ(postfix->text(), typed);
    QTest::keyClick(postfix, Qt::Key_Backspace);
    // Without Shift the key types a small i, which needs less room than the W just removed.
    QTest::keyClick(postfix, Qt::Key_I);
    EXPECT_EQ(postfix->text(), typed.chopped(1) + "i");
}

}  // namespace
}  // namespace kestavo::test
