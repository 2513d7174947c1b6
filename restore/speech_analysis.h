// The speech analysis of the click detector: finds the glottal pulses of voiced speech so that the
// detector does not take them for clicks.
//
// It runs on the pre-emphasised input at the reader's position, 2047 samples ahead of the detector. A
// normalised LMS predictor of order four whitens the mean-removed signal; samples whose residual power
// stands out are pulses. Every 512 samples the pulses of the last 1024 are paired: a distance of 50 to
// 300 samples that keeps recurring with the same sign is a pitch period, and the pulses of its pairs
// are marked as speech. Marks are set in a caller's ring of flag bytes indexed by sample & mask, which
// must reach 1024 samples behind the current one. No allocation; about 25 KB of state; not
// thread-safe.
#pragma once

#include <cstdint>

namespace velt {

class SpeechAnalysis {
 public:
  static constexpr int kPulseRing = 1024;  // samples whose pulses are kept
  static constexpr int kInterval = 512;    // samples between two pair examinations
  static constexpr int kShortest = 50;     // pitch periods examined, in samples
  static constexpr int kLongest = 300;
  static constexpr int kPairsKept = 40;  // same-sign pairs remembered per distance
  static constexpr int kVotes = 5;       // a distance whose counter reaches this is a pitch period
  static constexpr float kPulseFactor = 3.5f;

  SpeechAnalysis() { Reset(); }
  void Reset();

  // One pre-emphasised sample y at position t (positions must follow one another); lambda is the
  // forgetting factor of the signal power. Speech pulses found get `bit` set in marks[pos & mask].
  void Step(float y, std::int64_t t, float lambda, std::uint8_t* marks, std::int64_t mask, std::uint8_t bit);

  // Pulses (sign +1/-1, 0 none) of the last 1024 samples, for tests.
  int PulseAt(std::int64_t t) const { return pulse_[t & (kPulseRing - 1)]; }

 private:
  void Examine(std::int64_t t, std::uint8_t* marks, std::int64_t mask, std::uint8_t bit);

  float mean_;
  float weights_[4];
  float previous_[4];  // the four previous mean-removed values, most recent first
  float power_;
  float residualPower_;
  std::int8_t pulse_[kPulseRing];
  std::int16_t counters_[kLongest + 1];
  std::int8_t pairCount_[kLongest + 1];
  std::int16_t pairs_[kLongest + 1][kPairsKept];  // earlier pulse of each pair, as offset in the window
  std::int16_t found_[kPulseRing];                // scratch: window offsets of the pulses
};

}  // namespace velt
