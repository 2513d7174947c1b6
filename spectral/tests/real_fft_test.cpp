// RealFft against a naive DFT in double precision, at every size it takes.
#include "spectral/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

// A reference DFT in double precision: sign -1 gives the forward transform and +1 the unscaled
// inverse. Reducing k * t modulo n keeps the angle below 2 pi, so large products lose no
// precision.
std::vector<std::complex<double>> NaiveDft(const std::vector<double>& x, int sign) {
  const std::size_t n = x.size();
  std::vector<std::complex<double>> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::complex<double> sum = 0;
    for (std::size_t t = 0; t < n; ++t) {
      sum += x[t] * std::polar(1.0, sign * 2.0 * std::numbers::pi * static_cast<double>(k * t % n) /
                                        static_cast<double>(n));
    }
    out[k] = sum;
  }
  return out;
}

std::vector<double> RandomSequence(int n, std::uint64_t seed) {
  testing::Random random(seed);
  std::vector<double> x(static_cast<std::size_t>(n));
  for (double& v : x)
    v = random.Uniform() * 2000.0 - 1000.0;
  return x;
}

// The element of the half-complex layout that holds Re or Im of bin k.
float Re(const std::vector<float>& a, int k) {
  return a[static_cast<std::size_t>(1 + k)];
}
// Bins 0 and n / 2 are real, so their Im is 0 and not stored. For n = 8, Re of bins 0 to 4 sits in
// a[1..5], and Im of bins 1, 2, 3 sits in a[8], a[7], a[6].
float Im(const std::vector<float>& a, int n, int k) {
  return (k == 0 || k == n / 2) ? 0.0f : a[static_cast<std::size_t>(n + 1 - k)];
}

TEST(RealFft, ForwardMatchesTheDftInTheHalfComplexLayoutAtEverySize) {
  // The arrays are used from element 1, a[1..n]; a[0] is preset to -99 so any write there is
  // caught at the end.
  for (int n = 1; n <= RealFft::kMaxPoints; n *= 2) {
    SCOPED_TRACE(n);
    const std::vector<double> x = RandomSequence(n, static_cast<std::uint64_t>(n) + 7);
    std::vector<float> a(static_cast<std::size_t>(n) + 1, -99.0f);
    for (int t = 0; t < n; ++t)
      a[static_cast<std::size_t>(t + 1)] = static_cast<float>(x[static_cast<std::size_t>(t)]);
    RealFft fft;
    ASSERT_TRUE(fft.Prepare(n, a.data()));
    EXPECT_EQ(fft.Size(), n);
    // The stage count is the log2 of the size: 512 gives 9.
    EXPECT_EQ(1 << fft.Stages(), n);
    fft.Forward();
    const auto reference = NaiveDft(x, -1);
    // The tolerance scales with the largest bin magnitude, with a floor of 1, because float error
    // grows with the size of the spectrum.
    double peak = 1;
    for (const auto& v : reference)
      peak = std::max(peak, std::abs(v));
    const double tolerance = 2e-6 * peak;
    for (int k = 0; k <= n / 2; ++k) {
      EXPECT_NEAR(Re(a, k), reference[static_cast<std::size_t>(k)].real(), tolerance) << "bin " << k;
      EXPECT_NEAR(Im(a, n, k), reference[static_cast<std::size_t>(k)].imag(), tolerance) << "bin " << k;
    }
    EXPECT_EQ(a[0], -99.0f) << "element 0 is not used";
  }
}

