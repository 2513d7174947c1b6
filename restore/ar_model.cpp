#include "restore/ar_model.h"

#include <cassert>
#include <cmath>

namespace velt {

namespace {
// The fit runs over the detector's first 100 samples; larger windows are cut to this.
constexpr int kMaxLatticeSamples = 4096;
}  // namespace

void LatticeReflections(const float* y, int count, int order, float* reflections) {
  assert(order >= 0 && order <= kMaxArOrder && "lattice order out of range");
  if (count > kMaxLatticeSamples) count = kMaxLatticeSamples;
  float f[kMaxLatticeSamples];
  float b[kMaxLatticeSamples];
  for (int t = 0; t < count; ++t)
    f[t] = b[t] = y[t];
  for (int m = 0; m < order; ++m) {
    // Stage m pairs f(t) with b(t - 1) for t = m + 1 .. count - 1.
    double cross = 0, forward = 0, backward = 0;
    for (int t = m + 1; t < count; ++t) {
      cross += static_cast<double>(f[t]) * b[t - 1];
      forward += static_cast<double>(f[t]) * f[t];
      backward += static_cast<double>(b[t - 1]) * b[t - 1];
    }
    const double root = std::sqrt(forward * backward);
    const float k = root > 1e-6 ? static_cast<float>(-cross / root) : 0.0f;
    reflections[m] = k;
    // Backwards in t so that b(t - 1) is still the previous stage's value when f(t) needs it.
    for (int t = count - 1; t > m; --t) {
      const float fNew = f[t] + k * b[t - 1];
      const float bNew = k * f[t] + b[t - 1];
      f[t] = fNew;
      b[t] = bNew;
    }
    // b(m) of the new stage pairs f(m) with b(m - 1), which does not exist; it is not used again.
  }
}

void ReflectionsToAr(const float* reflections, int order, float* ar) {
  assert(order >= 0 && order <= kMaxArOrder && "model order out of range");
  // a: prediction-error coefficients, A(z) = 1 + sum a_i z^-i.
  float a[kMaxArOrder + 1] = {};
  float previous[kMaxArOrder + 1] = {};
  for (int m = 1; m <= order; ++m) {
    const float k = reflections[m - 1];
    for (int i = 1; i < m; ++i)
      previous[i] = a[i];
    for (int i = 1; i < m; ++i)
      a[i] = previous[i] + k * previous[m - i];
    a[m] = k;
  }
  for (int i = 1; i <= order; ++i)
    ar[i - 1] = -a[i];
}

bool ArToReflections(const float* ar, int order, float* reflections, float bound) {
  assert(order >= 0 && order <= kMaxArOrder && "model order out of range");
  float a[kMaxArOrder + 1];
  float lower[kMaxArOrder + 1];
  for (int i = 1; i <= order; ++i)
    a[i] = -ar[i - 1];
  for (int m = order; m >= 1; --m) {
    const float k = a[m];
    // Tested before dividing by 1 - k^2, so a coefficient of +-1 (or NaN) never reaches the division.
    if (!(k > -bound && k < bound)) return false;
    if (reflections) reflections[m - 1] = k;
    const float scale = 1.0f / (1.0f - k * k);
    for (int i = 1; i < m; ++i)
      lower[i] = (a[i] - k * a[m - i]) * scale;
    for (int i = 1; i < m; ++i)
      a[i] = lower[i];
  }
  return true;
}

}  // namespace velt
