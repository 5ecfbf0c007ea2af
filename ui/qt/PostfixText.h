#pragma once

#include <string>

class QString;

namespace kestavo::ui {

// The postfix as the engine takes it: the field's text in the file-name
// encoding (UTF-8), cut to the engine's PostfixText but ending on a whole
// character, so that no follow-on name carries a broken character.
std::string PostfixBytes(const QString& fieldText);

}  // namespace kestavo::ui
