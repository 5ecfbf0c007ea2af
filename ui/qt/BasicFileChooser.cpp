#include "ui/qt/BasicFileChooser.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSettings>
#include <QStringList>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace kestavo::ui {
namespace {

// One icon for every file and one for every folder, and a type told by the
// name alone. Qt's own provider guesses each file's type from its content,
// opening every file the chooser lists, and looks up an icon for each.
class PlainIconProvider final : public QAbstractFileIconProvider {
  public:
    PlainIconProvider()
        : file_(QApplication::style()->standardIcon(QStyle::SP_FileIcon)),
          folder_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)) {}

    // For every row that a view paints.
    [[nodiscard]] QIcon icon(IconType type) const override {
        return type == Folder || type == Drive ? folder_ : file_;
    }
    // For every file the model lists, on the main thread as it inserts the
    // rows: no icon of its own, so the model takes the one above.
    [[nodiscard]] QIcon icon(const QFileInfo& /*info*/) const override { return {}; }
    [[nodiscard]] QString type(const QFileInfo& info) const override {
        if (info.isDir()) {
            return QStringLiteral("Folder");
        }
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File")
                                : suffix.toUpper() + QStringLiteral(" File");
    }

  private:
    QIcon file_;
    QIcon folder_;
};

// The protected QObject::sender() of another object, reached through a
// pointer to the member, which the language allows from a derived class.
struct SenderAccess : QObject {
    static QObject* SenderOf(const QObject& object) { return (object.*(&SenderAccess::sender))(); }
};

// At the end of a folder's listing the chooser's model is handed the whole
// list of names once more and sorts all of them on the main thread, to drop
// files that went away since an earlier listing: 100,000 names held the
// repairs up for a third of a second, right after the last rows came in.
// The model is made anew each time the chooser opens and, kept from
// watching for changes, lists a folder once, so that pass finds nothing to
// drop.
void SkipTheRelistingPass(QFileSystemModel& model, QObject& owner) {
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &owner,
                     [&model] { (void)DropTheRelistingPass(model); });
}

// Qt's chooser writes its history (folders visited, view state) into
// QtProject.conf among the user's settings, shared by every Qt program.
// Kestavo keeps nothing but its window position, in a file of its own
// without QSettings, so the user scope's settings are sent where no file
// can be made: they read as empty and are written nowhere.
void KeepChooserHistoryNowhere() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
}

// glibc raises its thresholds as large blocks are freed: after the lists
// of a big folder (megabytes each) the trim threshold stands at several
// megabytes, and the arena of the chooser's lister thread then keeps that
// much freed memory at its top, which malloc_trim does not give back (it
// trims only the main arena's top). Set once, the thresholds stay at
// glibc's defaults.
void KeepMallocThresholdsFixed() {
#ifdef __GLIBC__
    static const bool fixed = [] {
        constexpr int kThreshold = 128 * 1024;
        return mallopt(M_MMAP_THRESHOLD, kThreshold) == 1 &&
               mallopt(M_TRIM_THRESHOLD, kThreshold) == 1;
    }();
    (void)fixed;
#endif
}

// The chooser's listing of a big folder leaves tens of megabytes of freed
// heap that glibc would keep for the process; it goes back to the system.
void GiveFreedMemoryBack() {
#ifdef __GLIBC__
    (void)malloc_trim(0);
#endif
}

}  // namespace

// Qt has no public way to do this: the pass is a private slot of the model
// (_q_directoryChanged), connected by name to a signal of its file lister,
// an object of Qt's own that the model does not hand out; and the only
// time the lister is known is while it calls the model, as the model's
// protected sender(). Both are Qt's internals and may change with any
// release; tests/ui/qt/RelistingPassTest.cpp fails when this no longer
// finds and disconnects the pass, rather than the chooser turning slow
// without a word.
bool DropTheRelistingPass(QFileSystemModel& model) {
    QObject* lister = SenderAccess::SenderOf(model);
    return lister != nullptr &&
           lister->metaObject()->indexOfSignal("newListOfFiles(QString,QStringList)") >= 0 &&
           QObject::disconnect(lister, SIGNAL(newListOfFiles(QString, QStringList)), &model,
                               SLOT(_q_directoryChanged(QString, QStringList)));
}

std::optional<QString> BasicFileChooser::Choose() {
    std::optional<QString> chosen = RunChooser();
    // Once the main loop runs again: after the objects that the chooser
    // left to be deleted later.
    QTimer::singleShot(0, qApp, GiveFreedMemoryBack);
    if (chosen) {
        previous_ = *chosen;
    }
    return chosen;
}

std::optional<QString> BasicFileChooser::RunChooser() const {
    // "*.*" matches every name on Windows; here it would hide names without
    // a dot, so "All" takes the pattern that means every file on Linux. The
    // patterns are the chooser's to filter by; the list shows only the
    // names, "All" and "MPEG-PS", as the Windows chooser does.
    static const QString kAll = QStringLiteral("All (*)");
    static const QString kMpegPs = QStringLiteral("MPEG-PS (*.mpg)");

    KeepChooserHistoryNowhere();
    KeepMallocThresholdsFixed();
    PlainIconProvider icons;  // outlives the chooser
    QFileDialog chooser;
    // Qt's own chooser on every desktop: the options below keep it from
    // holding up the repairs, which a desktop's chooser in this process
    // (GTK's, through Qt's platform theme) does for over a second in a
    // folder of 100,000 files.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setOption(QFileDialog::HideNameFilterDetails);
    chooser.setIconProvider(&icons);
    // Kestavo's own repairs change the folder five times a second; each
    // change would have the whole folder listed and sorted again.
    if (auto* model = chooser.findChild<QFileSystemModel*>()) {
        model->setOption(QFileSystemModel::DontWatchForChanges);
        SkipTheRelistingPass(*model, chooser);
    }
    // Every row is one line in the same font with the same icon: the
    // detail view need not measure each of a big folder's rows.
    if (auto* rows = chooser.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        rows->setUniformRowHeights(true);
    }
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setNameFilters({kAll, kMpegPs});
    if (!previous_.isEmpty()) {
        const QFileInfo previous(previous_);
        chooser.setDirectory(previous.absolutePath());
        chooser.selectFile(previous.fileName());
    }
    chooser.selectNameFilter(kMpegPs);
    chooser.setWindowModality(Qt::WindowModal);  // no owner: blocks no window

    if (chooser.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = chooser.selectedFiles();
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen.front();
}

}  // namespace kestavo::ui
