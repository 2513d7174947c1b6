// Writes the bundled example recordings: a few seconds of a worn disc transfer, made from
// harmonic tones with a little hiss and a scattering of clicks and crackle at known places, after a
// lead-in of hiss alone.
// Deterministic, so every build makes the same bytes.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "core/wave_file.h"

namespace {

class Random {
 public:
  std::uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
  }
  double Uniform() { return (Next() >> 8) / 16777216.0; }
  double Gauss() {
    double s = 0;
    for (int i = 0; i < 12; ++i)
      s += Uniform();
    return s - 6.0;
  }

 private:
  std::uint32_t state_ = 12345;
};

constexpr double kLeadIn = 0.6;  // seconds

bool WriteTake(const std::string& path, int channels, int rate, double seconds) {
  const auto frames = static_cast<std::int64_t>(seconds * rate);
  std::vector<double> signal(static_cast<std::size_t>(frames * channels));
  Random random;
  // A slow chord progression with decaying notes.
  const double notes[] = {220.0, 277.18, 329.63, 440.0, 196.0, 246.94, 293.66, 392.0};
  for (std::int64_t i = 0; i < frames; ++i) {
    // The lead-in groove: hiss (and clicks) alone before the music, where a NoisePrint is taken.
    const double t = static_cast<double>(i) / rate - kLeadIn;
    const int chord = static_cast<int>(t / 1.25) % 2;
    const double local = std::fmod(t, 1.25);
    double v = 0;
    for (int n = 0; n < 4; ++n) {
      const double f = notes[chord * 4 + n];
      for (int h = 1; h <= 4; ++h)
        v += std::sin(2 * std::numbers::pi * f * h * t) * 0.5 / h;
    }
    v *= t < 0 ? 0.0 : 2500.0 * std::exp(-1.2 * local);
    for (int c = 0; c < channels; ++c)
      signal[static_cast<std::size_t>(i * channels + c)] = v * (c ? 0.9 : 1.0) + 40.0 * random.Gauss();
  }
  // Clicks: short impulsive bursts, 1 to 40 samples wide, a few per second.
  const auto clicks = static_cast<int>(seconds * 4);
  for (int k = 0; k < clicks; ++k) {
    const auto at = static_cast<std::int64_t>(random.Uniform() * (frames - 100)) + 50;
    const int width = 1 + static_cast<int>(random.Uniform() * random.Uniform() * 40);
    const double height = (random.Uniform() < 0.5 ? -1 : 1) * (4000 + random.Uniform() * 16000);
    for (int w = 0; w < width; ++w) {
      const double shape = std::sin(std::numbers::pi * (w + 0.5) / width);
      for (int c = 0; c < channels; ++c) {
        signal[static_cast<std::size_t>((at + w) * channels + c)] += height * shape * (c ? 0.7 : 1.0);
      }
    }
  }
  std::vector<std::int16_t> samples(signal.size());
  for (std::size_t i = 0; i < signal.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(std::clamp(std::lround(signal[i]), -32768L, 32767L));
  }
  velt::WaveFile file;
  if (!file.Open(path, velt::kOpenCreateReadWrite)) return false;
  file.SetHeader(velt::WaveHeader::Pcm(channels, rate, 16));
  const bool written = file.Write(samples.data(), frames) == frames;
  return file.FlushHeader() && file.Close() && written;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  if (!WriteTake(folder + "/take.wav", 2, 44100, 5.0 + kLeadIn)) {
    fmt::print(stderr, "make_examples: cannot write {}/take.wav\n", folder);
    return 1;
  }
  return 0;
}
