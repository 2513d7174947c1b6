// ArEstimator: a known AR(4) process is recovered by each method; the failure rules, the order
// averaging and the spectrum.
#include "spectral/ar_estimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

// A(z) with two resonances: poles 0.9 e^{+-0.2 pi j} and 0.7 e^{+-0.6 pi j}.
std::vector<double> TrueAr4() {
  // A(z) is the product of (1 + b1 z^-1 + b2 z^-2) and (1 + c1 z^-1 + c2 z^-2), each with a pole
  // pair of radius r at angle theta: b2 = 0.9^2, c2 = 0.7^2 and b1, c1 = -2 r cos theta. The
  // returned a1..a4 are the expanded coefficients.
  const double b1 = -2 * 0.9 * std::cos(0.2 * std::numbers::pi), b2 = 0.81;
  const double c1 = -2 * 0.7 * std::cos(0.6 * std::numbers::pi), c2 = 0.49;
  return {b1 + c1, b2 + b1 * c1 + c2, b1 * c2 + b2 * c1, b2 * c2};
}

double Gaussian(testing::Random& random) {
  // This is Box-Muller; u is kept at or above 1e-12 so that log never sees zero.
  const double u = std::max(random.Uniform(), 1e-12), v = random.Uniform();
  return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
}

// x(t) = e(t) - a1 x(t-1) - ... - a4 x(t-4), after a settling lead-in.
std::vector<float> Ar4Process(int n, double sigma, std::uint64_t seed) {
  const std::vector<double> a = TrueAr4();
  testing::Random random(seed);
  // 500 extra samples are generated and dropped so that the start-up from zero has died out; the
  // first four stay zero as the initial state.
  std::vector<double> x(static_cast<std::size_t>(n) + 500, 0.0);
  for (std::size_t t = 4; t < x.size(); ++t) {
    double v = sigma * Gaussian(random);
    for (std::size_t i = 0; i < 4; ++i)
      v -= a[i] * x[t - 1 - i];
    x[t] = v;
  }
  return std::vector<float>(x.begin() + 500, x.end());
}

TEST(ArEstimator, EachMethodRecoversAKnownAr4Process) {
  const int n = 8192;
  // The frame is 8192 samples with innovation sigma 100, also rounded to 16 bits so that
  // EstimateFrom16 is checked against the same truth.
  const std::vector<float> x = Ar4Process(n, 100.0, 42);
  const std::vector<double> truth = TrueAr4();
  std::vector<std::int16_t> samples(x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    samples[i] = static_cast<std::int16_t>(std::lround(x[i]));

  for (ArMethod method : {ArMethod::Burg, ArMethod::NormalisedLattice}) {
    SCOPED_TRACE(static_cast<int>(method));
    ArEstimator fromFloat;
    ASSERT_TRUE(fromFloat.Init(method, 4, n, false));
    ASSERT_TRUE(fromFloat.EstimateFromFloat(x.data()));
    fromFloat.ToPolynomial();
    ArEstimator from16;
    ASSERT_TRUE(from16.Init(method, 4, n, false));
    from16.EstimateFrom16(samples.data());
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(fromFloat.Polynomial()[static_cast<std::size_t>(i)], truth[static_cast<std::size_t>(i)],
                  0.05)
          << "a" << i + 1;
      EXPECT_NEAR(from16.Polynomial()[static_cast<std::size_t>(i)], truth[static_cast<std::size_t>(i)], 0.05)
          << "a" << i + 1;
    }
    // The innovation's variance is what remains.
    EXPECT_NEAR(fromFloat.Power(), 100.0 * 100.0, 1000.0);
  }

  // The autocorrelation fit is held to the same 0.05 tolerance as the two lattice methods.
  ArEstimator levinson;
  ASSERT_TRUE(levinson.Init(ArMethod::Burg, 4, n, false));
  ASSERT_TRUE(levinson.FitAutocorrelation(x.data()));
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(levinson.Polynomial()[static_cast<std::size_t>(i)], truth[static_cast<std::size_t>(i)], 0.05);
}

