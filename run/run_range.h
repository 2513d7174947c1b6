// The range of a run: All (the whole file), Window (what a window shows) or Block (between the two
// block marks). Samples are frame indices; end is exclusive.
#pragma once

#include <cstdint>
#include <optional>

namespace velt {

class UserInterface;

enum class RangeMode { All, Window, Block };

struct RunRange {
  std::int64_t start = -1;  // -1, -1: the whole file
  std::int64_t end = -1;

  bool WholeFile() const { return start < 0 && end < 0; }
  static RunRange All() { return {}; }
};

struct WindowView {
  std::int64_t firstSample = 0;   // first sample shown
  std::int64_t widthPixels = 0;   // the window's width
  std::int64_t marginPixels = 0;  // what the window keeps for its frame
  std::int64_t samplesPerPixel = 1;
};

// All -> no range. Window -> from the first sample shown over (width - margin - 2) pixels, ending at
// length - 1 when that passes the end. Block -> from the smaller mark to the larger mark + 2. Then the
// start is limited to length - 1 and the end to length.
RunRange ComputeRange(RangeMode mode, std::int64_t length, const WindowView& window, std::int64_t markA,
                      std::int64_t markB);

struct Stretch {
  std::int64_t start = 0;
  std::int64_t end = 0;  // exclusive
};

// The preview stretch of a local processing time centred on the cursor: start = cursor −
// truncate(t·fs/2), at least 0; end = start + truncate(t·fs), at most length − 1. Reports "Invalid
// value for the local processing time." and gives nullopt when t is not greater than 0.
std::optional<Stretch> PreviewStretch(std::int64_t cursor, double seconds, int samplesPerSec,
                                      std::int64_t length, UserInterface& ui);

}  // namespace velt
