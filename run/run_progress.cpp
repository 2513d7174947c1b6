#include "run/run_progress.h"

#include <algorithm>

namespace velt {

Flow RunProgress::Report(double fraction) {
  const double clamped = std::clamp(fraction, 0.0, 1.0);
  percent_ = static_cast<int>(clamped * 100.0);
  if (fraction == 1.0 && wholeFile_) percent_ = 101;
  // The front end gets the fraction itself, so a bar finer than whole percents moves smoothly.
  if (!aborted_ && frontEnd_.Report(clamped) == Flow::Stop) aborted_ = true;
  return aborted_ ? Flow::Stop : Flow::Continue;
}

}  // namespace velt
