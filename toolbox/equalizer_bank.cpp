#include "toolbox/equalizer_bank.h"

#include <bit>
#include <cmath>

#include "toolbox/section_kernels.h"

namespace velt {

namespace {

constexpr int kBandOrder = 8;
constexpr int kBandSections = kBandOrder / 2;

}  // namespace

int BandCount(int samplesPerSec) {
  if (samplesPerSec <= 11025) return 8;
  if (samplesPerSec <= 22050) return 9;
  return 10;
}

double FrequencyScale(int samplesPerSec) {
  const double fs = samplesPerSec;
  if (samplesPerSec <= 11025) return fs / 11025.0;
  if (samplesPerSec <= 22050) return fs / 22050.0;
  if (samplesPerSec <= 44100) return fs / 44100.0;
  return 1.0;
}

std::string BandLabel(int samplesPerSec, int band) {
  if (band == 0 && (samplesPerSec == 11025 || samplesPerSec == 22050 || samplesPerSec == 44100))
    return "31.5";
  const double f = FrequencyScale(samplesPerSec) * kNominalBandFrequencies[static_cast<std::size_t>(band)];
  return std::to_string(static_cast<long>(f));
}

float SliderGain(int value, bool linearPhase) {
  double g = 1.0;
  for (int i = 0; i < value; ++i)
    g *= 0.891250938;
  for (int i = 0; i > value; --i)
    g /= 0.891250938;
  return static_cast<float>(linearPhase ? std::sqrt(g) : g);
}

EqualizerBand EqualizerBand::LowPass(float omega) {
  EqualizerBand band;
  band.hasLow_ = true;
  band.low_ = CascadeDesign::Butterworth(SectionForm::LowPass, kBandOrder, omega);
  return band;
}

EqualizerBand EqualizerBand::BandPass(float omegaLower, float omegaHigher) {
  EqualizerBand band;
  band.hasLow_ = band.hasHigh_ = true;
  band.low_ = CascadeDesign::Butterworth(SectionForm::LowPass, kBandOrder, omegaHigher);
  band.high_ = CascadeDesign::Butterworth(SectionForm::HighPass, kBandOrder, omegaLower);
  return band;
}

EqualizerBand EqualizerBand::HighPass(float omega) {
  EqualizerBand band;
  band.hasHigh_ = true;
  band.high_ = CascadeDesign::Butterworth(SectionForm::HighPass, kBandOrder, omega);
  return band;
}

void EqualizerBand::Reset() {
  lowHistory_.Clear();
  highHistory_.Clear();
}

namespace {

template <bool kLow, bool kHigh, BandMode kMode>
bool RunBand(float gain, const Section* sl, const Section* sh, float* zl, float* zh, const std::int16_t* in,
             std::int64_t frames, int stride, int offset, float* accumulator, float divisor,
             std::int16_t* out, Direction direction) {
  bool clipped = false;
  auto step = [&](std::int64_t i) {
    const std::int64_t p = offset + i * stride;
    float x = gain * static_cast<float>(in[p]);
    if constexpr (kLow) x = kernel::RunSections<SectionForm::LowPass, kBandSections>(sl, zl, x);
    if constexpr (kHigh) x = kernel::RunSections<SectionForm::HighPass, kBandSections>(sh, zh, x);
    if constexpr (kMode == BandMode::Store) {
      accumulator[p] = x;
    } else if constexpr (kMode == BandMode::Add) {
      accumulator[p] = accumulator[p] + x;
    } else {
      out[p] = kernel::Limit16((accumulator[p] + x) / divisor, clipped);
    }
  };
  if (direction == Direction::Forward) {
    for (std::int64_t i = 0; i < frames; ++i)
      step(i);
  } else {
    for (std::int64_t i = frames; i-- > 0;)
      step(i);
  }
  return clipped;
}

template <bool kLow, bool kHigh>
bool RunBandMode(BandMode mode, float gain, const Section* sl, const Section* sh, float* zl, float* zh,
                 const std::int16_t* in, std::int64_t frames, int stride, int offset, float* accumulator,
                 float divisor, std::int16_t* out, Direction direction) {
  switch (mode) {
    case BandMode::Store:
      return RunBand<kLow, kHigh, BandMode::Store>(gain, sl, sh, zl, zh, in, frames, stride, offset,
                                                   accumulator, divisor, out, direction);
    case BandMode::Add:
      return RunBand<kLow, kHigh, BandMode::Add>(gain, sl, sh, zl, zh, in, frames, stride, offset,
                                                 accumulator, divisor, out, direction);
    case BandMode::Finish:
      break;
  }
  return RunBand<kLow, kHigh, BandMode::Finish>(gain, sl, sh, zl, zh, in, frames, stride, offset, accumulator,
                                                divisor, out, direction);
}

}  // namespace

bool EqualizerBand::Process(float gain, const std::int16_t* in, std::int64_t frames, int stride, int offset,
                            float* accumulator, BandMode mode, float divisor, std::int16_t* out,
                            Direction direction) {
  constexpr int kHistory = 2 * kBandSections + 2;
  float zl[kHistory];
  float zh[kHistory];
  for (int i = 0; i < kHistory; ++i) {
    zl[i] = lowHistory_.z[static_cast<std::size_t>(i)];
    zh[i] = highHistory_.z[static_cast<std::size_t>(i)];
  }
  bool clipped;
  if (hasLow_ && hasHigh_) {
    clipped = RunBandMode<true, true>(mode, gain, low_.data(), high_.data(), zl, zh, in, frames, stride,
                                      offset, accumulator, divisor, out, direction);
  } else if (hasLow_) {
    clipped = RunBandMode<true, false>(mode, gain, low_.data(), high_.data(), zl, zh, in, frames, stride,
                                       offset, accumulator, divisor, out, direction);
  } else {
    clipped = RunBandMode<false, true>(mode, gain, low_.data(), high_.data(), zl, zh, in, frames, stride,
                                       offset, accumulator, divisor, out, direction);
  }
  for (int i = 0; i < kHistory; ++i) {
    lowHistory_.z[static_cast<std::size_t>(i)] = zl[i];
    highHistory_.z[static_cast<std::size_t>(i)] = zh[i];
  }
  return clipped;
}

// The bands side by side: lane b of the vectors is band b. Every band runs through eight stages:
// a bandpass lane through its four lowpass sections and then its four highpass sections; the lowest
// (lowpass) and highest (highpass) bands through their four sections, with their result taken after
// the fourth stage and the remaining stages idle (zero coefficients). The ±2·x1 term of a section is
// a per-lane factor of +2 or −2, which gives bit for bit the lowpass or highpass form.
struct CEqualizerBank::Lanes {
  using F4 = float __attribute__((vector_size(16)));
  using U4 = std::uint32_t __attribute__((vector_size(16)));
  static constexpr int kStages = 8;
  static constexpr int kMaxVectors = (kMaxBands + 3) / 4;

