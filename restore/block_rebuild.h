// DeDurev's large-block rebuild, two ways.
//
// The period copy: which period of the neighbouring signal a marked block is rebuilt from (the
// engine then drives its model with that period's residuals).
//
// For each lag k = 1..maxLag the sum of squared differences between a 200-sample window beside the
// block and the same window moved k samples further away is taken; the lag chosen is the one with the
// smallest sum among those whose sum is smaller than the previous lag's (0 when there is none), and
// the block is then copied from a whole number of such periods away. Positions are samples; pure
// functions, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velt {

inline constexpr int kRebuildWindow = 200;
inline constexpr int kRebuildMaxLag = 500;

// sums[k] for k = 1..maxLag (sums[0] is left unset): window = base[at .. at + length), compared with
// base[at + direction * k ...] (direction -1: further left, +1: further right). The caller guarantees
// that every position touched lies inside base.
void LagSums(const float* base, std::ptrdiff_t at, int length, int direction, int maxLag, float* sums);

// The smallest sum among the lags k >= 2 whose sum is below the sum of k - 1; 0 when none is.
int ChooseLag(const float* sums, int maxLag);

// How far the block's source lies from the block: lag * (floor(span / lag) + 1), the smallest multiple
// of the lag beyond span, or span itself when the lag is 0. span is the block's length, plus the
// model order on the right side so that the residuals copied there are computed from samples that all
// lie after the block.
std::int64_t RebuildOffset(int lag, std::int64_t span);

// The autoregressive interpolation from both sides (least squares): an all-pole model is fitted
// (Burg's method over both neighbouring stretches together, the gap left out), and the missing
// samples are the ones that minimise the sum of squared prediction errors of every prediction that
// involves them, forwards over the gap and kInterpolationOrder samples beyond it. On music this keeps
// the partials running through the gap and meets both sides; what it cannot predict it leaves near
// the local mean rather than inventing it, so over a long gap it fades towards the middle instead of
// repeating a period that no longer fits.
inline constexpr int kInterpolationOrder = 200;
// Samples taken on each side of the gap for the model (fewer where the file ends).
inline constexpr int kInterpolationContext = 5000;

class GapInterpolator {
 public:
  // Working memory for gaps of up to maxGap samples, taken once.
  explicit GapInterpolator(int maxGap);

  // x[0 .. before + gap + after) with the gap at x[before .. before + gap); the gap's samples are
  // replaced by the estimates (what they held is not used). With no side of at least two samples,
  // or a model that cannot be solved, the gap is filled with the sides' mean and false returned.
  bool Interpolate(float* x, int before, int gap, int after);
  // The model order the last call used.
  int Order() const { return order_; }

 private:
  int maxGap_;
  int order_ = 0;
  std::vector<double> signal_, forward_, backward_, ar_, previous_, band_, rhs_;
};

}  // namespace velt
