/*
 * Builds reproducible test signals: a sine rounded to 16-bit values and copied to each channel of
 * a frame, and noise drawn from the seeded Random generator.
 */
#include "testsupport/signals.h"

#include <cmath>
#include <numbers>

namespace velt::testing {

std::vector<std::int16_t> Sine(std::int64_t frames, int channels, double frequency, double rate,
                               double amplitude) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames * channels));
  for (std::int64_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
    for (int c = 0; c < channels; ++c)
      out[static_cast<std::size_t>(i * channels + c)] = static_cast<std::int16_t>(std::lround(v));
  }
  return out;
}

std::vector<std::int16_t> Noise(std::int64_t samples, std::uint32_t seed, int amplitude) {
  Random random(seed);
  std::vector<std::int16_t> out(static_cast<std::size_t>(samples));
  for (auto& s : out)
    s = static_cast<std::int16_t>(random.Between(-amplitude - (amplitude == 32767 ? 1 : 0), amplitude));
  return out;
}

}  // namespace velt::testing
