#include "ui/qt/BasicFileChooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace kestavo::ui {

std::optional<QString> BasicFileChooser::Choose() {
    // "*.*" matches every name on Windows; here it would hide names without
    // a dot, so "All" takes the pattern that means every file on Linux.
    static const QString kAll = QStringLiteral("All (*)");
    static const QString kMpegPs = QStringLiteral("MPEG-PS (*.mpg)");

    QFileDialog chooser;
    chooser.setOption(QFileDialog::DontUseNativeDialog, kind_ == ChooserKind::QtOwn);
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
    previous_ = chosen.front();
    return previous_;
}

}  // namespace kestavo::ui