TEST(ArEstimator, StepUpTurnsReflectionCoefficientsIntoThePolynomial) {
  ArEstimator estimator;
  ASSERT_TRUE(estimator.Init(ArMethod::Burg, 3, 64, false));
  const float k[3] = {0.5f, -0.25f, 0.125f};
  estimator.ToPolynomial(k);
  // Order 1: (0.5). Order 2: (0.5 - 0.25 * 0.5, -0.25). Order 3: a_i + k3 a_{3-i}, then k3.
  const float a21 = 0.5f - 0.25f * 0.5f, a22 = -0.25f;
  EXPECT_FLOAT_EQ(estimator.Polynomial()[0], a21 + 0.125f * a22);
  EXPECT_FLOAT_EQ(estimator.Polynomial()[1], a22 + 0.125f * a21);
  EXPECT_FLOAT_EQ(estimator.Polynomial()[2], 0.125f);
}

TEST(ArEstimator, UnusableFramesAreRefused) {
  ArEstimator estimator;
  ASSERT_TRUE(estimator.Init(ArMethod::Burg, 20, 512, true));
  // Silence and a pure tone are the two refusals of EstimateFromFloat. EstimateFrom16 on the same
  // tone must still give coefficients within kReflectionBound, and on zeros all-zero coefficients.
  const std::vector<float> silence(512, 0.0f);
  EXPECT_FALSE(estimator.EstimateFromFloat(silence.data())) << "the denominator is not positive";
  std::vector<float> tone(512);
  for (int t = 0; t < 512; ++t)
    tone[static_cast<std::size_t>(t)] = 10000.0f * std::sin(0.3f * static_cast<float>(t));
  EXPECT_FALSE(estimator.EstimateFromFloat(tone.data())) << "a pure tone drives a coefficient to the bound";
  // EstimateFrom16 completes anyway, inside the bound.
  std::vector<std::int16_t> tone16(tone.begin(), tone.end());
  estimator.EstimateFrom16(tone16.data());
  for (float k : estimator.Reflection())
    EXPECT_LT(std::fabs(k), ArEstimator::kReflectionBound + 1e-6f);
  const std::vector<std::int16_t> zeros(512, 0);
  estimator.EstimateFrom16(zeros.data());
  for (float k : estimator.Reflection())
    EXPECT_EQ(k, 0.0f);
}

TEST(ArEstimator, LevinsonFailsOnSilence) {
  ArEstimator estimator;
  ASSERT_TRUE(estimator.Init(ArMethod::Burg, 4, 128, false));
  const std::vector<float> silence(128, 0.0f);
  EXPECT_FALSE(estimator.FitAutocorrelation(silence.data()));
}

TEST(ArEstimator, AveragingOverOrdersFourToTwentyKeepsTheFirstFourAndShrinksTheRestByGroup) {
  const int n = 2048;
  const std::vector<float> x = Ar4Process(n, 300.0, 7);
  std::vector<std::int16_t> samples(x.begin(), x.end());
  ArEstimator plain, averaged;
  // Both estimators take the same samples at order 20, with averaging off and on.
  ASSERT_TRUE(plain.Init(ArMethod::Burg, 20, n, false));
  ASSERT_TRUE(averaged.Init(ArMethod::Burg, 20, n, true));
  plain.EstimateFrom16(samples.data());
  averaged.EstimateFrom16(samples.data());
  // Coefficients 1 to 4 belong to every candidate order (4, 8, ..., 20), so their weights sum to 1
  // and they pass unchanged.
  for (int s = 0; s < 4; ++s)
    EXPECT_FLOAT_EQ(averaged.Reflection()[static_cast<std::size_t>(s)],
                    plain.Reflection()[static_cast<std::size_t>(s)]);
  // Each later group of four is scaled by the weight of the candidate orders that contain it,
  // w(o) = exp(C_min - C(o)) normalised, C(o) = o / N + ln(prod (1 - k^2)) / 2 (worked here in double).
  std::vector<double> criterion;
  double logError = 0;
  // The criterion is taken at orders 4, 8, 12, 16 and 20, giving five candidates, all built from
  // the plain coefficients.
  for (int s = 1; s <= 20; ++s) {
    logError += std::log(1.0 - std::pow(plain.Reflection()[static_cast<std::size_t>(s - 1)], 2));
    if (s % 4 == 0) criterion.push_back(static_cast<double>(s) / n + 0.5 * logError);
  }
  const double best = *std::min_element(criterion.begin(), criterion.end());
  std::vector<double> weight;
  double total = 0;
  for (double c : criterion)
    total += weight.emplace_back(std::exp(best - c));
  double previous = 1.0;
  // Group g (coefficients 4g to 4g+3) lies in candidates o = g to 4, so its share sums those
  // weights. Each later group drops one more positive weight, which is why the share must strictly
  // fall.
  for (int group = 1; group < 5; ++group) {
    double share = 0;
    for (int o = group; o < 5; ++o)
      share += weight[static_cast<std::size_t>(o)] / total;
    EXPECT_LT(share, previous);
    for (int s = group * 4; s < group * 4 + 4; ++s) {
      EXPECT_NEAR(averaged.Reflection()[static_cast<std::size_t>(s)],
                  share * plain.Reflection()[static_cast<std::size_t>(s)], 1e-5);
    }
    previous = share;
  }
  // Shrinking coefficients raises the prediction error by the ratio of the error products.
  double before = 1, after = 1;
  // The prediction error is proportional to the product of (1 - k^2), so the ratio of the two
  // products predicts the averaged power, within 1e-4 relative.
  for (int s = 0; s < 20; ++s) {
    before *= 1.0 - std::pow(plain.Reflection()[static_cast<std::size_t>(s)], 2);
    after *= 1.0 - std::pow(averaged.Reflection()[static_cast<std::size_t>(s)], 2);
  }
  EXPECT_NEAR(averaged.Power(), plain.Power() * after / before, plain.Power() * 1e-4);

  // After EstimateFromFloat every order is a candidate: k1 is in all of them and stays.
  ArEstimator everyOrder;
  ASSERT_TRUE(everyOrder.Init(ArMethod::Burg, 20, n, true));
  ASSERT_TRUE(plain.EstimateFromFloat(x.data()));
  ASSERT_TRUE(everyOrder.EstimateFromFloat(x.data()));
  EXPECT_FLOAT_EQ(everyOrder.Reflection()[0], plain.Reflection()[0]);
  // Shrinking never grows a coefficient: each |k| is at most its plain value, with 1e-7 slack for
  // float rounding.
  for (int s = 1; s < 20; ++s) {
    EXPECT_LE(std::fabs(everyOrder.Reflection()[static_cast<std::size_t>(s)]),
              std::fabs(plain.Reflection()[static_cast<std::size_t>(s)]) + 1e-7f);
  }
}

