#include "shell/terminal_keys.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace velt::shell {

namespace {

bool Ready(int waitMs) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  return ::poll(&fd, 1, waitMs) > 0 && (fd.revents & POLLIN);
}

}  // namespace

TerminalKeys::TerminalKeys() {
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

TerminalKeys::~TerminalKeys() {
  if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

int TerminalKeys::Next() {
  if (!active_ || !Ready(0)) return kNone;
  unsigned char c = 0;
  if (::read(STDIN_FILENO, &c, 1) != 1) return kNone;
  if (c == kEscape && Ready(5)) {
    // The rest of an escape sequence arrives at once; a lone Esc does not.
    unsigned char rest[16];
    while (Ready(5) && ::read(STDIN_FILENO, rest, sizeof rest) > 0) {
    }
    return kNone;
  }
  return c;
}

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) != 0;
}

int TerminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace velt::shell
