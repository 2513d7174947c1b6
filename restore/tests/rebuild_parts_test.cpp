// The small parts of the restoration engine: the large-block lag search, the postfilter and the
// speech analysis.
#include <gtest/gtest.h>

#include <algorithm>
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

double GapSnrDb(const std::vector<float>& truth, const std::vector<float>& x, int from, int to) {
  double s = 0, e = 0;
  for (int t = from; t < to; ++t) {
    s += static_cast<double>(truth[t]) * truth[t];
    e += std::pow(static_cast<double>(x[t]) - truth[t], 2);
  }
  return 10 * std::log10(s / std::max(e, 1e-12));
}

TEST(GapInterpolation, PartialsRunThroughTheGapFromBothSides) {
  // Three partials with a little noise; the gap's samples are wiped to a constant first.
  testing::Random random(5);
  std::vector<float> truth(6000);
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const double t = static_cast<double>(i);
    truth[i] = static_cast<float>(3000 * std::sin(0.031 * t) + 1500 * std::sin(0.117 * t + 1) +
                                  700 * std::sin(0.29 * t + 2) + 10 * (random.Uniform() - 0.5));
  }
  GapInterpolator interpolator(1500);
  for (int gap : {16, 300, 1500}) {
    SCOPED_TRACE(gap);
    std::vector<float> x = truth;
    const int at = 3000 - gap / 2;
    std::fill(x.begin() + at, x.begin() + at + gap, 9999.0f);
    ASSERT_TRUE(interpolator.Interpolate(x.data(), at, gap, 6000 - at - gap));
    EXPECT_GT(interpolator.Order(), 20);
    EXPECT_GT(GapSnrDb(truth, x, at, at + gap), 30.0);
    EXPECT_TRUE(std::equal(x.begin(), x.begin() + at, truth.begin())) << "the sides stay as they are";
    EXPECT_TRUE(std::equal(x.begin() + at + gap, x.end(), truth.begin() + at + gap));
  }
  // Only the nearest context counts: a far-away stretch of garbage changes nothing.
  std::vector<float> near = truth, far = truth;
  std::fill(far.begin(), far.begin() + 300, 30000.0f);
  const int at = 5500;
  ASSERT_TRUE(interpolator.Interpolate(near.data(), at, 100, 400));
  ASSERT_TRUE(interpolator.Interpolate(far.data(), at, 100, 400));
  EXPECT_TRUE(std::equal(near.begin() + at, near.begin() + at + 100, far.begin() + at));
}

TEST(GapInterpolation, EdgesSilenceAndTooLongGaps) {
  GapInterpolator interpolator(200);
  // A gap at the very start is extrapolated backwards from the right side alone.
  std::vector<float> x(2000);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(2000 * std::sin(0.05 * static_cast<double>(i)));
  std::vector<float> start = x;
  std::fill(start.begin(), start.begin() + 50, 0.0f);
  ASSERT_TRUE(interpolator.Interpolate(start.data(), 0, 50, 1950));
  EXPECT_GT(GapSnrDb(x, start, 0, 50), 20.0);
  // Digital silence on both sides (around an offset): the gap becomes that level, nothing else.
  std::vector<float> silent(1000, -3.0f);
  silent[500] = 20000;
  interpolator.Interpolate(silent.data(), 450, 100, 450);
  for (float v : silent)
    ASSERT_NEAR(v, -3.0f, 1e-3);
  // No sides at all, or a gap beyond the working memory: left to the caller.
  std::vector<float> lonely(10, 5.0f);
  EXPECT_FALSE(interpolator.Interpolate(lonely.data(), 0, 10, 0));
  std::vector<float> longGap(1000, 1.0f);
  EXPECT_FALSE(interpolator.Interpolate(longGap.data(), 100, 201, 699));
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
