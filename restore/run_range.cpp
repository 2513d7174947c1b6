/*
 * Turns a range mode into sample bounds for a run: the whole file, the part the window shows, or
 * the span between two marks, each clamped to the file.
 */
#include "restore/run_range.h"

#include <algorithm>

namespace velt {

RunRange ComputeRange(RangeMode mode, std::int64_t length, const WindowView& window, std::int64_t markA,
                      std::int64_t markB) {
  RunRange range;
  switch (mode) {
    case RangeMode::All:
      return RunRange::All();
    case RangeMode::Window:
      range.start = window.firstSample;
      // The visible width less the margin and two pixels, in samples. With 1000 pixels, a margin
      // of 40 and 10 samples per pixel the range is 9580 samples after firstSample.
      range.end = range.start + (window.widthPixels - window.marginPixels - 2) * window.samplesPerPixel;
      if (range.end > length) range.end = length - 1;
      break;
    case RangeMode::Block:
      range.start = std::min(markA, markB);
      // The end lies two past the later mark, so the later mark's own sample falls inside an end
      // that excludes itself.
      range.end = std::max(markA, markB) + 2;
      break;
  }
  range.start = std::clamp<std::int64_t>(range.start, 0, std::max<std::int64_t>(length - 1, 0));
  range.end = std::clamp<std::int64_t>(range.end, 0, length);
  return range;
}

}  // namespace velt
