// The small parts of the restoration engine: the large-block lag search, the postfilter and the
// speech analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "restore/block_rebuild.h"
#include "restore/postfilter.h"
#include "restore/speech_analysis.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

TEST(BlockRebuild, LagRuleTakesTheDeepestDescent) {
  struct Case {
    std::vector<float> sums;  // sums[1..]
    int lag;
  };
  const std::vector<Case> cases = {
      {{0, 1, 2, 3, 4, 5}, 0},     // rising all the way: no period
      {{0, 5, 4, 6, 7}, 2},        // one descent
      {{0, 9, 3, 8, 1, 2}, 4},     // two descents: the deeper one
      {{0, 0.5f, 3, 8, 7, 9}, 4},  // the smallest sum at lag 1 has no predecessor
      {{0, 4, 4, 4}, 0},           // flat is no descent
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseLag(c.sums.data(), static_cast<int>(c.sums.size()) - 1), c.lag)
        << c.sums[1] << "," << c.sums[2];
  }
}

TEST(BlockRebuild, LagSearchFindsThePeriodOnEitherSide) {
  // A waveform with period 73 and some noise.
  testing::Random random(3);
  std::vector<float> x(2000);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double phase = 2 * std::numbers::pi * static_cast<double>(i) / 73.0;
    x[i] = static_cast<float>(1000 * std::sin(phase) + 400 * std::sin(3 * phase + 1) +
                              20 * (random.Uniform() - 0.5));
  }
  std::vector<float> sums(kRebuildMaxLag + 1);
  LagSums(x.data(), 1500, kRebuildWindow, -1, kRebuildMaxLag, sums.data());
  EXPECT_EQ(ChooseLag(sums.data(), kRebuildMaxLag) % 73, 0);
  LagSums(x.data(), 100, kRebuildWindow, +1, kRebuildMaxLag, sums.data());
  EXPECT_EQ(ChooseLag(sums.data(), kRebuildMaxLag) % 73, 0);
}

TEST(BlockRebuild, OffsetIsTheFirstMultipleOfTheLagBeyondTheSpan) {
  EXPECT_EQ(RebuildOffset(0, 200), 200);
  EXPECT_EQ(RebuildOffset(100, 200), 300);
  EXPECT_EQ(RebuildOffset(150, 200), 300);
  EXPECT_EQ(RebuildOffset(73, 200), 219);
  EXPECT_EQ(RebuildOffset(500, 16), 500);
}

TEST(Postfilter, PassesAConstantAndFollowsTheRoughness) {
  Postfilter off;
  off.Configure(0, -0.005f, 0.0005f);
  const float window[9] = {1, 2, 3, 4, 50, 6, 7, 8, 9};
  EXPECT_EQ(off.Filter(window, false, 100), 50) << "factor 0 is no postfilter";

  // A smooth output lets r grow; the filter's gain keeps a constant as it is.
  Postfilter smooth;
  smooth.Configure(0.4f, -0.005f, 0.0005f);
  const float flat[9] = {700, 700, 700, 700, 700, 700, 700, 700, 700};
  for (int i = 0; i < 4000; ++i)
    EXPECT_NEAR(smooth.Filter(flat, false, 100), 700.0f, 1e-3);
  EXPECT_FLOAT_EQ(smooth.R(), 1.0f) << "r rises by 0.0005 a sample and stops at 1";
  // Under an alarm r stays where it is.
  const float rough[9] = {0, 900, -900, 900, -900, 900, -900, 900, 0};
  smooth.Filter(rough, true, 100);
  EXPECT_FLOAT_EQ(smooth.R(), 1.0f);
  // A rough output makes it fall, by 0.005 a sample, down to 0.
  for (int i = 0; i < 300; ++i)
    smooth.Filter(i % 2 ? rough : flat, false, 100);
  EXPECT_FLOAT_EQ(smooth.R(), 0.0f);
  EXPECT_GT(smooth.Roughness(), 0.4f);
}

TEST(Postfilter, WeightsFallOffAsPowersOfR) {
  Postfilter p;
  p.Configure(2.0f, -0.005f, 0.5f);  // r jumps to 0.5 after the first sample
  const float zero[9] = {};
  p.Filter(zero, false, 0);
  ASSERT_FLOAT_EQ(p.R(), 0.5f);
  const float impulse[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};  // the sample four to the left
  const float gain = 1 + 2 * (0.5f + 0.25f + 0.125f + 0.0625f);
  EXPECT_FLOAT_EQ(p.Filter(impulse, true, 0), 0.0625f / gain);
}

TEST(SpeechAnalysis, MarksPulsesThatRecurAtAPitchPeriod) {
  std::vector<std::uint8_t> marks(2048, 0);
  SpeechAnalysis speech;
  testing::Random random(5);
  // Glottal-like pulses every 120 samples on top of noise.
  int pulses = 0, marked = 0;
  for (std::int64_t t = 0; t < 8192; ++t) {
    float y = static_cast<float>(30 * (random.Uniform() - 0.5));
    if (t % 120 == 0) y += 3000;
    marks[t & 2047] = 0;  // the ring is reused as the sample passes
    speech.Step(y, t, 0.98f, marks.data(), 2047, 0x40);
    if (t >= 1024 && t % 120 == 0) ++pulses;
    // A pulse is marked within 1024 samples of its arrival; look once it cannot be marked any more.
    const std::int64_t settled = t - 1023;
    if (settled >= 1024 && settled % 120 == 0 && (marks[settled & 2047] & 0x40)) ++marked;
  }
  EXPECT_GT(marked, pulses * 3 / 4) << marked << " of " << pulses;

  // Noise alone has no pitch.
  std::fill(marks.begin(), marks.end(), 0);
  SpeechAnalysis quiet;
  int noiseMarks = 0;
  for (std::int64_t t = 0; t < 8192; ++t) {
    marks[t & 2047] = 0;
    quiet.Step(static_cast<float>(1000 * (random.Uniform() - 0.5)), t, 0.98f, marks.data(), 2047, 0x40);
    if (t >= 1023 && (marks[(t - 1023) & 2047] & 0x40)) ++noiseMarks;
  }
  EXPECT_LT(noiseMarks, 20);
}

}  // namespace
}  // namespace velt
