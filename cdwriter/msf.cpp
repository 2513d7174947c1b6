/*
 * Converts Msf values to and from text. It has two formatters, one with two-digit fields and one
 * without padding, and a strict parser. The parser accepts exactly three colon-separated groups of
 * decimal digits and nothing around them.
 */
#include "cdwriter/msf.h"

#include <fmt/format.h>

namespace velt::cd {

std::string FormatMsf(const Msf& msf) {
  return fmt::format("{:02}:{:02}:{:02}", msf.minutes, msf.seconds, msf.frames);
}

std::string FormatMsfShort(const Msf& msf) {
  return fmt::format("{}:{}:{}", msf.minutes, msf.seconds, msf.frames);
}

std::optional<Msf> ParseMsf(std::string_view text) {
  int parts[3] = {};
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // At most three digits per group keeps each part at most 999, so the int cannot overflow;
      // "1234:0:0" is refused rather than read.
      if (++digits > 3) return std::nullopt;
      parts[i] = parts[i] * 10 + (text[at] - '0');
      ++at;
    }
    if (digits == 0) return std::nullopt;
    if (i < 2) {
      if (at >= text.size() || text[at] != ':') return std::nullopt;
      ++at;
    }
  }
  // Trailing text after the third group, as in "0:0:0x", makes the parse fail rather than being
  // ignored.
  if (at != text.size()) return std::nullopt;
  return Msf{parts[0], parts[1], parts[2]};
}

}  // namespace velt::cd
