// Single keys from the terminal while a play or a recording runs: stdin is switched to unbuffered,
// unechoed input for the object's life and put back afterwards. Ctrl-C still raises SIGINT. Escape
// sequences are read whole, so that they never read as Esc: the arrow keys Left and Right, Home and
// End come back as codes of their own, every other sequence (function keys) is swallowed.
#pragma once

#include <termios.h>

namespace velt::shell {

class TerminalKeys {
 public:
  static constexpr int kNone = -1;
  static constexpr int kEscape = 27;
  static constexpr int kLeft = 0x101;
  static constexpr int kRight = 0x102;
  static constexpr int kHome = 0x103;
  static constexpr int kEnd = 0x104;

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
