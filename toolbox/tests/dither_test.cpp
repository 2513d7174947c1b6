#include "toolbox/dither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/wave_header.h"
#include "toolbox/format_change.h"

namespace velt {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The amplitude of the component at frequency f (cycles per sample) over the whole block.
double Amplitude(const std::vector<double>& x, double f) {
  double re = 0, im = 0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    re += x[n] * std::cos(2 * kPi * f * static_cast<double>(n));
    im += x[n] * std::sin(2 * kPi * f * static_cast<double>(n));
  }
  return 2 * std::hypot(re, im) / static_cast<double>(x.size());
}

std::vector<double> Reduced(const std::vector<float>& in, Dither dither) {
  std::vector<float> out = in;
  WordReducer reducer(SampleFormat::Pcm16, 1, dither);
  reducer.Reduce(out.data(), static_cast<std::int64_t>(out.size()));
  std::vector<double> result(out.begin(), out.end());
  return result;
}

// TPDF dither at 16 bits leaves an error of LSB²/4 in power whatever the signal: −96.3 dBFS RMS.
TEST(Dither, TpdfAddsNoiseAtItsExpectedLevelAndEveryValueIsAWholeStep) {
  std::vector<float> in(200000);
  for (std::size_t n = 0; n < in.size(); ++n)
    in[n] = static_cast<float>(9000.0 * std::sin(2 * kPi * 0.0123 * static_cast<double>(n)) + 0.37);
  const std::vector<double> out = Reduced(in, Dither::Tpdf);
  double power = 0;
  for (std::size_t n = 0; n < in.size(); ++n) {
    ASSERT_EQ(out[n], std::round(out[n]));
    power += (out[n] - in[n]) * (out[n] - in[n]);
  }
  const double dbfs = 10 * std::log10(power / static_cast<double>(in.size()) / (32768.0 * 32768.0));
  EXPECT_NEAR(dbfs, 10 * std::log10(0.25 / (32768.0 * 32768.0)), 0.2);
  EXPECT_NEAR(dbfs, -96.3, 0.2);
}

// A sine of a few steps: rounding alone puts its error into harmonics; dither leaves none above the
// noise around them.
TEST(Dither, ALowLevelSineKeepsNoHarmonicsWithDitherAndHasThemWithout) {
  const double f = 1000.0 / 44100.0;
  std::vector<float> in(1 << 16);
  for (std::size_t n = 0; n < in.size(); ++n)
    in[n] = static_cast<float>(2.3 * std::sin(2 * kPi * f * static_cast<double>(n)));  // about -83 dBFS
  auto harmonicToNoise = [&](const std::vector<double>& out) {
    std::vector<double> error(out.size());
    for (std::size_t n = 0; n < out.size(); ++n)
      error[n] = out[n] - in[n];
    double harmonic = 0, noise = 0;
    for (int k = 2; k <= 5; ++k) {
      harmonic = std::max(harmonic, Amplitude(error, k * f));
      // The noise floor beside the harmonic, off any harmonic.
      noise += (Amplitude(error, (k + 0.37) * f) + Amplitude(error, (k + 0.61) * f)) / 8;
    }
    return harmonic / noise;
  };
  EXPECT_LT(harmonicToNoise(Reduced(in, Dither::Tpdf)), 4.0);
  EXPECT_GT(harmonicToNoise(Reduced(in, Dither::None)), 20.0);
  // Both keep the sine itself.
  EXPECT_NEAR(Amplitude(Reduced(in, Dither::Tpdf), f), 2.3, 0.05);
}

// Shaped dither moves its noise up: less than TPDF's at low frequencies, more near the top.
TEST(Dither, ShapedNoiseRisesTowardHighFrequencies) {
  std::vector<float> in(1 << 15, 0.25F);
  const std::vector<double> tpdf = Reduced(in, Dither::Tpdf);
  const std::vector<double> shaped = Reduced(in, Dither::Shaped);
  auto band = [&](const std::vector<double>& out, double from, double to) {
    double sum = 0;
    for (double f = from; f < to; f += 0.0031)
      sum += Amplitude(out, f);
    return sum;
  };
  EXPECT_LT(band(shaped, 0.001, 0.05), band(tpdf, 0.001, 0.05) / 3);
  EXPECT_GT(band(shaped, 0.40, 0.49), band(tpdf, 0.40, 0.49) * 1.5);
}

// Dither is applied only where resolution is lost; 32-bit and float targets are never reduced.
TEST(Dither, OnlyWhereResolutionIsLost) {
  struct Case {
    WaveHeader source;
    SampleFormat target;
    int rate;
    Dither expected;
  };
  const Case cases[] = {
      {WaveHeader::Pcm(2, 96000, 24), SampleFormat::Pcm16, 0, Dither::Tpdf},
      {WaveHeader::Float(2, 48000), SampleFormat::Pcm24, 0, Dither::Tpdf},
      {WaveHeader::Pcm(2, 44100, 16), SampleFormat::Pcm24, 0, Dither::None},
      {WaveHeader::Pcm(2, 44100, 16), SampleFormat::Pcm24, 48000, Dither::Tpdf},
      {WaveHeader::Pcm(1, 22050, 8), SampleFormat::Pcm16, 0, Dither::None},
      {WaveHeader::Pcm(2, 96000, 24), SampleFormat::Float32, 0, Dither::None},
  };
  for (const Case& c : cases) {
    FormatChange change;
    change.target = c.target;
    change.rate = c.rate;
    EXPECT_EQ(EffectiveDither(c.source, change), c.expected)
        << c.source.bitsPerSample << " -> " << SampleFormatName(c.target);
  }
  std::vector<float> samples = {0.3F, -1.7F, 1e6F};
  WordReducer none(SampleFormat::Float32, 1, Dither::Tpdf);
  EXPECT_FALSE(none.Active());
  none.Reduce(samples.data(), 3);
  EXPECT_EQ(samples, (std::vector<float>{0.3F, -1.7F, 1e6F}));
}

}  // namespace
}  // namespace velt
