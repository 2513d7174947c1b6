/*
 * Designs and runs a bank of IIR equalizer bands: a low shelf, peaking bands and a high shelf,
 * whose count and frequencies depend on the sample rate. Each band turns a linear gain into up to
 * kMaxSections biquad sections and keeps their two-value histories. ProcessBandByBand runs the
 * bands one after another through a double accumulator. Process and ProcessPair instead gather
 * every band's sections, one lane per channel, into a single chain run in one pass, then write the
 * histories back so either path can continue the stream.
 */
#include "toolbox/equalizer_bank.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "toolbox/section_kernels.h"

namespace velt {

namespace {

constexpr double kPi = kTwoPi / 2;

// One sample through one section, as the band-by-band run computes it; the one-pass run repeats these
// terms in this order on its lanes, so both give the same values.
inline double Step(const EqualizerSection& s, double x, double& s1, double& s2) {
  // Transposed direct form II: s1 and s2 carry the section's history between samples, so the three
  // lines must run in this order.
  const double y = s.b0 * x + s1;
  s1 = (s.b1 * x + s2) - s.a1 * y;
  s2 = s.b2 * x - s.a2 * y;
  return y;
}

// The bilinear transform of (B0 + B1·s + B2·s²) / (A0 + A1·s + A2·s²), with s = 1 at omega.
EqualizerSection Bilinear(double omega, const double (&b)[3], const double (&a)[3]) {
  // k = tan(omega/2) maps analog frequency 1 onto omega. b[i] and a[i] are the coefficients of
  // s^i, and every term is divided by the new a0 so the leading denominator coefficient becomes 1.
  const double k = std::tan(omega / 2);
  const double kk = k * k;
  const double a0 = a[2] + a[1] * k + a[0] * kk;
  EqualizerSection s;
  s.b0 = (b[2] + b[1] * k + b[0] * kk) / a0;
  s.b1 = (2 * b[0] * kk - 2 * b[2]) / a0;
  s.b2 = (b[2] - b[1] * k + b[0] * kk) / a0;
  s.a1 = (2 * a[0] * kk - 2 * a[2]) / a0;
  s.a2 = (a[2] - a[1] * k + a[0] * kk) / a0;
  return s;
}

// A Butterworth shelf of order 2·kMaxSections, gain g below (low shelf) or above (high shelf) the
// midpoint omega and 1 on the other side, with √g at the midpoint: g·B(s/a)/B(s·a), a = g^(1/2N), B
// the Butterworth polynomial, so that the cut of a slider value is the exact inverse of its boost.
int DesignShelf(bool high, double g, double omega, EqualizerSection* out) {
  constexpr int kOrder = 2 * EqualizerBand::kMaxSections;
  // Each section carries g^(2/order), and there are order/2 sections, so the product at DC is g.
  // At high frequency each section tends to sectionGain / a^4 = 1. Swapping the s⁰ and s² terms
  // for a high shelf substitutes 1/s, which exchanges these two ends.
  const double a = std::pow(g, 1.0 / (2 * kOrder));
  const double sectionGain = std::pow(g, 2.0 / kOrder);
  for (int k = 0; k < EqualizerBand::kMaxSections; ++k) {
    // The damping of the k-th pole pair of a Butterworth polynomial of the full order.
    const double damping = 2 * std::sin(kPi * (2 * k + 1) / (2 * kOrder));
    // Coefficients of s⁰, s¹, s².
    double b[3] = {sectionGain, sectionGain * damping / a, sectionGain / (a * a)};
    double d[3] = {1, damping * a, a * a};
    if (high) {
      std::swap(b[0], b[2]);
      std::swap(d[0], d[2]);
    }
    out[k] = Bilinear(omega, b, d);
  }
  return EqualizerBand::kMaxSections;
}

// A peaking section: gain g at omega, 1 far from it, √g (in dB: half) at the band's edges
// kPeakWidthOctaves apart.
EqualizerSection DesignPeak(double g, double omega) {
  // amplitude is √g, and the centre gain of this section works out to amplitude², that is g.
  const double amplitude = std::sqrt(g);
  // alpha sets the bandwidth from kPeakWidthOctaves; the omega / sin(omega) factor compensates for
  // the frequency warping of the bilinear transform.
  const double alpha =
      std::sin(omega) * std::sinh(std::log(2.0) / 2 * kPeakWidthOctaves * omega / std::sin(omega));
  const double a0 = 1 + alpha / amplitude;
  EqualizerSection s;
  s.b0 = (1 + alpha * amplitude) / a0;
  s.b1 = -2 * std::cos(omega) / a0;
  s.b2 = (1 - alpha * amplitude) / a0;
  s.a1 = s.b1;
  s.a2 = (1 - alpha / amplitude) / a0;
  return s;
}

}  // namespace

int BandCount(int samplesPerSec) {
  // Rates up to 11025 get 8 bands, rates up to 22050 get 9, and higher rates get 10.
  if (samplesPerSec <= 11025) return 8;
  if (samplesPerSec <= 22050) return 9;
  return 10;
}

// Scales band frequencies with the rate inside each class: 32000 Hz gives 32000/44100 ≈ 0.726, and
// 48000 Hz and above use the nominal frequencies.
double FrequencyScale(int samplesPerSec) {
  const double fs = samplesPerSec;
  if (samplesPerSec <= 11025) return fs / 11025.0;
  if (samplesPerSec <= 22050) return fs / 22050.0;
  if (samplesPerSec <= 44100) return fs / 44100.0;
  return 1.0;
}

std::string BandLabel(int samplesPerSec, int band) {
  // At exactly these three rates the first label is a fixed text. Elsewhere the scaled frequency
  // is truncated to a whole number.
  if (band == 0 && (samplesPerSec == 11025 || samplesPerSec == 22050 || samplesPerSec == 44100))
    return "31.5";
  const double f = FrequencyScale(samplesPerSec) * kNominalBandFrequencies[static_cast<std::size_t>(band)];
  return std::to_string(static_cast<long>(f));
}

// Repeated multiplication gives factor^value: value 2 gives about 0.794, and value -1 about 1.122.
// The linear-phase result is the square root, so applying it twice yields g.
float SliderGain(int value, bool linearPhase) {
  double g = 1.0;
  for (int i = 0; i < value; ++i)
    g *= 0.891250938;
  for (int i = 0; i > value; --i)
    g /= 0.891250938;
  return static_cast<float>(linearPhase ? std::sqrt(g) : g);
}

void EqualizerBand::SetGain(float gain) {
  // Exactly unity needs no section, so the band passes samples unchanged.
  if (gain == 1.0f) {
    sections_ = 0;
  } else if (shape_ == Shape::Peak) {
    section_[0] = DesignPeak(gain, omega_);
    sections_ = 1;
  } else {
    sections_ = DesignShelf(shape_ == Shape::HighShelf, gain, omega_, section_.data());
  }
  // Unused slots are cleared because the one-pass chain reads sections past a band's own count
  // when the other channel's band has more.
  for (int k = sections_; k < kMaxSections; ++k)
    section_[static_cast<std::size_t>(k)] = EqualizerSection{};
}

void EqualizerBand::Reset() {
  state_.fill(0.0);
}

// Store reads the input samples, Through reads and rewrites the accumulator, and Finish limits the
// result to 16 bits into out. Only Finish can report clipping.
bool EqualizerBand::Process(const std::int16_t* in, std::int64_t frames, int stride, int offset,
                            double* accumulator, BandMode mode, std::int16_t* out, Direction direction) {
  bool clipped = false;
  auto step = [&](std::int64_t i) {
    // offset and stride pick one channel out of interleaved frames, and the same index serves in,
    // accumulator and out.
    const std::int64_t p = offset + i * stride;
    double x = mode == BandMode::Store ? static_cast<double>(in[p]) : accumulator[p];
    for (int k = 0; k < sections_; ++k) {
      x = Step(section_[static_cast<std::size_t>(k)], x, state_[static_cast<std::size_t>(2 * k)],
               state_[static_cast<std::size_t>(2 * k + 1)]);
    }
    if (mode == BandMode::Finish) {
      out[p] = kernel::Limit16(x, clipped);
    } else {
      accumulator[p] = x;
    }
  };
  if (direction == Direction::Forward) {
    for (std::int64_t i = 0; i < frames; ++i)
      step(i);
  } else {
    // Runs from frames-1 down to 0; with zero frames neither loop runs.
    for (std::int64_t i = frames; i-- > 0;)
      step(i);
  }
  return clipped;
}

CEqualizerBank::CEqualizerBank(int samplesPerSec, ChannelSelector channel)
    : stride_(channel == ChannelSelector::Mono ? 1 : 2), offset_(channel == ChannelSelector::Right ? 1 : 0) {
  const int count = BandCount(samplesPerSec);
  const double c = FrequencyScale(samplesPerSec);
  const double fs = samplesPerSec;
  // Radians per sample: 2π·c·f/fs.
  const auto omega = [c, fs](double f) { return kTwoPi * c * f / fs; };
  bands_.reserve(static_cast<std::size_t>(count));
  bands_.emplace_back(EqualizerBand::Shape::LowShelf, omega(kNominalBandFrequencies[0] * kShelfMidpoint));
  for (int b = 1; b < count - 1; ++b)
    bands_.emplace_back(EqualizerBand::Shape::Peak,
                        omega(kNominalBandFrequencies[static_cast<std::size_t>(b)]));
  bands_.emplace_back(EqualizerBand::Shape::HighShelf,
                      omega(kNominalBandFrequencies[static_cast<std::size_t>(count - 1)] / kShelfMidpoint));
  // A band at or below 0, or at or above π, marks the bank invalid.
  for (const EqualizerBand& band : bands_) {
    if (!(band.Omega() > 0 && band.Omega() < kPi)) valid_ = false;
  }
  std::array<float, kMaxBands> unity;
  unity.fill(1.0f);
  // Starting at unity leaves every band without sections.
  SetGains(unity);
}

void CEqualizerBank::SetGains(std::span<const float> gains) {
  for (int b = 0; b < Bands(); ++b) {
    EqualizerBand& band = bands_[static_cast<std::size_t>(b)];
    // Bands beyond the given gains stay at unity.
    band.SetGain(b < static_cast<int>(gains.size()) ? gains[static_cast<std::size_t>(b)] : 1.0f);
    for (int k = 0; k < band.Sections(); ++k) {
      const EqualizerSection& s = band.Section(k);
      for (double v : {s.b0, s.b1, s.b2, s.a1, s.a2}) {
        if (!std::isfinite(v)) valid_ = false;
      }
    }
  }
}

void CEqualizerBank::Reset() {
  for (EqualizerBand& band : bands_)
    band.Reset();
}

bool CEqualizerBank::ProcessBandByBand(const std::int16_t* in, std::int16_t* out, std::int64_t frames,
                                       double* accumulator, Direction direction) {
  const int count = Bands();
  // The first band stores, the middle ones pass through and the last one finishes, so at least two
  // bands are needed; BandCount gives at least 8. Only the last band's clipping flag is returned.
  for (int b = 0; b < count - 1; ++b) {
    bands_[static_cast<std::size_t>(b)].Process(in, frames, stride_, offset_, accumulator,
                                                b == 0 ? BandMode::Store : BandMode::Through, out, direction);
  }
  return bands_.back().Process(in, frames, stride_, offset_, accumulator, BandMode::Finish, out, direction);
}

namespace {

using D2 = double __attribute__((vector_size(16)));

inline void SetLane(double& v, int, double x) {
  v = x;
}
inline void SetLane(D2& v, int c, double x) {
  v[c] = x;
}
inline double Lane(double v, int) {
  return v;
}
inline double Lane(D2 v, int c) {
  return v[c];
}

// The sections of the bands that are not at 0 dB, in band order, lane c for channel c (a band at
// 0 dB in one channel only runs as the identity in that lane), with their histories.
template <typename T>
struct Chain {
  // The number of entries used; each entry is one section position, with one lane per channel.
  int count = 0;
  T b0[CEqualizerBank::kMaxSections], b1[CEqualizerBank::kMaxSections], b2[CEqualizerBank::kMaxSections],
      a1[CEqualizerBank::kMaxSections], a2[CEqualizerBank::kMaxSections];
  T s1[CEqualizerBank::kMaxSections], s2[CEqualizerBank::kMaxSections];
};

// Copies coefficients and histories into arrays of the compile-time length kN before the sample
// loop, and writes only the histories back afterwards.
template <int kN, int kChannels, typename T, typename Sample>
bool RunChain(Chain<T>& chain, const Sample* in, Sample* out, std::int64_t frames, int stride,
              const int* offsets, Direction direction) {
  // Sized at least 1 because a zero-length array is ill-formed. With kN = 0, each sample passes
  // unchanged to kernel::Put.
  T b0[kN > 0 ? kN : 1], b1[kN > 0 ? kN : 1], b2[kN > 0 ? kN : 1], a1[kN > 0 ? kN : 1], a2[kN > 0 ? kN : 1];
  T s1[kN > 0 ? kN : 1], s2[kN > 0 ? kN : 1];
  for (int k = 0; k < kN; ++k) {
    b0[k] = chain.b0[k];
    b1[k] = chain.b1[k];
    b2[k] = chain.b2[k];
    a1[k] = chain.a1[k];
    a2[k] = chain.a2[k];
    s1[k] = chain.s1[k];
    s2[k] = chain.s2[k];
  }
  bool clipped = false;
  auto step = [&](std::int64_t i) {
    T x{};
    for (int c = 0; c < kChannels; ++c)
      SetLane(x, c, static_cast<double>(in[offsets[c] + i * stride]));
    for (int k = 0; k < kN; ++k) {
      // Step() term by term, with the coefficients as lanes.
      const T y = b0[k] * x + s1[k];
      s1[k] = (b1[k] * x + s2[k]) - a1[k] * y;
      s2[k] = b2[k] * x - a2[k] * y;
      x = y;
    }
    for (int c = 0; c < kChannels; ++c)
      kernel::Put(Lane(x, c), clipped, out[offsets[c] + i * stride]);
  };
  if (direction == Direction::Forward) {
    for (std::int64_t i = 0; i < frames; ++i)
      step(i);
  } else {
    for (std::int64_t i = frames; i-- > 0;)
      step(i);
  }
  for (int k = 0; k < kN; ++k) {
    chain.s1[k] = s1[k];
    chain.s2[k] = s2[k];
  }
  return clipped;
}

// Turns the runtime count n into a template argument by recursing through kN = 0, 1, … until kN
// reaches n or kMaxSections: n = 3 runs RunChain<3>.
template <int kChannels, typename T, int kN = 0, typename Sample>
bool RunChainOf(int n, Chain<T>& chain, const Sample* in, Sample* out, std::int64_t frames, int stride,
                const int* offsets, Direction direction) {
  if constexpr (kN < CEqualizerBank::kMaxSections) {
    if (n > kN)
      return RunChainOf<kChannels, T, kN + 1>(n, chain, in, out, frames, stride, offsets, direction);
  }
  return RunChain<kN, kChannels>(chain, in, out, frames, stride, offsets, direction);
}

}  // namespace

template <int kChannels, typename Sample>
bool CEqualizerBank::RunBanks(CEqualizerBank* const* banks, const Sample* in, Sample* out,
                              std::int64_t frames, int stride, const int* offsets, Direction direction) {
  using T = std::conditional_t<kChannels == 1, double, D2>;
  Chain<T> chain;
  // Pointers into each band's state, so the chain's final histories can be written back per
  // channel.
  double* history[kMaxSections][kChannels][2];
  // Every bank is read with banks[0]'s band count, so paired banks must share a sample-rate class.
  const int bands = banks[0]->Bands();
  for (int b = 0; b < bands; ++b) {
    int sections = 0;
    for (int c = 0; c < kChannels; ++c)
      sections = std::max(sections, banks[c]->bands_[static_cast<std::size_t>(b)].Sections());
    for (int k = 0; k < sections && chain.count < kMaxSections; ++k) {
      const int n = chain.count++;
      for (int c = 0; c < kChannels; ++c) {
        EqualizerBand& band = banks[c]->bands_[static_cast<std::size_t>(b)];
        const EqualizerSection& s = band.Section(k);  // the identity past the band's own sections
        SetLane(chain.b0[n], c, s.b0);
        SetLane(chain.b1[n], c, s.b1);
        SetLane(chain.b2[n], c, s.b2);
        SetLane(chain.a1[n], c, s.a1);
        SetLane(chain.a2[n], c, s.a2);
        history[n][c][0] = &band.state_[static_cast<std::size_t>(2 * k)];
        history[n][c][1] = &band.state_[static_cast<std::size_t>(2 * k + 1)];
        SetLane(chain.s1[n], c, *history[n][c][0]);
        SetLane(chain.s2[n], c, *history[n][c][1]);
      }
    }
  }
  const bool clipped = RunChainOf<kChannels>(chain.count, chain, in, out, frames, stride, offsets, direction);
  for (int n = 0; n < chain.count; ++n) {
    for (int c = 0; c < kChannels; ++c) {
      *history[n][c][0] = Lane(chain.s1[n], c);
      *history[n][c][1] = Lane(chain.s2[n], c);
    }
  }
  return clipped;
}

bool CEqualizerBank::Process(const std::int16_t* in, std::int16_t* out, std::int64_t frames,
                             Direction direction) {
  CEqualizerBank* banks[1] = {this};
  const int offsets[1] = {offset_};
  return RunBanks<1>(banks, in, out, frames, stride_, offsets, direction);
}

bool CEqualizerBank::ProcessPair(CEqualizerBank& left, CEqualizerBank& right, const std::int16_t* in,
                                 std::int16_t* out, std::int64_t frames, Direction direction) {
  CEqualizerBank* banks[2] = {&left, &right};
  const int offsets[2] = {left.offset_, right.offset_};
  // Interleaved stereo: stride 2, with each bank's own offset picking its lane.
  return RunBanks<2>(banks, in, out, frames, 2, offsets, direction);
}

bool CEqualizerBank::Process(const float* in, float* out, std::int64_t frames, Direction direction) {
  CEqualizerBank* banks[1] = {this};
  const int offsets[1] = {offset_};
  return RunBanks<1>(banks, in, out, frames, stride_, offsets, direction);
}

bool CEqualizerBank::ProcessPair(CEqualizerBank& left, CEqualizerBank& right, const float* in, float* out,
                                 std::int64_t frames, Direction direction) {
  CEqualizerBank* banks[2] = {&left, &right};
  const int offsets[2] = {left.offset_, right.offset_};
  return RunBanks<2>(banks, in, out, frames, 2, offsets, direction);
}

}  // namespace velt
