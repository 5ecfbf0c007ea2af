#pragma once

class QLabel;

namespace kestavo::ui {

// Lowers a wrapped label's font size until its whole text fits the label's
// fixed box. The layout's boxes are sized for narrow Windows fonts; wider
// desktop fonts would otherwise cut the text's last line off.
void ShrinkToFit(QLabel& label);

}  // namespace kestavo::ui
