#include "restore/block_rebuild.h"

#include <algorithm>
#include <cmath>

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

GapInterpolator::GapInterpolator(int maxGap)
    : maxGap_(maxGap),
      signal_(static_cast<std::size_t>(maxGap + 2 * kInterpolationContext)),
      forward_(signal_.size()),
      backward_(signal_.size()),
      ar_(kInterpolationOrder + 1),
      previous_(kInterpolationOrder + 1),
      band_(static_cast<std::size_t>(maxGap) * (kInterpolationOrder + 1)),
      rhs_(static_cast<std::size_t>(maxGap)) {}

bool GapInterpolator::Interpolate(float* x, int before, int gap, int after) {
  order_ = 0;
  if (gap <= 0) return true;
  if (gap > maxGap_) return false;
  // Only the nearest kInterpolationContext samples of each side count.
  float* base = x + (before - std::min(before, kInterpolationContext));
  before = std::min(before, kInterpolationContext);
  after = std::min(after, kInterpolationContext);
  const int total = before + gap + after;
  double mean = 0;
  for (int t = 0; t < total; ++t) {
    if (t < before || t >= before + gap) mean += base[t];
  }
  mean = before + after > 0 ? mean / (before + after) : 0.0;
  double* s = signal_.data();
  for (int t = 0; t < total; ++t)
    s[t] = t >= before && t < before + gap ? 0.0 : base[t] - mean;

  const int gapAt = before;
  auto fillMean = [&] {
    for (int t = gapAt; t < gapAt + gap; ++t)
      base[t] = static_cast<float>(mean);
    return false;
  };
  // The predictions run forwards from the longer side: a model that fits a stretch forwards fits it
  // backwards too, and a gap near the start of a file then still has its full set of equations.
  const bool reversed = before < after;
  if (reversed) {
    std::reverse(s, s + total);
    std::swap(before, after);
  }
  // The order: as high as both sides together carry (a side shorter than the order adds nothing).
  const int p = std::min(kInterpolationOrder, (before + after) / 3);
  if (p < 1) return fillMean();

  // Burg's method over the two sides at once: each stage's reflection coefficient minimises the
  // forward and backward errors of both stretches together.
  double* a = ar_.data();
  std::fill(ar_.begin(), ar_.end(), 0.0);
  a[0] = 1.0;
  double* f = forward_.data();
  double* b = backward_.data();
  std::copy(s, s + total, f);
  std::copy(s, s + total, b);
  const int sides[2][2] = {{0, before}, {before + gap, total}};
  int order = 0;
  for (int m = 0; m < p; ++m) {
    double cross = 0, power = 0;
    for (const auto& side : sides) {
      for (int t = side[0] + m + 1; t < side[1]; ++t) {
        cross += f[t] * b[t - 1];
        power += f[t] * f[t] + b[t - 1] * b[t - 1];
      }
    }
    if (!(power > 0)) break;
    const double k = -2 * cross / power;
    std::copy(a, a + m + 2, previous_.begin());  // a[m + 1] is still 0
    for (int i = 1; i <= m + 1; ++i)
      a[i] = previous_[static_cast<std::size_t>(i)] + k * previous_[static_cast<std::size_t>(m + 1 - i)];
    for (const auto& side : sides) {
      // Backwards in t so that b(t - 1) is still the previous stage's when f(t) needs it.
      for (int t = side[1] - 1; t >= side[0] + m + 1; --t) {
        const double ft = f[t];
        f[t] = ft + k * b[t - 1];
        b[t] = b[t - 1] + k * ft;
      }
    }
    order = m + 1;
  }
  if (order == 0) return fillMean();
  order_ = order;

  // The prediction errors e(t) = sum a_i s(t - i) for t in [max(order, before), min(total, before +
  // gap + order)) split into the unknowns' part and the known part r(t); the normal equations of
  // sum e(t)^2 over the unknowns form a symmetric band matrix of half-width `order`.
  const int w = order + 1;
  double* band = band_.data();  // band[m * w + (m - n)] holds entry (m, n), n <= m
  std::fill(band, band + static_cast<std::size_t>(gap) * w, 0.0);
  std::fill(rhs_.begin(), rhs_.begin() + gap, 0.0);
  const int from = std::max(order, before);
  const int to = std::min(total, before + gap + order);
  for (int t = from; t < to; ++t) {
    double r = 0;
    for (int i = 0; i <= order; ++i)
      r += a[i] * s[t - i];  // the gap holds zeros
    const int first = std::max(0, t - before - order);
    const int last = std::min(gap - 1, t - before);
    for (int m = first; m <= last; ++m) {
      const double am = a[t - before - m];
      rhs_[static_cast<std::size_t>(m)] -= am * r;
      double* row = band + static_cast<std::size_t>(m) * w;
      for (int n = first; n <= m; ++n)
        row[m - n] += am * a[t - before - n];
    }
  }
  // A touch of loading keeps the factorisation sound when the sides are digital silence.
  double loading = 0;
  for (int i = 0; i <= order; ++i)
    loading += a[i] * a[i];
  loading *= 1e-9;
  for (int m = 0; m < gap; ++m)
    band[static_cast<std::size_t>(m) * w] += loading;

  // Band Cholesky, L in place of the lower band.
  for (int m = 0; m < gap; ++m) {
    double* row = band + static_cast<std::size_t>(m) * w;
    const int first = std::max(0, m - order);
    for (int n = first; n <= m; ++n) {
      const double* other = band + static_cast<std::size_t>(n) * w;
      double sum = row[m - n];
      for (int l = std::max(first, n - order); l < n; ++l)
        sum -= row[m - l] * other[n - l];
      if (n == m) {
        if (!(sum > 0)) return fillMean();
        row[0] = std::sqrt(sum);
      } else {
        row[m - n] = sum / other[0];
      }
    }
  }
  double* y = rhs_.data();
  for (int m = 0; m < gap; ++m) {
    const double* row = band + static_cast<std::size_t>(m) * w;
    double sum = y[m];
    for (int l = std::max(0, m - order); l < m; ++l)
      sum -= row[m - l] * y[l];
    y[m] = sum / row[0];
  }
  for (int m = gap - 1; m >= 0; --m) {
    double sum = y[m];
    for (int l = m + 1; l <= std::min(gap - 1, m + order); ++l)
      sum -= band[static_cast<std::size_t>(l) * w + (l - m)] * y[l];
    y[m] = sum / band[static_cast<std::size_t>(m) * w];
  }
  for (int m = 0; m < gap; ++m) {
    if (!std::isfinite(y[m])) return fillMean();
  }
  for (int m = 0; m < gap; ++m)
    base[gapAt + (reversed ? gap - 1 - m : m)] = static_cast<float>(y[m] + mean);
  return true;
}

}  // namespace velt
