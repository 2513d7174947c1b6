// Word-length reduction with dither: a 24-bit master made a 16-bit CD track, a float mix made 24-bit.
//
// Samples are float in 16-bit units (core/sample_format.h). Reduce brings each to a whole step of the
// target word, rounding to the nearest step after adding dither:
//   none    rounding only (its error follows the signal: harmonics on quiet passages);
//   tpdf    triangular noise of ±1 step (two uniform draws): the error becomes a steady hiss
//           independent of the signal, LSB²/4 in power (−96.3 dBFS RMS at 16 bits);
//   shaped  the same noise with its error fed back once (1 − z⁻¹), which moves it toward high
//           frequencies where hearing is least sensitive, at the price of more noise in all.
// A target of 32-bit PCM or float holds every value a source has: nothing is reduced. The generator
// is seeded, so a result is the same byte for byte from run to run. Not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/sample_format.h"
#include "run/parameter_table.h"

namespace velt {

enum class Dither { None = 0, Tpdf = 1, Shaped = 2 };

std::string_view DitherKey(Dither dither);
std::optional<Dither> DitherFromKey(std::string_view key);
// The "dither" row of a tool that reduces words: none, tpdf or shaped, tpdf by default.
ParameterSpec DitherRow(std::string help);

class WordReducer {
 public:
  WordReducer(SampleFormat target, int channels, Dither dither, std::uint32_t seed = 0x2545F491U);
  // Whether Reduce changes anything: the target is 8, 16 or 24 bits.
  bool Active() const { return active_; }
  // In place over frames interleaved frames.
  void Reduce(float* samples, std::int64_t frames);

 private:
  float NextTriangle();

  bool active_ = false;
  Dither dither_;
  int channels_;
  double step_ = 1.0;  // 16-bit units per step of the target word
  double lowest_ = 0;  // the word's range in steps
  double highest_ = 0;
  std::uint32_t state_;
  std::vector<double> error_;  // the last error of each channel, for shaping
};

}  // namespace velt
