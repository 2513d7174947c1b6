/*
 * Implements the adaptive 9-point smoother: Configure sets the roughness limit and both steps of r
 * and clears the state, and Filter, called once per sample with a window centred on it, smooths
 * first and then moves r by the roughness of the output.
 */
#include "restore/postfilter.h"

#include <algorithm>
#include <cmath>

namespace velt {

namespace {
constexpr float kRoughnessFactor = 0.95f;
constexpr float kVarianceFloor = 500.0f;
}  // namespace

void Postfilter::Configure(float factor, float stepDown, float stepUp) {
  factor_ = factor;
  stepDown_ = stepDown;
  stepUp_ = stepUp;
  Reset();
}

void Postfilter::Reset() {
  r_ = 0;
  roughness_ = 0;
  previous_ = 0;
}

float Postfilter::Filter(const float* w, bool underAlarm, float noiseVariance) {
  if (!Active()) return w[kReach];
  const float r = r_;
  // The weights r^|k| as a chain of first-order steps (Horner), pairing the samples k either side.
  const float pairs = w[3] + w[5] + r * (w[2] + w[6] + r * (w[1] + w[7] + r * (w[0] + w[8])));
  // Sum of all nine weights, 1 + 2(r + r^2 + r^3 + r^4); at r = 0.5 that is 1 + 2 * 0.9375 =
  // 2.875, so a constant window comes back unchanged.
  const float gain = 1.0f + 2.0f * r * (1.0f + r * (1.0f + r * (1.0f + r)));
  const float filtered = (w[kReach] + r * pairs) / gain;

  // The floor of 500 keeps the square root above zero even when the noise variance is 0 or
  // negative.
  const float variance = std::max(noiseVariance, 0.0f) + kVarianceFloor;
  roughness_ = kRoughnessFactor * roughness_ +
               (1.0f - kRoughnessFactor) * std::fabs(filtered - previous_) / std::sqrt(variance);
  previous_ = filtered;
  // Under an alarm the roughness is still tracked, but r is held.
  if (!underAlarm) {
    if (roughness_ > factor_) {
      r_ = std::max(0.0f, r_ + stepDown_);
    } else {
      r_ = std::min(1.0f, r_ + stepUp_);
    }
  }
  return filtered;
}

}  // namespace velt
