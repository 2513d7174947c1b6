/*
 * Checks ApplyWindow against a reference window applied in time before the FFT, then checks that
 * interleaved spectra passed with a stride are windowed apart from each other, and finally checks
 * the floor of ToDecibel and the scale of ToPercent. The reference window is the cosine sum built
 * from kWindowTaps. The taps act on the bins as a convolution reaching three bins to either side.
 */
#include "spectral/spectrum_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "spectral/complex_fft.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

TEST(SpectrumWindow, EqualsTheTimeWindowItStandsFor) {
  const int n = 256;
  testing::Random random(11);
  std::vector<float> x(n), windowed(n);
  for (int t = 0; t < n; ++t) {
    x[static_cast<std::size_t>(t)] = static_cast<float>(random.Uniform() * 2 - 1);
    double w = 1;
    // w(t) = 1 + 2·Σ tap_i·cos(2πit/n); multiplying by it in time is the same as mixing each bin
    // with its neighbours ±1..±3 weighted by tap_i, which is what ApplyWindow must reproduce.
    for (int i = 1; i <= 3; ++i)
      w += 2 * kWindowTaps[i - 1] * std::cos(2 * std::numbers::pi * i * t / n);
    windowed[static_cast<std::size_t>(t)] = static_cast<float>(x[static_cast<std::size_t>(t)] * w);
  }
  ComplexFft fft;
  ASSERT_TRUE(fft.Init());
  ASSERT_TRUE(fft.Prepare(n, false));
  fft.Transform(x.data());
  // The raw spectrum is copied out because fft.Result() is read again below, after the second
  // Transform, as the windowed spectrum.
  std::vector<std::complex<float>> bins(fft.Result(), fft.Result() + n / 2 + 1);
  fft.Transform(windowed.data());
  std::vector<std::complex<float>> out(bins.size());
  // Stride 1 over n/2 + 1 bins covers bins 0..n/2 of the real signal's spectrum.
  ApplyWindow(bins.data(), out.data(), 1, n / 2 + 1);
  for (int k = 0; k <= n / 2; ++k) {
    EXPECT_NEAR(out[static_cast<std::size_t>(k)].real(), fft.Result()[k].real(), 1e-3) << k;
    EXPECT_NEAR(out[static_cast<std::size_t>(k)].imag(), fft.Result()[k].imag(), 1e-3) << k;
  }
  // Zero at the frame's edge, 1.3172 in its middle.
  EXPECT_NEAR(1 + 2 * (kWindowTaps[0] + kWindowTaps[1] + kWindowTaps[2]), 0.0, 1e-6);
  // At t = n/2, cos(πi) = (−1)^i, so the odd taps flip sign; at t = 0 every cosine is 1.
  EXPECT_NEAR(1 + 2 * (-kWindowTaps[0] + kWindowTaps[1] - kWindowTaps[2]), 1.3172, 1e-6);
}

TEST(SpectrumWindow, WindowsInterleavedSpectraEachOnItsOwn) {
  const int count = 9;
  testing::Random random(5);
  std::vector<std::complex<float>> left(count), right(count), both(2 * count);
  for (int k = 0; k < count; ++k) {
    left[static_cast<std::size_t>(k)] = {
        static_cast<float>(random.Uniform()),
        k == 0 || k == count - 1 ? 0.0f : static_cast<float>(random.Uniform())};
    right[static_cast<std::size_t>(k)] = {
        static_cast<float>(random.Uniform()),
        k == 0 || k == count - 1 ? 0.0f : static_cast<float>(random.Uniform())};
    both[static_cast<std::size_t>(2 * k)] = left[static_cast<std::size_t>(k)];
    both[static_cast<std::size_t>(2 * k + 1)] = right[static_cast<std::size_t>(k)];
  }
  std::vector<std::complex<float>> outLeft(count), outRight(count), outBoth(2 * count);
  ApplyWindow(left.data(), outLeft.data(), 1, count);
  ApplyWindow(right.data(), outRight.data(), 1, count);
  // With stride 2 and count 9, the left spectrum is read from the even slots of both and the right
  // from the odd slots; neither may leak into the other.
  ApplyWindow(both.data(), outBoth.data(), 2, count);
  for (int k = 0; k < count; ++k) {
    EXPECT_EQ(outBoth[static_cast<std::size_t>(2 * k)], outLeft[static_cast<std::size_t>(k)]);
    EXPECT_EQ(outBoth[static_cast<std::size_t>(2 * k + 1)], outRight[static_cast<std::size_t>(k)]);
  }
  // Bin 0 of a real spectrum: its neighbours count twice.
  const std::complex<float> expected = left[0] + kWindowTaps[0] * (std::conj(left[1]) + left[1]) +
                                       kWindowTaps[1] * (std::conj(left[2]) + left[2]) +
                                       kWindowTaps[2] * (std::conj(left[3]) + left[3]);
  // A real spectrum has X[−k] = conj(X[k]), so at bin 0 each tap sees conj(X[k]) + X[k] in place
  // of a bin below zero.
  EXPECT_NEAR(outLeft[0].real(), expected.real(), 1e-6);
  EXPECT_NEAR(outLeft[0].imag(), expected.imag(), 1e-6);
}

TEST(SpectrumWindow, DecibelsFloorAtMinus110) {
  // Zero would have no logarithm; it lands on the same −110 floor as kSilentLevel.
  EXPECT_FLOAT_EQ(ToDecibel(0.0f), -110.0f);
  EXPECT_FLOAT_EQ(ToDecibel(kSilentLevel), -110.0f);
  EXPECT_FLOAT_EQ(ToDecibel(1.0f), 0.0f);
  // 0.001 giving −30 rather than −60 shows a 10·log10 scale, so the argument is a power.
  EXPECT_NEAR(ToDecibel(0.001f), -30.0f, 1e-5);
  EXPECT_FLOAT_EQ(ToPercent(0.25f), 25.0f);
}

}  // namespace
}  // namespace velt
