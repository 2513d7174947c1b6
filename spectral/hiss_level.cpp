#include "spectral/hiss_level.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/wave_file.h"
#include "spectral/real_fft.h"

namespace velt {

namespace {

// The histogram of log10(variance): 0.01 apart from 1e-3 to 1e10 in 16-bit units.
constexpr double kLowestLog = -3.0;
constexpr double kStep = 0.01;
constexpr std::size_t kCells = 1300;
// Below this a frame is taken for digital silence: a quarter of the variance of one least
// significant bit of 16 bits is already more than any hiss leaves when it is there at all.
constexpr double kSilence = 1e-2;
// The hiss is the level of the quietest frames: a recording's only noise-only stretch, its lead-in,
// may be a few percent of it, and a higher share took the music's own quiet top for hiss (30 dB
// above the hiss of a clean transfer). So low a share already lies below the level, which is why no
// margin is taken off it.
constexpr double kPercentile = 0.01;

}  // namespace

std::optional<HissLevel> MeasureHiss(WaveFile& source) {
  const WaveHeader& format = source.Header();
  const int channels = std::max<int>(1, format.channels);
  // Above 48 kHz the frames keep about their 44.1 kHz length in time, and the hiss is looked for where
  // it lies at 44.1 kHz (11 to 19.8 kHz): above 20 kHz a transfer carries little but its converter's
  // own noise, far below the tape's hiss, and would pass for the quietest stretch.
  const bool high = format.samplesPerSec > 48000;
  const int m = high ? RealFft::kMaxPoints : format.samplesPerSec > 30000 ? 1024 : 512;
  const double band = high ? 44100.0 / format.samplesPerSec : 1.0;
  const std::int64_t length = source.GetLength();
  if (length < 0) return std::nullopt;

  std::vector<float> window(static_cast<std::size_t>(m));
  double windowEnergy = 0;
  for (int i = 0; i < m; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / m);
    window[static_cast<std::size_t>(i)] = static_cast<float>(w);
    windowEnergy += w * w;
  }
  const int lowBin = static_cast<int>(0.25 * band * m);
  const int highBin = static_cast<int>(0.45 * band * m);
  std::vector<float> samples(static_cast<std::size_t>(m) * static_cast<std::size_t>(channels));
  std::vector<float> spectrum(static_cast<std::size_t>(m) + 2);
  std::vector<float> power(static_cast<std::size_t>(highBin - lowBin));
  std::array<std::int64_t, kCells> histogram{};
  RealFft fft;
  fft.Prepare(m, spectrum.data());

  const std::int64_t available = length / m;
  const std::int64_t stride = std::max<std::int64_t>(1, (available + kHissMaxFrames - 1) / kHissMaxFrames);
  HissLevel level;
  bool readFailed = false;
  for (std::int64_t frame = 0; frame < available; frame += stride) {
    if (source.Seek(frame * m, SeekOrigin::Begin) < 0 || source.ReadSamples(samples.data(), m) != m) {
      readFailed = true;
      break;
    }
    for (int c = 0; c < channels; ++c) {
      for (int i = 0; i < m; ++i) {
        spectrum[static_cast<std::size_t>(i) + 1] =
            window[static_cast<std::size_t>(i)] * samples[static_cast<std::size_t>(i * channels + c)];
      }
      fft.Forward();
      for (int k = lowBin; k < highBin; ++k) {
        const float re = spectrum[static_cast<std::size_t>(1 + k)];
        const float im = spectrum[static_cast<std::size_t>(m + 1 - k)];
        power[static_cast<std::size_t>(k - lowBin)] = re * re + im * im;
      }
      auto middle = power.begin() + static_cast<std::ptrdiff_t>(power.size() / 2);
      std::nth_element(power.begin(), middle, power.end());
      const double variance = *middle / std::numbers::ln2 / windowEnergy;
      if (variance < kSilence) continue;
      const double cell = std::floor((std::log10(variance) - kLowestLog) / kStep);
      ++histogram[static_cast<std::size_t>(std::clamp(cell, 0.0, static_cast<double>(kCells - 1)))];
      ++level.frames;
    }
  }
  if (readFailed) return std::nullopt;
  if (level.frames == 0) return level;
  const auto wanted = static_cast<std::int64_t>(std::ceil(kPercentile * static_cast<double>(level.frames)));
  std::int64_t seen = 0;
  for (std::size_t cell = 0; cell < kCells; ++cell) {
    seen += histogram[cell];
    if (seen >= wanted) {
      level.variance = std::pow(10.0, kLowestLog + (static_cast<double>(cell) + 0.5) * kStep);
      break;
    }
  }
  return level;
}

float DeHissGainFor(const HissLevel& level, int bitsPerSample) {
  if (level.frames == 0 || level.variance <= 0) return 0.0f;
  // The engine assumes a variance of 10^(g - 0.4) in 16-bit units, or 10^(0.7 g - 0.4) / 256 in
  // 8-bit units (which the measurement has scaled up by 256^2).
  const double log = std::log10(level.variance);
  const double gain = bitsPerSample == 8 ? (log - std::log10(256.0) + 0.4) / 0.7 : log + 0.4;
  return std::clamp(static_cast<float>(gain), 0.0f, 10.0f);
}

}  // namespace velt
