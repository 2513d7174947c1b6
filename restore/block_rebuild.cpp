#include "restore/block_rebuild.h"

namespace velt {

void LagSums(const float* base, std::ptrdiff_t at, int length, int direction, int maxLag, float* sums) {
  const float* window = base + at;
  for (int k = 1; k <= maxLag; ++k) {
    const float* moved = window + static_cast<std::ptrdiff_t>(direction) * k;
    float sum = 0;
    for (int i = 0; i < length; ++i) {
      const float d = window[i] - moved[i];
      sum += d * d;
    }
    sums[k] = sum;
  }
}

int ChooseLag(const float* sums, int maxLag) {
  int best = 0;
  for (int k = 2; k <= maxLag; ++k) {
    if (sums[k] < sums[k - 1] && (best == 0 || sums[k] < sums[best])) best = k;
  }
  return best;
}

std::int64_t RebuildOffset(int lag, std::int64_t span) {
  if (lag <= 0) return span;
  return static_cast<std::int64_t>(lag) * (span / lag + 1);
}

}  // namespace velt
