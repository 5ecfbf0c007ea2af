#pragma once

namespace kestavo::ui {

// The control ids of the window, one block in the order of the controls'
// roles. Each control carries its id in the property kControlIdProperty, so
// that tests and tools can find it without knowing the widget tree.
inline constexpr int kBasicFileButtonId = 1000;
inline constexpr int kPostfixFieldId = 1001;
inline constexpr int kCurrentFileFieldId = 1002;
inline constexpr int kStartStopButtonId = 1003;
inline constexpr int kStatusListId = 1004;

inline constexpr const char* kControlIdProperty = "controlId";

}  // namespace kestavo::ui
