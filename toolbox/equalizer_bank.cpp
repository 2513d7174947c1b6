#include "toolbox/equalizer_bank.h"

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
  if (band == 0 && (samplesPerSec == 11025 || samplesPerSec == 22050 || samplesPerSec == 44100)) return "31.5";
  const double f = FrequencyScale(samplesPerSec) * kNominalBandFrequencies[static_cast<std::size_t>(band)];
  return std::to_string(static_cast<long>(f));
}

float SliderGain(int value, bool linearPhase) {
  double g = 1.0;
  for (int i = 0; i < value; ++i) g *= 0.891250938;
  for (int i = 0; i > value; --i) g /= 0.891250938;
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
             std::int64_t frames, int stride, int offset, float* accumulator, float divisor, std::int16_t* out,
             Direction direction) {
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
    for (std::int64_t i = 0; i < frames; ++i) step(i);
  } else {
    for (std::int64_t i = frames; i-- > 0;) step(i);
  }
  return clipped;
}

template <bool kLow, bool kHigh>
bool RunBandMode(BandMode mode, float gain, const Section* sl, const Section* sh, float* zl, float* zh,
                 const std::int16_t* in, std::int64_t frames, int stride, int offset, float* accumulator,
                 float divisor, std::int16_t* out, Direction direction) {
  switch (mode) {
    case BandMode::Store:
      return RunBand<kLow, kHigh, BandMode::Store>(gain, sl, sh, zl, zh, in, frames, stride, offset, accumulator,
                                                   divisor, out, direction);
    case BandMode::Add:
      return RunBand<kLow, kHigh, BandMode::Add>(gain, sl, sh, zl, zh, in, frames, stride, offset, accumulator,
                                                 divisor, out, direction);
    case BandMode::Finish: break;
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
    clipped = RunBandMode<true, true>(mode, gain, low_.data(), high_.data(), zl, zh, in, frames, stride, offset,
                                      accumulator, divisor, out, direction);
  } else if (hasLow_) {
    clipped = RunBandMode<true, false>(mode, gain, low_.data(), high_.data(), zl, zh, in, frames, stride, offset,
                                       accumulator, divisor, out, direction);
  } else {
    clipped = RunBandMode<false, true>(mode, gain, low_.data(), high_.data(), zl, zh, in, frames, stride, offset,
                                       accumulator, divisor, out, direction);
  }
  for (int i = 0; i < kHistory; ++i) {
    lowHistory_.z[static_cast<std::size_t>(i)] = zl[i];
    highHistory_.z[static_cast<std::size_t>(i)] = zh[i];
  }
  return clipped;
}

CEqualizerBank::CEqualizerBank(int samplesPerSec, ChannelSelector channel)
    : samplesPerSec_(static_cast<float>(samplesPerSec)),
      stride_(channel == ChannelSelector::Mono ? 1 : 2),
      offset_(channel == ChannelSelector::Right ? 1 : 0) {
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
  bands_.push_back(EqualizerBand::HighPass(omega(kHighestEdge, kNominalBandFrequencies[static_cast<std::size_t>(count - 1)])));
  for (const EqualizerBand& band : bands_) {
    for (const CascadeDesign* d : {&band.LowPassHalf(), &band.HighPassHalf()}) {
      for (int k = 0; k < d->Sections(); ++k) {
        if (!std::isfinite((*d)[k].alpha) || !std::isfinite((*d)[k].beta)) valid_ = false;
      }
    }
  }
}

void CEqualizerBank::Reset() {
  for (EqualizerBand& band : bands_) band.Reset();
}

bool CEqualizerBank::Process(std::span<const float> gains, const std::int16_t* in, std::int16_t* out,
                             std::int64_t frames, float* accumulator, Direction direction) {
  const int count = Bands();
  for (int b = 0; b < count - 1; ++b) {
    bands_[static_cast<std::size_t>(b)].Process(gains[static_cast<std::size_t>(b)], in, frames, stride_, offset_,
                                                accumulator, b == 0 ? BandMode::Store : BandMode::Add, divisor_,
                                                out, direction);
  }
  return bands_.back().Process(gains[static_cast<std::size_t>(count - 1)], in, frames, stride_, offset_, accumulator,
                               BandMode::Finish, divisor_, out, direction);
}

}  // namespace velt
