/*
 * Builds and runs the second-order section cascades declared in the header. Butterworth computes
 * each section's damping and β, γ, α once, at construction. On every Process call a cascade copies
 * its history into a fixed-size local array, runs the channel's frames through the
 * section_kernels.h kernels, and writes the history back, so consecutive blocks continue one
 * signal. The band-pass and band-stop classes share TwoHalfCascade's loop and differ only in the
 * join that combines the two halves. The notch keeps four double-precision history values of its
 * own and has its own loop.
 */
#include "toolbox/section_cascade.h"

#include <cassert>
#include <cmath>

#include "toolbox/section_kernels.h"

namespace velt {

namespace {

constexpr double kPi = kTwoPi / 2.0;

// Mono frames are consecutive samples. Left and Right step over interleaved pairs, with Right
// starting at index 1 of each pair.
int StrideOf(ChannelSelector channel) {
  return channel == ChannelSelector::Mono ? 1 : 2;
}
int OffsetOf(ChannelSelector channel) {
  return channel == ChannelSelector::Right ? 1 : 0;
}

}  // namespace

CascadeDesign CascadeDesign::Butterworth(SectionForm form, int order, float omega) {
  // An even order from 2 to 14 gives 1 to 7 sections, which fits the 7 slots of section_.
  assert(order >= 2 && order <= 2 * kMaxSections && order % 2 == 0 && "a cascade has 1 to 7 sections");
  CascadeDesign design;
  design.form_ = form;
  design.sections_ = order / 2;
  const double w = omega;
  const double sinW = std::sin(w);
  const double cosW = std::cos(w);
  for (int k = 0; k < design.sections_; ++k) {
    // For order 4 this gives k = 0: 2·sin(3π/8) ≈ 1.848 and k = 1: 2·sin(π/8) ≈ 0.765, the largest
    // damping first.
    const double d = 2.0 * std::sin((order - 1 - 2 * k) * kPi / (2.0 * order));
    const double beta = (1.0 - sinW * d / 2.0) / (2.0 * (1.0 + sinW * d / 2.0));
    const double gamma = cosW * (beta + 0.5);
    // With these α the lowpass section has unit gain at DC. There the input sum is 4x, so the gain
    // is 8α / (1 − 2γ + 2β) = 2(β + ½ − γ) / (2β + 1 − 2γ) = 1. The highpass α gives the same unit
    // gain at Nyquist.
    const double alpha =
        form == SectionForm::LowPass ? (beta + 0.5 - gamma) / 4.0 : (beta + 0.5 + gamma) / 4.0;
    // Slots at and after sections_ keep their zero-initialised values.
    Section& s = design.section_[static_cast<std::size_t>(k)];
    s.damping = static_cast<float>(d);
    s.beta = static_cast<float>(beta);
    s.gamma = static_cast<float>(gamma);
    s.alpha = static_cast<float>(alpha);
  }
  return design;
}

FilterCascade::FilterCascade(ChannelSelector channel)
    : stride_(StrideOf(channel)), offset_(OffsetOf(channel)) {}

namespace {

// One cascade of a single form over a channel, the history copied into locals for the block.
template <SectionForm kForm, typename Sample>
bool RunCascade(const CascadeDesign& design, CascadeHistory& history, const Sample* in, Sample* out,
                std::int64_t frames, int stride, int offset, Direction direction) {
  // WithSectionCount turns the runtime section count into the compile-time kN, so the local
  // history array and the kernel loop have fixed sizes.
  return kernel::WithSectionCount(design.Sections(), [&](auto n) {
    constexpr int kN = decltype(n)::value;
    // With N sections only z[0] to z[2N+1] are used; for kN = 3 that is 8 entries. Higher entries
    // of the history are neither read nor written.
    float z[2 * kN + 2];
    for (int i = 0; i < 2 * kN + 2; ++i)
      z[i] = history.z[static_cast<std::size_t>(i)];
    const Section* s = design.data();
    const bool clipped = kernel::RunFrames(in, out, frames, stride, offset, direction,
                                           [&](float x) { return kernel::RunSections<kForm, kN>(s, z, x); });
    // Writing the locals back lets the next Process call continue where this block ended.
    for (int i = 0; i < 2 * kN + 2; ++i)
      history.z[static_cast<std::size_t>(i)] = z[i];
    return clipped;
  });
}

}  // namespace

template <SectionForm kForm>
SingleFormCascade<kForm>::SingleFormCascade(ChannelSelector channel, int order, float omega)
    : FilterCascade(channel), design_(CascadeDesign::Butterworth(kForm, order, omega)) {}

template <SectionForm kForm>
bool SingleFormCascade<kForm>::Process(const std::int16_t* in, std::int16_t* out, std::int64_t frames,
                                       Direction direction) {
  return RunCascade<kForm>(design_, history_, in, out, frames, Stride(), Offset(), direction);
}

template <SectionForm kForm>
bool SingleFormCascade<kForm>::Process(const float* in, float* out, std::int64_t frames,
                                       Direction direction) {
  return RunCascade<kForm>(design_, history_, in, out, frames, Stride(), Offset(), direction);
}

// Both forms are instantiated explicitly here because the member definitions live only in this
// file.
template class SingleFormCascade<SectionForm::LowPass>;
template class SingleFormCascade<SectionForm::HighPass>;

TwoHalfCascade::TwoHalfCascade(ChannelSelector channel, int order, float omegaLowPass, float omegaHighPass)
    : FilterCascade(channel),
      low_(CascadeDesign::Butterworth(SectionForm::LowPass, order, omegaLowPass)),
      high_(CascadeDesign::Butterworth(SectionForm::HighPass, order, omegaHighPass)) {}

void TwoHalfCascade::Reset() {
  lowHistory_.Clear();
  highHistory_.Clear();
}

template <typename Sample, typename Join>
bool TwoHalfCascade::RunHalves(const Sample* in, Sample* out, std::int64_t frames, Direction direction,
                               Join join) {
  // Both halves were designed with the same order, so low_'s section count sizes the arrays and
  // kernels of the high half too.
  return kernel::WithSectionCount(low_.Sections(), [&](auto n) {
    constexpr int kN = decltype(n)::value;
    float zl[2 * kN + 2];
    float zh[2 * kN + 2];
    for (int i = 0; i < 2 * kN + 2; ++i) {
      zl[i] = lowHistory_.z[static_cast<std::size_t>(i)];
      zh[i] = highHistory_.z[static_cast<std::size_t>(i)];
    }
    const Section* sl = low_.data();
    const Section* sh = high_.data();
    const auto low = [&](float x) { return kernel::RunSections<SectionForm::LowPass, kN>(sl, zl, x); };
    const auto high = [&](float x) { return kernel::RunSections<SectionForm::HighPass, kN>(sh, zh, x); };
    // Only the joined result goes through Put, so the intermediate float between the halves is
    // never limited.
    const bool clipped = kernel::RunFrames(in, out, frames, Stride(), Offset(), direction,
                                           [&](float x) { return join(x, low, high); });
    for (int i = 0; i < 2 * kN + 2; ++i) {
      lowHistory_.z[static_cast<std::size_t>(i)] = zl[i];
      highHistory_.z[static_cast<std::size_t>(i)] = zh[i];
    }
    return clipped;
  });
}

// The arguments are swapped: the lowpass half gets the higher edge and the highpass half the lower
// one.
CBandPassCascade::CBandPassCascade(ChannelSelector channel, int order, float omegaLower, float omegaHigher)
    : TwoHalfCascade(channel, order, omegaHigher, omegaLower) {}

namespace {

// Band-pass runs the halves in series, the lowpass output feeding the highpass sections.
constexpr auto kBandPassJoin = [](float x, const auto& low, const auto& high) { return high(low(x)); };
// Band-stop runs the halves in parallel: both get the same x, and their outputs are added.
constexpr auto kBandStopJoin = [](float x, const auto& low, const auto& high) {
  const float lowPassed = low(x);
  return lowPassed + high(x);
};

}  // namespace

bool CBandPassCascade::Process(const std::int16_t* in, std::int16_t* out, std::int64_t frames,
                               Direction direction) {
  return RunHalves(in, out, frames, direction, kBandPassJoin);
}

bool CBandPassCascade::Process(const float* in, float* out, std::int64_t frames, Direction direction) {
  return RunHalves(in, out, frames, direction, kBandPassJoin);
}

CBandStopCascade::CBandStopCascade(ChannelSelector channel, int order, float omegaLower, float omegaHigher)
    : TwoHalfCascade(channel, order, omegaLower, omegaHigher) {}

bool CBandStopCascade::Process(const std::int16_t* in, std::int16_t* out, std::int64_t frames,
                               Direction direction) {
  return RunHalves(in, out, frames, direction, kBandStopJoin);
}

bool CBandStopCascade::Process(const float* in, float* out, std::int64_t frames, Direction direction) {
  return RunHalves(in, out, frames, direction, kBandStopJoin);
}

CNotchCascade::CNotchCascade(ChannelSelector channel, double omega0, double q) : FilterCascade(channel) {
  // The pole radius is set from tan(ω0 / 2Q), half the rejection band in radians, so that the −3 dB
  // points lie f0 / Q apart as the dialog promises. (Scaling it by sin ω0 as well, the way the
  // section damping enters the other filters, would make a 60 Hz notch at 44.1 kHz a hundred times
  // narrower than asked.)
  const double s = std::tan(omega0 / (2.0 * q));
  // The numerator zeros sit at ω0 through delta_, and α = (β + ½)/2 gives unit gain at DC. There
  // the numerator is (β + ½)(2 − 2cos ω0), and the denominator 1 − 2γ + 2β equals the same value.
  beta_ = (1.0 - s) / (2.0 * (1.0 + s));
  gamma_ = std::cos(omega0) * (beta_ + 0.5);
  alpha_ = (beta_ + 0.5) / 2.0;
  delta_ = -2.0 * std::cos(omega0);
}

void CNotchCascade::Reset() {
  x1_ = x2_ = y1_ = y2_ = 0.0;
}

bool CNotchCascade::Process(const std::int16_t* in, std::int16_t* out, std::int64_t frames,
                            Direction direction) {
  return Run(in, out, frames, direction);
}

bool CNotchCascade::Process(const float* in, float* out, std::int64_t frames, Direction direction) {
  return Run(in, out, frames, direction);
}

template <typename Sample>
bool CNotchCascade::Run(const Sample* in, Sample* out, std::int64_t frames, Direction direction) {
  // The state and coefficients are copied into locals for the loop and stored back at the end, so
  // blocks chain.
  double x1 = x1_, x2 = x2_, y1 = y1_, y2 = y2_;
  const double alpha = alpha_, beta = beta_, gamma = gamma_, delta = delta_;
  bool clipped = false;
  auto step = [&](Sample sample, Sample& result) {
    const double x = sample;
    // δ = −2cos ω0 puts the numerator's zero pair on the unit circle at ±ω0.
    const double y = 2.0 * (alpha * ((x + delta * x1) + x2) + gamma * y1 - beta * y2);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    kernel::Put(y, clipped, result);
  };
  const int stride = Stride();
  const int offset = Offset();
  if (direction == Direction::Forward) {
    for (std::int64_t i = 0; i < frames; ++i)
      step(in[offset + i * stride], out[offset + i * stride]);
  } else {
    // i-- > 0 visits frames − 1 down to 0; with zero frames the loop does not run at all.
    for (std::int64_t i = frames; i-- > 0;)
      step(in[offset + i * stride], out[offset + i * stride]);
  }
  x1_ = x1;
  x2_ = x2;
  y1_ = y1;
  y2_ = y2;
  return clipped;
}

}  // namespace velt