TEST(ArEstimator, TheResidualIsThePredictionErrorTruncated) {
  const std::vector<std::int16_t> x = testing::Noise(256, 3, 20000);
  ArEstimator estimator;
  ASSERT_TRUE(estimator.Init(ArMethod::Burg, 1, 256, false));
  // The buffer is filled with -1 so that any slot the estimator does not write shows up.
  std::vector<std::int32_t> residual(256, -1);
  estimator.EstimateFrom16(x.data(), residual.data());
  const float k = estimator.Reflection()[0];
  EXPECT_EQ(residual[0], 0);
  for (std::size_t t = 1; t < 256; ++t) {
    // At order 1, residual(t) = x(t) + k x(t-1), computed in float and truncated toward zero by
    // the cast; residual(0) has no predecessor and is 0.
    EXPECT_EQ(residual[t],
              static_cast<std::int32_t>(static_cast<float>(x[t]) + k * static_cast<float>(x[t - 1])))
        << t;
  }
}

TEST(ArEstimator, SpectrumIsThePowerOverTheSquaredPolynomialResponse) {
  testing::ScriptedUserInterface ui;
  ArEstimator estimator(&ui);
  ASSERT_TRUE(estimator.Init(ArMethod::Burg, 2, 64, false));
  const float a[2] = {-0.5f, 0.25f};
  estimator.SetPower(3.0f);
  ASSERT_TRUE(estimator.Spectrum(128, a));
  ASSERT_EQ(estimator.SpectrumValues().size(), 128u);
  for (int i = 0; i < 128; ++i) {
    // At point i, z = exp(-2 pi i i / 128), so A(z) = 1 + a1 z + a2 z^2 and the expected value is
    // the power over |A|^2, within 1e-4 relative.
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * i / 128.0);
    const double response =
        std::norm(1.0 + static_cast<double>(a[0]) * z + static_cast<double>(a[1]) * z * z);
    EXPECT_NEAR(estimator.SpectrumValues()[static_cast<std::size_t>(i)], 3.0 / response,
                1e-4 * 3.0 / response)
        << i;
  }
  // 4096 points is refused with the UI error, and the earlier 128-point spectrum is kept.
  EXPECT_FALSE(estimator.Spectrum(4096, a));
  EXPECT_EQ(ui.errors, std::vector<std::string>{"The size of the FFT window is too large !"});
  EXPECT_EQ(estimator.SpectrumValues().size(), 128u) << "the previous spectrum stays";
}

}  // namespace
}  // namespace velt
