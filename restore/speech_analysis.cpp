/*
 * Implements the pitch-pulse finder. Step, called once per sample in order, removes a running mean
 * and whitens the signal with a four-tap normalised LMS predictor. It records the residual's sign
 * in a 1024-entry ring wherever the residual stands out, and every 512 samples it calls Examine.
 * Examine pairs the pulses in the ring and sets the caller's speech bit on the pulses of any
 * distance that recurs.
 */
#include "restore/speech_analysis.h"

#include <algorithm>
#include <iterator>

namespace velt {

namespace {
constexpr float kMeanFactor = 0.95f;
constexpr float kResidualFactor = 0.95f;
constexpr float kAdaptFromPower = 1000.0f;
}  // namespace

void SpeechAnalysis::Reset() {
  mean_ = 0;
  power_ = 0;
  residualPower_ = 0;
  std::fill(std::begin(weights_), std::end(weights_), 0.0f);
  std::fill(std::begin(previous_), std::end(previous_), 0.0f);
  std::fill(std::begin(pulse_), std::end(pulse_), std::int8_t{0});
  std::fill(std::begin(counters_), std::end(counters_), std::int16_t{0});
  std::fill(std::begin(pairCount_), std::end(pairCount_), std::int8_t{0});
}

void SpeechAnalysis::Step(float y, std::int64_t t, float lambda, std::uint8_t* marks, std::int64_t mask,
                          std::uint8_t bit) {
  mean_ = kMeanFactor * mean_ + (1.0f - kMeanFactor) * y;
  const float z0 = y - mean_;
  float residual = z0;
  for (int i = 0; i < 4; ++i)
    residual -= weights_[i] * previous_[i];
  // power_ is a sum with forgetting lambda, not an average. The weights adapt only once it passes
  // 1000, so near-silence does not move them.
  power_ = lambda * power_ + z0 * z0;
  residualPower_ = kResidualFactor * residualPower_ + (1.0f - kResidualFactor) * residual * residual;
  if (power_ > kAdaptFromPower) {
    const float step = residual / power_;
    for (int i = 0; i < 4; ++i)
      weights_[i] += step * previous_[i];
  }
  std::int8_t sign = 0;
  // A pulse is a residual whose square exceeds 3.5 times the smoothed residual power; only its
  // sign is kept.
  if (residual * residual > kPulseFactor * residualPower_) sign = residual > 0 ? 1 : -1;
  // kPulseRing is a power of two, so t & 1023 is t's slot. Each step overwrites its slot, so the
  // ring holds the last 1024 samples.
  pulse_[t & (kPulseRing - 1)] = sign;
  for (int i = 3; i > 0; --i)
    previous_[i] = previous_[i - 1];
  previous_[0] = z0;

  // This fires at t = 511, 1023, 1535 and so on, so each 1024-sample window overlaps the previous
  // one by 512 samples.
  if ((t + 1) % kInterval == 0) Examine(t, marks, mask, bit);
}

void SpeechAnalysis::Examine(std::int64_t t, std::uint8_t* marks, std::int64_t mask, std::uint8_t bit) {
  // Offsets run from 0 (the oldest) to 1023, so found_ lists the pulses in rising order. That
  // order lets the inner loop stop at the first distance past 300.
  const std::int64_t windowStart = t - (kPulseRing - 1);
  int count = 0;
  for (int offset = 0; offset < kPulseRing; ++offset) {
    if (pulse_[(windowStart + offset) & (kPulseRing - 1)] != 0)
      found_[count++] = static_cast<std::int16_t>(offset);
  }
  std::fill(std::begin(counters_), std::end(counters_), std::int16_t{0});
  std::fill(std::begin(pairCount_), std::end(pairCount_), std::int8_t{0});
  for (int i = 0; i < count; ++i) {
    const int a = found_[i];
    const int signA = pulse_[(windowStart + a) & (kPulseRing - 1)];
    for (int j = i + 1; j < count; ++j) {
      const int d = found_[j] - a;
      if (d > kLongest) break;
      if (d < kShortest) continue;
      const int signB = pulse_[(windowStart + found_[j]) & (kPulseRing - 1)];
      // Same-sign pairs vote for their distance and opposite-sign pairs against it. Only the first
      // 40 same-sign pairs per distance are kept for marking, but the counter keeps counting.
      if (signA == signB) {
        ++counters_[d];
        if (pairCount_[d] < kPairsKept) pairs_[d][pairCount_[d]++] = static_cast<std::int16_t>(a);
      } else {
        --counters_[d];
      }
    }
  }
  for (int d = kShortest; d <= kLongest; ++d) {
    // A distance needs at least 5 net votes. For example, six same-sign pairs at distance 120 and
    // one opposite pair give 5, and both pulses of every kept pair at 120 are marked.
    if (counters_[d] < kVotes) continue;
    for (int k = 0; k < pairCount_[d]; ++k) {
      const std::int64_t first = windowStart + pairs_[d][k];
      // The mask folds the position into the caller's ring, which must still hold windowStart,
      // 1023 samples back.
      marks[first & mask] |= bit;
      marks[(first + d) & mask] |= bit;
    }
  }
}

}  // namespace velt
