// The graphic equalizer's filter bank: octave bands made of order-8 section cascades (a lowpass for
// the lowest band, bandpasses with edges at f/1.3 and 1.3·f, a highpass for the highest band), each
// scaled by its gain, summed in a float32 accumulator and divided by K = 1.0534.
//
// The layout follows the sampling frequency fs: 8 bands up to 11025 Hz, 9 up to 22050 Hz, 10 above,
// designed at c times their nominal frequencies (c = fs/11025, fs/22050, fs/44100 or 1). Slider values
// v run −15..15 and mean a gain of −v dB (g = 0.891250938^v; √g per pass with linear phase).
// Samples are 16-bit (8-bit files widened by the soundfile layer, see section_cascade.h). A bank is
// one channel's; it allocates nothing after construction. Not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "toolbox/section_cascade.h"

namespace velt {

inline constexpr int kMaxBands = 10;
inline constexpr int kSliderLimit = 15;
inline constexpr std::array<double, kMaxBands> kNominalBandFrequencies = {31.5, 63,   125,  250,  500,
                                                                          1000, 2000, 4000, 8000, 16000};
// The divisor that brings the sum of the bands back to the input's level (bits 0x3F86D5D0).
inline constexpr float kEqualizerDivisor = 1.0534f;
// 2π·1.3, 2π/1.3 and 2π·0.7273 as the bank stores them.
inline constexpr double kUpperEdge = 8.16814059972784;
inline constexpr double kLowerEdge = 4.83321964434266;
inline constexpr double kHighestEdge = 4.569589472781522;

using SliderValues = std::array<std::int16_t, kMaxBands>;

// 8, 9 or 10.
int BandCount(int samplesPerSec);
// The factor c by which the bands are moved with the sampling frequency.
double FrequencyScale(int samplesPerSec);
// The label under a slider: truncate(c × nominal), except "31.5" for the first band at exactly
// 11025, 22050 and 44100 Hz.
std::string BandLabel(int samplesPerSec, int band);
// The linear gain of a slider value: v multiplications by 0.891250938 (divisions for v < 0); its
// square root with linear phase, since the signal then passes twice.
float SliderGain(int value, bool linearPhase);

// How a band's output meets the accumulator.
enum class BandMode {
  Store = 0,   // the lowest band starts the sum
  Add = 1,     // the bandpasses add to it
  Finish = 2,  // the highest band adds, the sum is divided by K, limited and written
};

// One band: a lowpass half, a highpass half, or both in series (bandpass); 4 sections each.
class EqualizerBand {
 public:
  static EqualizerBand LowPass(float omega);
  static EqualizerBand BandPass(float omegaLower, float omegaHigher);
  static EqualizerBand HighPass(float omega);

  void Reset();
  // Runs over the samples of one channel (stride, offset) of frames [0, frames): the input times the
  // gain through the sections, then stored in, added to or finished from the accumulator at the
  // sample's position. Finish writes out and returns true when a sample was limited.
  bool Process(float gain, const std::int16_t* in, std::int64_t frames, int stride, int offset,
               float* accumulator, BandMode mode, float divisor, std::int16_t* out, Direction direction);

  bool HasLowPass() const { return hasLow_; }
  bool HasHighPass() const { return hasHigh_; }
  const CascadeDesign& LowPassHalf() const { return low_; }
  const CascadeDesign& HighPassHalf() const { return high_; }

 private:
  bool hasLow_ = false;
  bool hasHigh_ = false;
  CascadeDesign low_;
  CascadeDesign high_;
  CascadeHistory lowHistory_;
  CascadeHistory highHistory_;
};

class CEqualizerBank {
 public:
  CEqualizerBank(int samplesPerSec, ChannelSelector channel);

  bool Valid() const { return valid_; }
  int Bands() const { return static_cast<int>(bands_.size()); }
  const EqualizerBand& Band(int band) const { return bands_[static_cast<std::size_t>(band)]; }
  float Divisor() const { return divisor_; }
  // Takes the linear gains of the bands (lowest first) for the next runs.
  void SetGains(std::span<const float> gains);
  void Reset();

  // Equalizes this bank's channel of frames [0, frames) of in into out (which may be in). Every band
  // runs side by side in one pass over the samples, each lane computing exactly what its band alone
  // computes. Returns true when a sample was limited.
  bool Process(const std::int16_t* in, std::int16_t* out, std::int64_t frames, Direction direction);
  // The left and right banks of a stereo file in one pass.
  static bool ProcessPair(CEqualizerBank& left, CEqualizerBank& right, const std::int16_t* in,
                          std::int16_t* out, std::int64_t frames, Direction direction);

  // The same result band after band through the float32 accumulator (frames × stride values): the
  // lowest band stores, the bandpasses add, the highest band finishes. Kept as the plain statement of
  // what Process computes.
  bool ProcessBandByBand(const std::int16_t* in, std::int16_t* out, std::int64_t frames, float* accumulator,
                         Direction direction);

  struct Lanes;  // the bands side by side, 4 to a vector

 private:
  float samplesPerSec_;
  bool valid_ = true;
  float divisor_ = kEqualizerDivisor;
  int stride_;
  int offset_;
  std::vector<EqualizerBand> bands_;
  std::array<float, kMaxBands> gains_{};
  std::shared_ptr<Lanes> lanes_;
};

}  // namespace velt
