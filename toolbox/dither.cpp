/*
 * Names the three dither modes, offers them as a choice row, and reduces float samples to the step
 * of an 8-, 16- or 24-bit word. A WordReducer keeps one random state and one rounding error per
 * channel across Reduce calls, so consecutive blocks of a stream must pass through the same
 * reducer in order.
 */
#include "toolbox/dither.h"

#include <cmath>
#include <utility>

namespace velt {

std::string_view DitherKey(Dither dither) {
  switch (dither) {
    case Dither::None:
      return "none";
    case Dither::Tpdf:
      return "tpdf";
    case Dither::Shaped:
      return "shaped";
  }
  // A value outside the enumeration falls back to the default key.
  return "tpdf";
}

std::optional<Dither> DitherFromKey(std::string_view key) {
  for (const Dither d : {Dither::None, Dither::Tpdf, Dither::Shaped}) {
    if (DitherKey(d) == key) return d;
  }
  return std::nullopt;
}

ParameterSpec DitherRow(std::string help) {
  ParameterSpec dither;
  dither.key = "dither";
  dither.label = "Dither";
  dither.kind = ParameterKind::Choice;
  dither.entries = {
      {"none", static_cast<double>(Dither::None), "rounding only"},
      {"tpdf", static_cast<double>(Dither::Tpdf), "triangular noise of one step"},
      {"shaped", static_cast<double>(Dither::Shaped), "the same moved toward high frequencies"}};
  dither.defaultValue = static_cast<double>(Dither::Tpdf);
  dither.help = std::move(help);
  return dither;
}

WordReducer::WordReducer(SampleFormat target, int channels, Dither dither, std::uint32_t seed)
    : dither_(dither), channels_(channels), state_(seed ? seed : 1U) {
  switch (target) {
    case SampleFormat::Pcm8:
      step_ = 256.0;
      lowest_ = -128.0;
      highest_ = 127.0;
      active_ = true;
      break;
    case SampleFormat::Pcm16:
      step_ = 1.0;
      lowest_ = -32768.0;
      highest_ = 32767.0;
      active_ = true;
      break;
    case SampleFormat::Pcm24:
      step_ = 1.0 / 256.0;
      lowest_ = -8388608.0;
      highest_ = 8388607.0;
      active_ = true;
      break;
    default:
      active_ = false;
      break;
  }
  error_.assign(static_cast<std::size_t>(channels_ > 0 ? channels_ : 1), 0.0);
}

float WordReducer::NextTriangle() {
  // xorshift32: fast, and plenty for noise that only has to be white and uncorrelated with the music.
  auto next = [this] {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Scales the top 24 bits of the state into [0, 1). The difference of two draws lies in (-1, 1)
    // with a triangular density.
    return static_cast<float>(state_ >> 8) * (1.0F / 16777216.0F);
  };
  const float a = next();
  return a - next();
}

void WordReducer::Reduce(float* samples, std::int64_t frames) {
  if (!active_) return;
  const double scale = 1.0 / step_;
  for (std::int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels_; ++c) {
      float& sample = samples[i * channels_ + c];
      if (sample != sample) {
        sample = 0.0F;
        continue;
      }
      double& error = error_[static_cast<std::size_t>(c)];
      double v = static_cast<double>(sample) * scale;
      // Shaping example at 16 bits: 100.3 rounds to 100 with error -0.3. The next 100.3 becomes
      // 100.6 and rounds to 101, so the error alternates in sign.
      if (dither_ == Dither::Shaped) v -= error;
      const double noise = dither_ == Dither::None ? 0.0 : static_cast<double>(NextTriangle());
      double y = std::nearbyint(v + noise);
      // The error fed back is that of the rounding, never of a clamp: a clipped stretch must not
      // push the next samples away.
      error = y - v;
      // An error larger than two steps is dropped instead of being fed back.
      if (error > 2.0 || error < -2.0) error = 0.0;
      if (y < lowest_) y = lowest_;
      if (y > highest_) y = highest_;
      sample = static_cast<float>(y * step_);
    }
  }
}

}  // namespace velt
