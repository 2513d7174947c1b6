// The graphic equalizer's filter bank: one filter per octave band in series, each raising or lowering
// its band by the slider's gain and leaving the rest of the spectrum alone. The inner bands are
// one-octave peaking sections centred on their band; the lowest band is a low shelf and the highest a
// high shelf (fourth order each), both with their midpoint half an octave and a bit beyond the band's
// centre, so that the lowest band covers everything below it and the highest everything above.
// A band at 0 dB is the identity and is left out of the run, so the flat setting returns the input
// sample for sample; a band at g has the gain g at its centre, and −v is the exact inverse of v.
//
// The layout follows the sampling frequency fs: 8 bands up to 11025 Hz, 9 up to 22050 Hz, 10 above,
// designed at c times their nominal frequencies (c = fs/11025, fs/22050, fs/44100 or 1). Slider values
// v run −15..15 and mean a gain of −v dB (g = 0.891250938^v; √g per pass with linear phase).
// Samples are 16-bit (8-bit files widened by the soundfile layer, see section_cascade.h); the sections
// run in double precision, which the lowest bands need (their poles lie within 10⁻³ of z = 1). A bank
// is one channel's; it allocates nothing after construction. Not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "toolbox/section_cascade.h"

namespace velt {

inline constexpr int kMaxBands = 10;
inline constexpr int kSliderLimit = 15;
inline constexpr std::array<double, kMaxBands> kNominalBandFrequencies = {31.5, 63,   125,  250,  500,
                                                                          1000, 2000, 4000, 8000, 16000};
// Where the shelves of the lowest and highest bands reach half their gain in dB: this factor above
// the lowest band's centre and below the highest band's. 1.5 rather than the octave midpoint √2 keeps
// the shelf within a few tenths of a dB of its full gain at the band's centre.
inline constexpr double kShelfMidpoint = 1.5;
// The inner bands' width between their half-gain (in dB) frequencies, in octaves.
inline constexpr double kPeakWidthOctaves = 1.0;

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

// One second-order section in transposed direct form II, a0 = 1:
// y = b0·x + s1; s1 = (b1·x + s2) − a1·y; s2 = b2·x − a2·y (the feedback last, which keeps the
// recursion from one sample to the next short).
struct EqualizerSection {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// How a band meets the accumulator when the bands run one after another.
enum class BandMode {
  Store = 0,    // the first band reads the input and stores its output
  Through = 1,  // the next bands filter the accumulator in place
  Finish = 2,   // the last band filters the accumulator, limits and writes the output
};

// One band: a low shelf, a peaking section or a high shelf, designed anew for each gain.
class EqualizerBand {
 public:
  enum class Shape { LowShelf, Peak, HighShelf };
  static constexpr int kMaxSections = 2;

  // omega: the centre in radians per sample (for the shelves, the midpoint of the transition).
  EqualizerBand(Shape shape, double omega) : shape_(shape), omega_(omega) {}

  // Designs the sections for the linear gain (1: the identity, no sections).
  void SetGain(float gain);
  void Reset();
  // Runs over the samples of one channel (stride, offset) of frames [0, frames): from the input
  // (Store) or the accumulator (Through, Finish) through the sections, into the accumulator or,
  // limited, into out (Finish, which returns true when a sample was limited).
  bool Process(const std::int16_t* in, std::int64_t frames, int stride, int offset, double* accumulator,
               BandMode mode, std::int16_t* out, Direction direction);

  Shape GetShape() const { return shape_; }
  double Omega() const { return omega_; }
  int Sections() const { return sections_; }
  const EqualizerSection& Section(int k) const { return section_[static_cast<std::size_t>(k)]; }

 private:
  friend class CEqualizerBank;

  Shape shape_;
  double omega_;
  int sections_ = 0;
  std::array<EqualizerSection, kMaxSections> section_{};
  std::array<double, 2 * kMaxSections> state_{};
};

class CEqualizerBank {
 public:
  CEqualizerBank(int samplesPerSec, ChannelSelector channel);

  bool Valid() const { return valid_; }
  int Bands() const { return static_cast<int>(bands_.size()); }
  const EqualizerBand& Band(int band) const { return bands_[static_cast<std::size_t>(band)]; }
  // Takes the linear gains of the bands (lowest first) for the next runs.
  void SetGains(std::span<const float> gains);
  void Reset();

  // Equalizes this bank's channel of frames [0, frames) of in into out (which may be in). Every
  // section of every band that is not at 0 dB runs in one pass over the samples. Returns true when a
  // sample was limited.
  bool Process(const std::int16_t* in, std::int16_t* out, std::int64_t frames, Direction direction);
  // The left and right banks of a stereo file in one pass, the two channels side by side.
  static bool ProcessPair(CEqualizerBank& left, CEqualizerBank& right, const std::int16_t* in,
                          std::int16_t* out, std::int64_t frames, Direction direction);
  // The same for a wide file's float samples: nothing limited, clipping counted as for 16 bits.
  bool Process(const float* in, float* out, std::int64_t frames, Direction direction);
  static bool ProcessPair(CEqualizerBank& left, CEqualizerBank& right, const float* in, float* out,
                          std::int64_t frames, Direction direction);

  // The same result band after band through the accumulator (frames × stride values): the first band
  // stores, the next ones filter it in place, the last one finishes. Kept as the plain statement of
  // what Process computes.
  bool ProcessBandByBand(const std::int16_t* in, std::int16_t* out, std::int64_t frames, double* accumulator,
                         Direction direction);

  // At most the lowest and highest bands' two sections and one for each other band.
  static constexpr int kMaxSections = kMaxBands + 2;

 private:
  template <int kChannels, typename Sample>
  static bool RunBanks(CEqualizerBank* const* banks, const Sample* in, Sample* out, std::int64_t frames,
                       int stride, const int* offsets, Direction direction);

  bool valid_ = true;
  int stride_;
  int offset_;
  std::vector<EqualizerBand> bands_;
};

}  // namespace velt
