/*
 * Turns a range mode into frame indices and places a preview stretch around the cursor.
 */
#include "run/run_range.h"

#include <algorithm>

#include "core/user_interface.h"
#include "run/run_texts.h"

namespace velt {

RunRange ComputeRange(RangeMode mode, std::int64_t length, const WindowView& window, std::int64_t markA,
                      std::int64_t markB) {
  RunRange range;
  switch (mode) {
    case RangeMode::All:
      // All returns before the clamping below, so it stays at -1, -1.
      return RunRange::All();
    case RangeMode::Window:
      range.start = window.firstSample;
      // E.g. first sample 1000, width 800, margin 40, 10 samples per pixel: end 1000 + 758 · 10 =
      // 8580.
      range.end = range.start + (window.widthPixels - window.marginPixels - 2) * window.samplesPerPixel;
      if (range.end > length) range.end = length - 1;
      break;
    case RangeMode::Block:
      range.start = std::min(markA, markB);
      // Marks 300 and 100 give 100 to 302.
      range.end = std::max(markA, markB) + 2;
      break;
  }
  range.start = std::clamp<std::int64_t>(range.start, 0, std::max<std::int64_t>(length - 1, 0));
  range.end = std::clamp<std::int64_t>(range.end, 0, length);
  return range;
}

std::optional<Stretch> PreviewStretch(std::int64_t cursor, double seconds, int samplesPerSec,
                                      std::int64_t length, UserInterface& ui) {
  // The negated test also refuses NaN.
  if (!(seconds > 0.0)) {
    ui.Error(text::kInvalidLocalTime);
    return std::nullopt;
  }
  // Capped so the int64 conversions below stay in range.
  const double frames = std::min(seconds * samplesPerSec, 9e15);
  Stretch stretch;
  stretch.start = std::max<std::int64_t>(0, cursor - static_cast<std::int64_t>(frames / 2.0));
  // E.g. cursor 48000, 2 s at 44100: start 3900, end 92100, then at most length − 1.
  stretch.end = std::min<std::int64_t>(stretch.start + static_cast<std::int64_t>(frames), length - 1);
  stretch.end = std::max(stretch.end, stretch.start);
  return stretch;
}

}  // namespace velt
