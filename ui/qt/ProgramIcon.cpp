#include "ui/qt/ProgramIcon.h"

#include <QtGlobal>

// The icon's resource lives in a static library; nothing would refer to its
// initializer, so the linker would drop the icon without this call. Outside
// every namespace, as the initializer's declaration must be.
static void InitIconResource() {
    Q_INIT_RESOURCE(kestavo);
}

namespace kestavo::ui {

QIcon ProgramIcon() {
    static const bool resourceReady = (InitIconResource(), true);
    (void)resourceReady;
    QIcon icon;
    icon.addFile(QStringLiteral(":/kestavo/kestavo-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/kestavo/kestavo-48.png"), QSize(48, 48));
    return icon;
}

}  // namespace kestavo::ui
