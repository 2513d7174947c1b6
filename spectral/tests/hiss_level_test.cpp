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

TEST(HissLevel, FindsATransfersHissBelowTwentyKilohertzAtNinetySixKilohertz) {
  // A 24-bit 96 kHz transfer: tape hiss up to 20 kHz (white noise through a windowed-sinc low-pass),
  // and above it only the converter's own noise, far below a 16-bit step. The hiss must be measured
  // where it is, as the level of the white noise it came from.
  constexpr int kRate = 96000;
  constexpr int kTaps = 255;
  const std::int64_t frames = 3 * kRate;
  const auto white = testing::Noise(frames + kTaps, 21, 600);
  std::vector<double> taps(kTaps);
  const double cut = 20000.0 / kRate;
  for (int k = 0; k < kTaps; ++k) {
    const double n = k - (kTaps - 1) / 2.0;
    const double sinc = n == 0 ? 2 * cut : std::sin(2 * std::numbers::pi * cut * n) / (std::numbers::pi * n);
    taps[static_cast<std::size_t>(k)] =
        sinc * (0.54 - 0.46 * std::cos(2 * std::numbers::pi * k / (kTaps - 1)));
  }
  testing::Random random(5);
  std::vector<float> x(static_cast<std::size_t>(frames));
  for (std::int64_t t = 0; t < frames; ++t) {
    double v = 0;
    for (int k = 0; k < kTaps; ++k)
      v += taps[static_cast<std::size_t>(k)] * white[static_cast<std::size_t>(t + k)];
    x[static_cast<std::size_t>(t)] = static_cast<float>(v + 0.02 * (random.Uniform() - 0.5));
  }
  testing::ScratchDir dir;
  {
    WaveFile file;
    ASSERT_TRUE(file.Open(dir.File("transfer.wav"), kOpenCreateReadWrite));
    ASSERT_TRUE(file.SetHeader(WaveHeader::Pcm(1, kRate, 24)));
    ASSERT_EQ(file.WriteSamples(x.data(), frames), frames);
    ASSERT_TRUE(file.FlushHeader() && file.Close());
  }
  WaveFile file;
  ASSERT_TRUE(file.Open(dir.File("transfer.wav"), kOpenRead));
  const auto level = MeasureHiss(file);
  ASSERT_TRUE(level);
  EXPECT_GT(level->frames, 0);
  // The quietest frames of a short stationary hiss lie a little under its mean.
  const double error = Decibels(level->variance / Variance(white));
  EXPECT_GT(error, -1.5);
  EXPECT_LT(error, 0.5);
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
