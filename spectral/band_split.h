// BandSplit: the one-pole low/high split that NoisePrint capture and the noise-reduction engine apply
// to every sample before any spectral work. The spectral processing works on the high part; the low
// part bypasses it, and low + high gives the sample back.
//
// One object per channel, run sample by sample in file order. No allocation; not thread-safe.
#pragma once

namespace velt {

// The coefficient for a sampling frequency: 0.97 at 11025 Hz, 0.98 at 22050 Hz, 0.99 at 44100 Hz,
// 0.99^(44100 / rate) above 48 kHz (the 44.1 kHz corner frequency) and 0.98 at any other rate.
float BandSplitAlpha(long samplesPerSec);

class BandSplit {
 public:
  struct Bands {
    float high;
    float low;
  };

  void Reset(float alpha, float low0) {
    alpha_ = alpha;
    low_ = low0;
  }
  // L <- x + (L - x) alpha; low = L, high = x - L.
  Bands Split(float x) {
    low_ = x + (low_ - x) * alpha_;
    return {x - low_, low_};
  }
  float Low() const { return low_; }
  float Alpha() const { return alpha_; }

 private:
  float alpha_ = 0.98f;
  float low_ = 0;
};

}  // namespace velt
