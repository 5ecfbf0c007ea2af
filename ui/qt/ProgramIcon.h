#pragma once

#include <QIcon>

namespace kestavo::ui {

// Kestavo's own icon, 32 and 48 pixels, built into the program.
QIcon ProgramIcon();

}  // namespace kestavo::ui
