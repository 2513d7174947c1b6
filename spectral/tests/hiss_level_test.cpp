#include "spectral/hiss_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

double Variance(const std::vector<std::int16_t>& x) {
  double sum = 0, squares = 0;
  for (const std::int16_t v : x) {
    sum += v;
    squares += static_cast<double>(v) * v;
  }
  const double n = static_cast<double>(x.size());
  return squares / n - (sum / n) * (sum / n);
}

double Decibels(double ratio) {
  return 10.0 * std::log10(ratio);
}

struct HissCase {
  std::string name;
  int channels;
  int rate;
  // Of every second of sound, how much is loud and rich up to the top of the spectrum; the rest is a
  // pause where the hiss is alone.
  double loudShare;
  double silentLead;     // seconds of digital silence before the sound
  double hissAlone = 0;  // seconds of hiss alone where the sound starts, before the music
};

// Music whose top octaves are busy most of the time, hiss of a known level throughout, and pauses:
// the measurement must find the hiss, not the music.
TEST(HissLevel, FindsTheHissUnderMusicThatFillsTheSpectrum) {
  const HissCase cases[] = {
      {"stereo 44.1 kHz, silence before", 2, 44100, 0.85, 0.5},
      {"mono 22.05 kHz, short pauses", 1, 22050, 0.9, 0.0},
      {"mono 96 kHz", 1, 96000, 0.8, 0.2},
      // No pause at all: the lead-in, 3 % of the file, is the only place where the hiss is alone.
      {"mono 44.1 kHz, hiss alone only in a short lead-in", 1, 44100, 1.0, 0.0, 0.12},
  };
  for (const HissCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    const std::int64_t lead = static_cast<std::int64_t>(c.silentLead * c.rate);
    const std::int64_t alone = static_cast<std::int64_t>(c.hissAlone * c.rate);
    const std::int64_t frames = lead + alone + 4 * static_cast<std::int64_t>(c.rate);
    const auto hiss = testing::Noise((frames - lead) * c.channels, 11, 600);
    std::vector<std::int16_t> x(static_cast<std::size_t>(frames * c.channels), 0);
    for (std::int64_t t = lead; t < frames; ++t) {
      const double second = static_cast<double>(t - lead - alone) / c.rate;
      const bool loud = second >= 0 && second - std::floor(second) < c.loudShare;
      // A sawtooth: harmonics at every multiple of 220 Hz up to the top of the spectrum.
      const double phase = 220.0 * second - std::floor(220.0 * second);
      const double music = loud ? 9000.0 * (2.0 * phase - 1.0) : 0.0;
      for (int ch = 0; ch < c.channels; ++ch) {
        const std::size_t i = static_cast<std::size_t>(t * c.channels + ch);
        x[i] = static_cast<std::int16_t>(std::lround(music) +
                                         hiss[static_cast<std::size_t>((t - lead) * c.channels + ch)]);
      }
    }
    testing::WriteCanonicalWave(dir.File("take.wav"), c.channels, c.rate, 16, x);
    WaveFile file;
    ASSERT_TRUE(file.Open(dir.File("take.wav"), kOpenRead));
    const auto level = MeasureHiss(file);
    ASSERT_TRUE(level);
    EXPECT_GT(level->frames, 0);
    EXPECT_NEAR(Decibels(level->variance / Variance(hiss)), 0.0, 1.0);
    // The gain assumes the measured hiss.
    const double assumed = std::pow(10.0, DeHissGainFor(*level, 16) - 0.4);
    EXPECT_NEAR(Decibels(assumed / level->variance), 0.0, 0.01);
  }
}

TEST(HissLevel, EightBitFilesAndDigitalSilence) {
  testing::ScratchDir dir;
  // 8-bit: hiss of a few steps around the middle byte.
  const auto hiss = testing::Noise(3 * 22050, 5, 4);
  std::vector<std::int16_t> scaled;
  for (const std::int16_t v : hiss)
    scaled.push_back(static_cast<std::int16_t>(v * 256));
  testing::WriteCanonicalWave(dir.File("eight.wav"), 1, 22050, 8, scaled);
  WaveFile eight;
  ASSERT_TRUE(eight.Open(dir.File("eight.wav"), kOpenRead));
  eight.SetConvert8(false);
  const auto level = MeasureHiss(eight);
  ASSERT_TRUE(level);
  // The quietest frames of a short stationary hiss lie a little under its mean.
  const double error = Decibels(level->variance / (Variance(hiss) * 256.0 * 256.0));
  EXPECT_GT(error, -2.5);
  EXPECT_LT(error, 0.5);
  EXPECT_FALSE(eight.Convert8());  // the file is left reading as it did
  // In byte units the engine assumes 10^(0.7 g - 0.4) / 256.
  const double assumed = std::pow(10.0, 0.7 * DeHissGainFor(*level, 8) - 0.4) / 256.0;
  EXPECT_NEAR(Decibels(assumed / Variance(hiss)), Decibels(level->variance / (Variance(hiss) * 65536.0)),
              0.05);

  // Nothing but digital silence: no hiss, and the gain that removes nothing.
  testing::WriteCanonicalWave(dir.File("silent.wav"), 2, 44100, 16, std::vector<std::int16_t>(2 * 44100, 0));
  WaveFile silent;
  ASSERT_TRUE(silent.Open(dir.File("silent.wav"), kOpenRead));
  const auto none = MeasureHiss(silent);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->frames, 0);
  EXPECT_EQ(DeHissGainFor(*none, 16), 0.0f);
}

}  // namespace
}  // namespace velt
