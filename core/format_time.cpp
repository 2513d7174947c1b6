#include "core/format_time.h"

#include <fmt/printf.h>

namespace velt {

std::string FormatTime(std::int64_t samples, std::int64_t samplesPerSec) {
  if (samplesPerSec <= 0 || samples < 0) samples = 0;
  if (samplesPerSec <= 0) samplesPerSec = 1;
  // Integer arithmetic keeps the whole milliseconds exact where a real quotient would give 0.099.
  const std::int64_t seconds = samples / samplesPerSec;
  const auto ms = static_cast<int>((samples % samplesPerSec) * 1000 / samplesPerSec);
  const auto h = static_cast<int>(seconds / 3600);
  const auto m = static_cast<int>((seconds % 3600) / 60);
  const auto s = static_cast<int>(seconds % 60);
  if (h >= 1) return fmt::sprintf("%01d:%02d:%02d.%03d", h, m, s, ms);
  if (m < 1) return fmt::sprintf("%d.%03d", s, ms);
  return fmt::sprintf("%02d:%02d.%03d", m, s, ms);
}

}  // namespace velt