  int vectors = 0;
  F4 alpha[kStages][kMaxVectors]{}, gamma[kStages][kMaxVectors]{}, beta[kStages][kMaxVectors]{},
      twice[kStages][kMaxVectors]{};
  F4 gain[kMaxVectors]{};
  U4 takeEarly[kMaxVectors]{};  // all bits set in the lanes whose result is the fourth stage's
  // Stage s's input history; entry kStages is the last stage's output history.
  F4 x1[kStages + 1][kMaxVectors]{}, x2[kStages + 1][kMaxVectors]{};

  void Clear() {
    for (int s = 0; s <= kStages; ++s) {
      for (int v = 0; v < kMaxVectors; ++v)
        x1[s][v] = x2[s][v] = F4{};
    }
  }
};

CEqualizerBank::CEqualizerBank(int samplesPerSec, ChannelSelector channel)
    : samplesPerSec_(static_cast<float>(samplesPerSec)),
      stride_(channel == ChannelSelector::Mono ? 1 : 2),
      offset_(channel == ChannelSelector::Right ? 1 : 0),
      lanes_(std::make_shared<Lanes>()) {
  const int count = BandCount(samplesPerSec);
  const double c = FrequencyScale(samplesPerSec);
  const double fs = samplesPerSec_;
  const auto omega = [c, fs](double constant, double f) { return static_cast<float>(constant * c * f / fs); };
  bands_.reserve(static_cast<std::size_t>(count));
  bands_.push_back(EqualizerBand::LowPass(omega(kUpperEdge, kNominalBandFrequencies[0])));
  for (int b = 1; b < count - 1; ++b) {
    const double f = kNominalBandFrequencies[static_cast<std::size_t>(b)];
    bands_.push_back(EqualizerBand::BandPass(omega(kLowerEdge, f), omega(kUpperEdge, f)));
  }
  bands_.push_back(EqualizerBand::HighPass(
      omega(kHighestEdge, kNominalBandFrequencies[static_cast<std::size_t>(count - 1)])));

  Lanes& l = *lanes_;
  l.vectors = (count + 3) / 4;
  for (int b = 0; b < count; ++b) {
    const EqualizerBand& band = bands_[static_cast<std::size_t>(b)];
    const int v = b / 4, lane = b % 4;
    int stage = 0;
    for (const CascadeDesign* d : {&band.LowPassHalf(), &band.HighPassHalf()}) {
      if (!(d == &band.LowPassHalf() ? band.HasLowPass() : band.HasHighPass())) continue;
      for (int k = 0; k < d->Sections(); ++k, ++stage) {
        const Section& sec = (*d)[k];
        if (!std::isfinite(sec.alpha) || !std::isfinite(sec.beta) || !std::isfinite(sec.gamma))
          valid_ = false;
        l.alpha[stage][v][lane] = sec.alpha;
        l.gamma[stage][v][lane] = sec.gamma;
        l.beta[stage][v][lane] = sec.beta;
        l.twice[stage][v][lane] = d->Form() == SectionForm::LowPass ? 2.0f : -2.0f;
      }
    }
    if (!(band.HasLowPass() && band.HasHighPass())) {
      l.takeEarly[v][lane] = 0xFFFFFFFFu;
    }
  }
  std::array<float, kMaxBands> unity;
  unity.fill(1.0f);
  SetGains(unity);
}

void CEqualizerBank::SetGains(std::span<const float> gains) {
  gains_.fill(0.0f);
  for (int b = 0; b < Bands() && b < static_cast<int>(gains.size()); ++b) {
    gains_[static_cast<std::size_t>(b)] = gains[static_cast<std::size_t>(b)];
  }
  for (int b = 0; b < kMaxBands; ++b)
    lanes_->gain[b / 4][b % 4] = gains_[static_cast<std::size_t>(b)];
}

void CEqualizerBank::Reset() {
  for (EqualizerBand& band : bands_)
    band.Reset();
  lanes_->Clear();
}

bool CEqualizerBank::ProcessBandByBand(const std::int16_t* in, std::int16_t* out, std::int64_t frames,
                                       float* accumulator, Direction direction) {
  const int count = Bands();
  for (int b = 0; b < count - 1; ++b) {
    bands_[static_cast<std::size_t>(b)].Process(
        gains_[static_cast<std::size_t>(b)], in, frames, stride_, offset_, accumulator,
        b == 0 ? BandMode::Store : BandMode::Add, divisor_, out, direction);
  }
  return bands_.back().Process(gains_[static_cast<std::size_t>(count - 1)], in, frames, stride_, offset_,
                               accumulator, BandMode::Finish, divisor_, out, direction);
}

namespace {

using F4 = CEqualizerBank::Lanes::F4;
using U4 = CEqualizerBank::Lanes::U4;

// One sample through every band of one bank; returns the bands' sum divided by K, before limiting.
template <int kV>
inline float Equalize(CEqualizerBank::Lanes& l, int bands, float divisor, float sample) {
  constexpr int kStages = CEqualizerBank::Lanes::kStages;
  F4 x[kV], early[kV];
  for (int v = 0; v < kV; ++v)
    x[v] = l.gain[v] * sample;
  for (int s = 0; s < kStages; ++s) {
    for (int v = 0; v < kV; ++v) {
      const F4 x1 = l.x1[s][v], x2 = l.x2[s][v], y1 = l.x1[s + 1][v], y2 = l.x2[s + 1][v];
      const F4 sum = (x[v] + l.twice[s][v] * x1) + x2;
      const F4 y = 2.0f * (l.alpha[s][v] * sum + l.gamma[s][v] * y1 - l.beta[s][v] * y2);
      l.x2[s][v] = x1;
      l.x1[s][v] = x[v];
      x[v] = y;
    }
    if (s == 3) {
      for (int v = 0; v < kV; ++v)
        early[v] = x[v];
    }
  }
  for (int v = 0; v < kV; ++v) {
    l.x2[kStages][v] = l.x1[kStages][v];
    l.x1[kStages][v] = x[v];
  }
  // The lanes' results, summed in band order as the accumulator would: store, add, ..., add, divide.
  float out[4 * kV];
  for (int v = 0; v < kV; ++v) {
    const U4 mask = l.takeEarly[v];
    const F4 result =
        std::bit_cast<F4>((std::bit_cast<U4>(early[v]) & mask) | (std::bit_cast<U4>(x[v]) & ~mask));
    for (int i = 0; i < 4; ++i)
      out[4 * v + i] = result[i];
  }
  float acc = out[0];
  for (int b = 1; b < bands; ++b)
    acc = acc + out[b];
  return acc / divisor;
}

template <int kV, int kChannels>
bool RunBanks(CEqualizerBank::Lanes* const* lanes, int bands, float divisor, const std::int16_t* in,
              std::int16_t* out, std::int64_t frames, int stride, const int* offsets, Direction direction) {
  bool clipped = false;
  auto step = [&](std::int64_t i) {
    float y[kChannels];
    for (int c = 0; c < kChannels; ++c) {
      y[c] = Equalize<kV>(*lanes[c], bands, divisor, static_cast<float>(in[offsets[c] + i * stride]));
    }
    for (int c = 0; c < kChannels; ++c)
      out[offsets[c] + i * stride] = kernel::Limit16(y[c], clipped);
  };
  if (direction == Direction::Forward) {
    for (std::int64_t i = 0; i < frames; ++i)
      step(i);
  } else {
    for (std::int64_t i = frames; i-- > 0;)
      step(i);
  }
  return clipped;
}

template <int kChannels>
bool RunBanks(int vectors, CEqualizerBank::Lanes* const* lanes, int bands, float divisor,
              const std::int16_t* in, std::int16_t* out, std::int64_t frames, int stride, const int* offsets,
              Direction direction) {
  if (vectors <= 2)
    return RunBanks<2, kChannels>(lanes, bands, divisor, in, out, frames, stride, offsets, direction);
  return RunBanks<3, kChannels>(lanes, bands, divisor, in, out, frames, stride, offsets, direction);
}

}  // namespace

bool CEqualizerBank::Process(const std::int16_t* in, std::int16_t* out, std::int64_t frames,
                             Direction direction) {
  Lanes* lanes[1] = {lanes_.get()};
  const int offsets[1] = {offset_};
  return RunBanks<1>(lanes_->vectors, lanes, Bands(), divisor_, in, out, frames, stride_, offsets, direction);
}

bool CEqualizerBank::ProcessPair(CEqualizerBank& left, CEqualizerBank& right, const std::int16_t* in,
                                 std::int16_t* out, std::int64_t frames, Direction direction) {
  Lanes* lanes[2] = {left.lanes_.get(), right.lanes_.get()};
  const int offsets[2] = {left.offset_, right.offset_};
  return RunBanks<2>(left.lanes_->vectors, lanes, left.Bands(), left.divisor_, in, out, frames, 2, offsets,
                     direction);
}

}  // namespace velt
