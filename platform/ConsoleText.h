#pragma once

namespace kestavo::platform {

// While it lives, a console that the program writes to shows the program's
// text in the encoding it is written in, the file-name encoding. Windows
// sets the console's output code page to the process's ANSI code page
// (UTF-8 under the programs' manifest) and sets the console's own back at
// the end: the console is shared with the shell that started the program.
// Nothing changes where the output is not a console, nor on Linux, whose
// terminals take the bytes as they are.
class ConsoleText {
  public:
    ConsoleText();
    ~ConsoleText();  // NOLINT(performance-trivially-destructible): Windows sets the code page back
    ConsoleText(const ConsoleText&) = delete;
    ConsoleText& operator=(const ConsoleText&) = delete;

  private:
    // 0: nothing to set back. Windows only.
    [[maybe_unused]] unsigned int previousCodePage_ = 0;
};

}  // namespace kestavo::platform
