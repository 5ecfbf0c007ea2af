#pragma once

class QString;

namespace kestavo::ui {

// A message box with the caption "Kestavo", the text, one OK button and no
// icon; returns once the user has closed it. It has no owner, so the main
// window stays usable and its timer keeps running meanwhile.
void ShowMessageBox(const QString& text);

}  // namespace kestavo::ui
