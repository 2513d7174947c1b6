// ComplexFft against a naive DFT, both directions, float and 16-bit input.
#include "spectral/complex_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

TEST(ComplexFft, MatchesTheDftForwardAndInverseAtEverySize) {
  ComplexFft fft;
  ASSERT_TRUE(fft.Init());
  // Every power of two from 1 up to kMaxPoints is checked in both directions against a direct DFT
  // computed in double. Each size seeds its own random input, so a failure at one size reproduces
  // on its own.
  for (int n = 1; n <= ComplexFft::kMaxPoints; n *= 2) {
    testing::Random random(static_cast<std::uint64_t>(n));
    std::vector<float> x(static_cast<std::size_t>(n));
    for (float& v : x)
      v = static_cast<float>(random.Uniform() * 2.0 - 1.0);
    for (bool inverse : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "n " << n << (inverse ? " inverse" : " forward"));
      ASSERT_TRUE(fft.Prepare(n, inverse));
      // Stages is log2 of the size, so n = 1 has 0 stages and n = 2048 has 11.
      EXPECT_EQ(1 << fft.Stages(), n);
      fft.Transform(x.data());
      // The forward transform is compared with e^(-2 pi i k t / n) and the inverse with e^(+...).
      // Neither reference sum is divided by n, so Result is expected unscaled in both directions.
      const double sign = inverse ? 1.0 : -1.0;
      for (int k = 0; k < n; ++k) {
        std::complex<double> sum = 0;
        for (int t = 0; t < n; ++t) {
          // The product k * t is reduced modulo n in long before it becomes an angle. This keeps
          // the angle below 2 pi, so the reference keeps its precision at large k and t: for n =
          // 2048 and k = t = 2047, 2047 * 2047 % 2048 is 1.
          sum += static_cast<double>(x[static_cast<std::size_t>(t)]) *
                 std::polar(1.0, sign * 2.0 * std::numbers::pi *
                                     static_cast<double>(static_cast<long>(k) * t % n) / n);
        }
        // The tolerance grows with sqrt(n) * log2(2n). It is 1e-5 at n = 1, and at n = 1024 it is
        // 1e-5 * 32 * 11, about 3.5e-3.
        const double tolerance = 1e-5 * std::sqrt(static_cast<double>(n)) * std::log2(2.0 * n);
        EXPECT_NEAR(fft.Result()[k].real(), sum.real(), tolerance) << k;
        EXPECT_NEAR(fft.Result()[k].imag(), sum.imag(), tolerance) << k;
      }
    }
  }
}

// The 16-bit and float overloads of Transform must give identical bins for the same values. Bin 0
// of a forward transform must be the plain sum of the inputs, with no imaginary part.
TEST(ComplexFft, TakesSixteenBitSamplesAndLeavesBinZeroAsTheirSum) {
  ComplexFft fft;
  ASSERT_TRUE(fft.Init());
  ASSERT_TRUE(fft.Prepare(64, false));
  const std::vector<std::int16_t> samples = testing::Noise(64, 5, 30000);
  std::vector<float> asFloat(samples.begin(), samples.end());
  fft.Transform(samples.data());
  // The 16-bit results are copied out so they can still be compared after the same object
  // transforms the float input.
  std::vector<std::complex<float>> fromSamples(fft.Result(), fft.Result() + 64);
  double sum = 0;
  for (std::int16_t s : samples)
    sum += s;
  EXPECT_NEAR(fromSamples[0].real(), sum, 1.0);
  EXPECT_NEAR(fromSamples[0].imag(), 0.0, 1e-3);
  fft.Transform(asFloat.data());
  for (int k = 0; k < 64; ++k)
    EXPECT_EQ(fromSamples[static_cast<std::size_t>(k)], fft.Result()[k]);
}

// A rejected Prepare resets Size and Stages to zero even after an earlier good Prepare. It sends
// its message to the user interface given to the constructor, and Release then makes the object
// unusable.
TEST(ComplexFft, ASizeAbove2048ShowsTheWindowMessageAndLeavesSizeZero) {
  testing::ScriptedUserInterface ui;
  ComplexFft fft(&ui);
  ASSERT_TRUE(fft.Init());
  ASSERT_TRUE(fft.Prepare(256, false));
  EXPECT_FALSE(fft.Prepare(4096, false));
  EXPECT_EQ(fft.Size(), 0);
  EXPECT_EQ(fft.Stages(), 0);
  EXPECT_EQ(ui.errors, std::vector<std::string>{"The size of the FFT window is too large !"});
  fft.Release();
  EXPECT_FALSE(fft.Usable());
}

}  // namespace
}  // namespace velt
