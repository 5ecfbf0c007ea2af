#include "ui/qt/ProgramIcon.h"

namespace kestavo::ui {

QIcon ProgramIcon() {
    QIcon icon;
    icon.addFile(QStringLiteral(":/kestavo/kestavo-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/kestavo/kestavo-48.png"), QSize(48, 48));
    return icon;
}

}  // namespace kestavo::ui
