#include "spectral/band_split.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velt {
namespace {

TEST(BandSplit, TakesItsCoefficientFromTheSamplingFrequency) {
  EXPECT_FLOAT_EQ(BandSplitAlpha(11025), 0.97f);
  EXPECT_FLOAT_EQ(BandSplitAlpha(22050), 0.98f);
  EXPECT_FLOAT_EQ(BandSplitAlpha(44100), 0.99f);
  EXPECT_FLOAT_EQ(BandSplitAlpha(48000), 0.98f);
  EXPECT_FLOAT_EQ(BandSplitAlpha(8000), 0.98f);
}

TEST(BandSplit, KeepsTheCornerOf441KilohertzAtHigherRates) {
  // The low band's corner, where the one-pole's step response has risen by 1 - alpha per sample:
  // -ln(alpha) * rate / (2 pi) Hz.
  const auto corner = [](long rate) {
    return -std::log(static_cast<double>(BandSplitAlpha(rate))) * static_cast<double>(rate) /
           (2.0 * std::numbers::pi);
  };
  const double reference = corner(44100);
  for (const long rate : {88200L, 96000L, 176400L, 192000L, 384000L}) {
    SCOPED_TRACE(rate);
    EXPECT_NEAR(corner(rate), reference, 0.01 * reference);
  }
}

TEST(BandSplit, FollowsTheOnePoleRecursionAndTheBandsAddUp) {
  BandSplit split;
  split.Reset(0.99f, 100.0f);
  // L <- x + (L - x) alpha
  const BandSplit::Bands first = split.Split(200.0f);
  EXPECT_FLOAT_EQ(first.low, 200.0f + (100.0f - 200.0f) * 0.99f);
  EXPECT_FLOAT_EQ(first.high, 200.0f - first.low);
  float low = first.low;
  for (float x : {-500.0f, 30.0f, 32767.0f, -32768.0f}) {
    const BandSplit::Bands bands = split.Split(x);
    low = x + (low - x) * 0.99f;
    EXPECT_FLOAT_EQ(bands.low, low);
    EXPECT_FLOAT_EQ(bands.low + bands.high, x);
  }
  // A constant settles into the low band; the high band dies away.
  split.Reset(0.98f, 0.0f);
  BandSplit::Bands bands{};
  for (int i = 0; i < 2000; ++i)
    bands = split.Split(1000.0f);
  EXPECT_NEAR(bands.low, 1000.0f, 1e-2f);
  EXPECT_NEAR(bands.high, 0.0f, 1e-2f);
}

}  // namespace
}  // namespace velt
