#include "ui/qt/MessageBox.h"

#include <QMessageBox>
#include <QString>

namespace kestavo::ui {

void ShowMessageBox(const QString& text) {
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Kestavo"));
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);  // a file name is never taken as markup
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    // Window-modal with no parent blocks no other window: exec() still
    // waits in a loop of its own while the main window keeps working.
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

}  // namespace kestavo::ui
