// The lag search of DeDurev's large-block rebuild: which period of the neighbouring signal a marked
// block is rebuilt from.
//
// For each lag k = 1..maxLag the sum of squared differences between a 200-sample window beside the
// block and the same window moved k samples further away is taken; the lag chosen is the one with the
// smallest sum among those whose sum is smaller than the previous lag's (0 when there is none), and
// the block is then copied from a whole number of such periods away. Positions are samples; pure
// functions, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace velt
