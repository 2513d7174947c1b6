// Cascades of second-order sections: the Butterworth-type biquads behind the five filters, the
// equalizer's bands and (multiplied out) the rate converter's anti-alias lowpass.
//
// A section k of an order-N cascade has the damping d_k = 2·sin((N − 1 − 2k)·π / (2N)) (the largest
// first) and the coefficients β, γ, α of the bilinear biquad with Q = 1/d_k at the normalised
// frequency ω = 2π·f/fs; the cascade is an N-th order Butterworth response, −3 dB at ω. Design
// (CascadeDesign: the coefficients) is kept apart from state (CascadeHistory: the signal history), so
// a design can be inspected, multiplied out or run over several channels.
//
// Precision: coefficients and histories of the low, high, band-pass and band-stop cascades are
// float32 and every sample is computed in float32; the notch is float64 throughout.
//
// Samples: the cascades run over interleaved 16-bit frames. 8-bit soundfiles arrive through the
// soundfile layer as 16-bit values (byte − 128) × 256; as every step is linear and scaling by 256 is
// exact in binary floating point, limiting to −32768..32767 and truncating gives after the layer's
// conversion back exactly the byte an 8-bit computation (limit −128..127, + 128) would give.
//
// A cascade allocates nothing after construction. Not thread-safe; one cascade per channel.
#pragma once

#include <array>
#include <cstdint>

namespace velt {

inline constexpr int kMaxSections = 7;
inline constexpr double kTwoPi = 6.283185307179586;

// Which samples of interleaved frames a cascade works on.
enum class ChannelSelector : int {
  Mono = 0,   // stride 1, offset 0
  Left = 1,   // stride 2, offset 0
  Right = 2,  // stride 2, offset 1
};

enum class SectionForm { LowPass, HighPass };

// Time order in which a run visits the frames of a block.
enum class Direction {
  Forward,
  Backward,  // the last frame first, as the forward run over the time-reversed block
};

struct Section {
  float damping = 0;
  float beta = 0;
  float gamma = 0;
  float alpha = 0;
};

// The coefficients of order / 2 sections of one form at one frequency.
class CascadeDesign {
 public:
  CascadeDesign() = default;
  // order: even, 2 .. 2·kMaxSections; omega in radians per sample, 0 < ω < π.
  static CascadeDesign Butterworth(SectionForm form, int order, float omega);

  SectionForm Form() const { return form_; }
  int Sections() const { return sections_; }
  const Section& operator[](int k) const { return section_[static_cast<std::size_t>(k)]; }
  const Section* data() const { return section_.data(); }

 private:
  SectionForm form_ = SectionForm::LowPass;
  int sections_ = 0;
  std::array<Section, kMaxSections> section_{};
};

// A cascade's history. A section's outputs are the next section's inputs, so the history is kept
// once per section boundary: z[0], z[1] are the input's x1, x2; z[2k+2], z[2k+3] are section k's
// y1, y2.
struct CascadeHistory {
  std::array<float, 2 * (kMaxSections + 1)> z{};
  void Clear() { z.fill(0.0f); }
};

// What every filter cascade offers the engines.
class FilterCascade {
 public:
  virtual ~FilterCascade() = default;
  // Clears the history; the coefficients stay.
  virtual void Reset() = 0;
  // Filters this cascade's channel of frames [0, frames) of in into the same positions of out (out may
  // be in). Returns true when at least one output sample had to be limited.
  virtual bool Process(const std::int16_t* in, std::int16_t* out, std::int64_t frames,
                       Direction direction = Direction::Forward) = 0;
  // The same for a wide file's float samples (16-bit units): nothing is limited, clipping is counted
  // where a 16-bit result would have been limited.
  virtual bool Process(const float* in, float* out, std::int64_t frames,
                       Direction direction = Direction::Forward) = 0;

  int Stride() const { return stride_; }
  int Offset() const { return offset_; }

 protected:
  explicit FilterCascade(ChannelSelector channel);

 private:
  int stride_;
  int offset_;
};

// order / 2 sections of one form at ω: the lowpass and the highpass cascades.
template <SectionForm kForm>
class SingleFormCascade final : public FilterCascade {
 public:
  SingleFormCascade(ChannelSelector channel, int order, float omega);
  void Reset() override { history_.Clear(); }
  bool Process(const std::int16_t* in, std::int16_t* out, std::int64_t frames, Direction direction) override;
  bool Process(const float* in, float* out, std::int64_t frames, Direction direction) override;
  using FilterCascade::Process;
  const CascadeDesign& Design() const { return design_; }

 private:
  CascadeDesign design_;
  CascadeHistory history_;
};

using CLowPassCascade = SingleFormCascade<SectionForm::LowPass>;
using CHighPassCascade = SingleFormCascade<SectionForm::HighPass>;

// A lowpass half and a highpass half of the same order, each with its history: the band-pass and the
// band-stop cascades, which differ in the edges the halves get and in how the halves are joined.
class TwoHalfCascade : public FilterCascade {
 public:
  void Reset() override;
  const CascadeDesign& LowPassHalf() const { return low_; }
  const CascadeDesign& HighPassHalf() const { return high_; }

 protected:
  TwoHalfCascade(ChannelSelector channel, int order, float omegaLowPass, float omegaHighPass);
  // Runs the channel through join(x, low, high), where low(x) and high(x) step the halves' sections.
  template <typename Sample, typename Join>
  bool RunHalves(const Sample* in, Sample* out, std::int64_t frames, Direction direction, Join join);

 private:
  CascadeDesign low_;
  CascadeDesign high_;
  CascadeHistory lowHistory_;
  CascadeHistory highHistory_;
};

// Lowpass sections at the higher edge followed by highpass sections at the lower edge; each half has
// the given order.
class CBandPassCascade final : public TwoHalfCascade {
 public:
  CBandPassCascade(ChannelSelector channel, int order, float omegaLower, float omegaHigher);
  bool Process(const std::int16_t* in, std::int16_t* out, std::int64_t frames, Direction direction) override;
  bool Process(const float* in, float* out, std::int64_t frames, Direction direction) override;
  using FilterCascade::Process;
};

// Lowpass sections at the lower edge and, in parallel on the same input, highpass sections at the
// higher edge; the output is the sum of the two halves.
class CBandStopCascade final : public TwoHalfCascade {
 public:
  CBandStopCascade(ChannelSelector channel, int order, float omegaLower, float omegaHigher);
  bool Process(const std::int16_t* in, std::int16_t* out, std::int64_t frames, Direction direction) override;
  bool Process(const float* in, float* out, std::int64_t frames, Direction direction) override;
  using FilterCascade::Process;
};

// One double-precision section with a zero at ω0 and a −3 dB rejection band of ω0 / Q radians.
class CNotchCascade final : public FilterCascade {
 public:
  CNotchCascade(ChannelSelector channel, double omega0, double q);
  void Reset() override;
  bool Process(const std::int16_t* in, std::int16_t* out, std::int64_t frames, Direction direction) override;
  bool Process(const float* in, float* out, std::int64_t frames, Direction direction) override;
  using FilterCascade::Process;

  double Beta() const { return beta_; }
  double Gamma() const { return gamma_; }
  double Alpha() const { return alpha_; }
  double Delta() const { return delta_; }

 private:
  template <typename Sample>
  bool Run(const Sample* in, Sample* out, std::int64_t frames, Direction direction);
  double beta_, gamma_, alpha_, delta_;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

}  // namespace velt