TEST(RealFft, InverseMatchesTheInverseDftDividedByN) {
  for (int n = 1; n <= RealFft::kMaxPoints; n *= 2) {
    SCOPED_TRACE(n);
    // A half-complex spectrum of random bins; the inverse DFT of its Hermitian extension is real.
    testing::Random random(static_cast<std::uint64_t>(n) * 31 + 1);
    std::vector<std::complex<double>> bins(static_cast<std::size_t>(n));
    for (int k = 0; k <= n / 2; ++k) {
      const double re = random.Uniform() * 200 - 100;
      const double im = (k == 0 || k == n / 2) ? 0.0 : random.Uniform() * 200 - 100;
      bins[static_cast<std::size_t>(k)] = {re, im};
      if (k > 0 && k < n - k) bins[static_cast<std::size_t>(n - k)] = {re, -im};
    }
    std::vector<float> a(static_cast<std::size_t>(n) + 1);
    for (int k = 0; k <= n / 2; ++k) {
      a[static_cast<std::size_t>(1 + k)] = static_cast<float>(bins[static_cast<std::size_t>(k)].real());
      if (k > 0 && k < n / 2)
        a[static_cast<std::size_t>(n + 1 - k)] = static_cast<float>(bins[static_cast<std::size_t>(k)].imag());
    }
    std::vector<double> expected(static_cast<std::size_t>(n));
    for (int t = 0; t < n; ++t) {
      std::complex<double> sum = 0;
      for (int k = 0; k < n; ++k) {
        sum +=
            bins[static_cast<std::size_t>(k)] *
            std::polar(1.0, 2.0 * std::numbers::pi * static_cast<double>(static_cast<long>(k) * t % n) / n);
      }
      // The expected value is divided by n, so Inverse undoes Forward with no separate scaling
      // step, as the round-trip test below relies on.
      expected[static_cast<std::size_t>(t)] = sum.real() / n;
    }
    RealFft fft;
    ASSERT_TRUE(fft.Prepare(n, a.data()));
    fft.Inverse();
    for (int t = 0; t < n; ++t)
      EXPECT_NEAR(a[static_cast<std::size_t>(t + 1)], expected[static_cast<std::size_t>(t)], 2e-5) << t;
  }
}

TEST(RealFft, ForwardThenInverseGivesTheSequenceBack) {
  RealFft fft;  // one object prepared again and again, on its internal array
  for (int n = 1; n <= RealFft::kMaxPoints; n *= 2) {
    SCOPED_TRACE(n);
    const std::vector<double> x = RandomSequence(n, static_cast<std::uint64_t>(n) * 3);
    // Without an array, Prepare uses the object's own buffer, reached through Data(); it is also
    // used from element 1.
    ASSERT_TRUE(fft.Prepare(n));
    float* a = fft.Data();
    for (int t = 0; t < n; ++t)
      a[t + 1] = static_cast<float>(x[static_cast<std::size_t>(t)]);
    fft.Forward();
    fft.Inverse();
    for (int t = 0; t < n; ++t)
      EXPECT_NEAR(a[t + 1], x[static_cast<std::size_t>(t)], 1e-3) << t;
  }
}

TEST(RealFft, AConstantGivesNTimesItInTheFirstElementAndZerosElsewhere) {
  for (int n : {2, 8, 512, 2048}) {
    // Every element, including a[0], is 3.5, but only a[1..n] is transformed: bin 0 becomes 3.5 *
    // n (28 for n = 8), and every other stored value is near zero.
    std::vector<float> a(static_cast<std::size_t>(n) + 1, 3.5f);
    RealFft fft;
    ASSERT_TRUE(fft.Prepare(n, a.data()));
    fft.Forward();
    EXPECT_FLOAT_EQ(a[1], 3.5f * static_cast<float>(n));
    for (int i = 2; i <= n; ++i)
      EXPECT_NEAR(a[static_cast<std::size_t>(i)], 0.0f, 1e-3f) << "n " << n << " element " << i;
  }
}

TEST(RealFft, ASizeAbove2048IsRefusedWithItsMessage) {
  testing::ScriptedUserInterface ui;
  RealFft fft(&ui);
  ASSERT_TRUE(fft.Prepare(512));
  // A size of 4096 is above the limit; Prepare fails, reports through the interface given to the
  // constructor, and resets Size and Stages to 0 even though 512 was prepared before.
  EXPECT_FALSE(fft.Prepare(4096));
  EXPECT_EQ(fft.Size(), 0);
  EXPECT_EQ(fft.Stages(), 0);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], "Too many FFT points.");
  // Not a power of two: refused without a message.
  EXPECT_FALSE(fft.Prepare(384));
  EXPECT_EQ(ui.errors.size(), 1u);
}

TEST(RealFft, ANullArrayKeepsTheCurrentOne) {
  std::vector<float> first(9, 0.0f), second(9, 0.0f);
  first[1] = 1.0f;  // an impulse: a flat spectrum
  second[2] = 1.0f;
  RealFft fft;
  ASSERT_TRUE(fft.Prepare(8, first.data()));
  // Forward with an array switches the object to that array; the next Forward without one
  // transforms second again and leaves first untouched.
  fft.Forward(second.data());
  fft.Forward();  // second again
  EXPECT_EQ(first[1], 1.0f);
  EXPECT_EQ(first[2], 0.0f);
  EXPECT_EQ(fft.Data(), second.data());
}

}  // namespace
}  // namespace velt
