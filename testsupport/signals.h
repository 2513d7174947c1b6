// Deterministic test signals.
#pragma once

#include <cstdint>
#include <vector>

namespace velt::testing {

// A sine of the given amplitude (full scale 32767), interleaved over channels (the same on each).
std::vector<std::int16_t> Sine(std::int64_t frames, int channels, double frequency, double rate,
                               double amplitude);
// Uniform pseudo-random 16-bit samples from a fixed seed.
std::vector<std::int16_t> Noise(std::int64_t samples, std::uint32_t seed, int amplitude = 32767);

// A small fast generator for reproducible random tests.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed ? seed : 1) {}
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Uniform in [lo, hi].
  std::int64_t Between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  double Uniform() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }

 private:
  std::uint64_t state_;
};

}  // namespace velt::testing
