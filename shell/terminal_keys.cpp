#include "shell/terminal_keys.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string_view>

namespace velt::shell {

namespace {

bool Ready(int waitMs) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  return ::poll(&fd, 1, waitMs) > 0 && (fd.revents & POLLIN);
}

// What an escape sequence (the bytes after Esc) stands for: a key code of TerminalKeys, or kNone.
int SequenceKey(const unsigned char* bytes, int count) {
  const std::string_view sequence(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
  // xterm and the Linux console send CSI or SS3 forms.
  static constexpr struct {
    std::string_view sequence;
    int key;
  } kKeys[] = {
      {"[D", TerminalKeys::kLeft},  {"OD", TerminalKeys::kLeft},  {"[C", TerminalKeys::kRight},
      {"OC", TerminalKeys::kRight}, {"[H", TerminalKeys::kHome},  {"OH", TerminalKeys::kHome},
      {"[1~", TerminalKeys::kHome}, {"[7~", TerminalKeys::kHome}, {"[F", TerminalKeys::kEnd},
      {"OF", TerminalKeys::kEnd},   {"[4~", TerminalKeys::kEnd},  {"[8~", TerminalKeys::kEnd},
  };
  for (const auto& entry : kKeys)
    if (sequence == entry.sequence) return entry.key;
  return TerminalKeys::kNone;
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
    // The rest of an escape sequence arrives at once; a lone Esc does not. Read up to its final byte
    // only, so that a key held down (one sequence after another) gives each of them.
    unsigned char rest[8];
    int count = 0;
    auto more = [&] { return Ready(5) && ::read(STDIN_FILENO, rest + count, 1) == 1 && ++count > 0; };
    if (!more()) return kNone;
    if (rest[0] == 'O') {
      more();
    } else if (rest[0] == '[') {
      while (count < static_cast<int>(sizeof rest) && more() &&
             (rest[count - 1] < 0x40 || rest[count - 1] > 0x7e)) {
      }
    }
    return SequenceKey(rest, count);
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
