// Measuring what the toolbox engines did: levels of a frequency in a signal (a Hann-windowed
// single-frequency DFT, independent of any code under test), and small soundfile round trips.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"

namespace velt::testing {

// Amplitude of the component at frequency f in frames [from, to) of one channel.
inline double Amplitude(const std::vector<std::int16_t>& samples, int channels, int channel, double f,
                        double rate, std::int64_t from, std::int64_t to) {
  double re = 0, im = 0, weight = 0;
  const double n = static_cast<double>(to - from);
  for (std::int64_t i = from; i < to; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i - from) / n);
    const double x = samples[static_cast<std::size_t>(i * channels + channel)];
    const double phase = 2.0 * std::numbers::pi * f * static_cast<double>(i) / rate;
    re += w * x * std::cos(phase);
    im -= w * x * std::sin(phase);
    weight += w;
  }
  return 2.0 * std::hypot(re, im) / weight;
}

inline double Db(double ratio) {
  return 20.0 * std::log10(ratio);
}

// Every sample of a soundfile as the soundfile layer presents it (8-bit widened to 16-bit).
inline std::vector<std::int16_t> ReadSamples(const std::string& path, WaveHeader* format = nullptr) {
  WaveFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead)) << path;
  if (format) *format = file.Header();
  const std::int64_t frames = file.GetLength();
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * file.UnitSize() / 2));
  if (frames > 0) {
    EXPECT_EQ(file.Read(samples.data(), frames), frames);
  }
  return samples;
}

// An empty destination with the source's format, open for writing.
inline void CreateLike(WaveFile& destination, const std::string& path, const WaveFile& source) {
  ASSERT_TRUE(destination.Open(path, kOpenCreateReadWrite));
  WaveHeader format = source.Header();
  format.dataSize = 0;
  ASSERT_TRUE(destination.SetHeader(format));
}

// The setting of an engine's round trip: in.wav written from the samples and opened, and a new out.wav
// beside it open for writing, in a scratch folder, with one recording interface for both.
struct RoundTripFiles {
  RoundTripFiles(const std::vector<std::int16_t>& in, int channels, int rate, int bits) {
    WriteCanonicalWave(dir.File("in.wav"), channels, rate, bits, in);
    EXPECT_TRUE(source.Open(dir.File("in.wav"), kOpenRead));
    EXPECT_TRUE(destination.Open(Output(), kOpenCreateReadWrite));
  }
  std::string Output() const { return dir.File("out.wav"); }

  ScratchDir dir;
  ScriptedUserInterface ui;
  WaveFile source{&ui};
  WaveFile destination{&ui};
};

}  // namespace velt::testing
