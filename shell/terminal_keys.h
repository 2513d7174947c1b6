// Single keys from the terminal while a play or a recording runs: stdin is switched to unbuffered,
// unechoed input for the object's life and put back afterwards. Ctrl-C still raises SIGINT. Escape
// sequences (arrow and function keys) are swallowed whole so that they do not read as Esc.
#pragma once

#include <termios.h>

namespace velt::shell {

class TerminalKeys {
 public:
  static constexpr int kNone = -1;
  static constexpr int kEscape = 27;

  TerminalKeys();
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  // Whether stdin is a terminal: without one there are no keys.
  bool Active() const { return active_; }
  // The next key typed, or kNone; never waits.
  int Next();

 private:
  bool active_ = false;
  termios saved_{};
};

// Whether stderr is a terminal, where the cursor and meters are drawn.
bool StderrIsTerminal();
// Columns of the terminal on stderr (80 when unknown).
int TerminalColumns();

}  // namespace velt::shell
