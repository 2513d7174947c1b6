/*
 * Tests the AR model helpers and the UD-factored RLS. They cover conversion between reflection and
 * AR coefficients, the stability test, the lattice estimate on a known process and on silence or a
 * constant, and UdRls against a plain double-precision covariance RLS. Signals come from
 * ArProcess, an AR recursion driven by seeded uniform noise, so every run sees the same data.
 */
#include "restore/ar_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "restore/ud_rls.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

// An AR process driven by uniform noise, from a fixed seed.
std::vector<float> ArProcess(const std::vector<double>& ar, int count, std::uint64_t seed) {
  testing::Random random(seed);
  std::vector<float> y(static_cast<std::size_t>(count), 0.0f);
  std::vector<double> state(ar.size(), 0.0);
  for (int t = 0; t < count; ++t) {
    double v = 100.0 * (random.Uniform() - 0.5);
    // The noise is uniform in -50..50. state holds the previous outputs, most recent first, so v =
    // noise + sum of ar[i] * y(t-1-i).
    for (std::size_t i = 0; i < ar.size(); ++i)
      v += ar[i] * state[i];
    // The oldest value is shifted out before the new one is stored; with a single coefficient the
    // loop does not run.
    for (std::size_t i = ar.size() - 1; i > 0; --i)
      state[i] = state[i - 1];
    state[0] = v;
    y[static_cast<std::size_t>(t)] = static_cast<float>(v);
  }
  return y;
}

TEST(ArModel, StepUpAndStepDownAreInverse) {
  // Every reflection lies inside -1..1, for orders 1 to 10 and with one value near -0.95. Each set
  // must convert to AR and back within 1e-4, which allows for float rounding.
  const std::vector<std::vector<float>> cases = {
      {0.5f},
      {-0.9f, 0.3f},
      {0.9f, -0.8f, 0.7f, -0.6f},
      {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, -0.95f}};
  for (const auto& reflections : cases) {
    const int order = static_cast<int>(reflections.size());
    float ar[kMaxArOrder];
    ReflectionsToAr(reflections.data(), order, ar);
    float back[kMaxArOrder];
    ASSERT_TRUE(ArToReflections(ar, order, back)) << "order " << order;
    for (int i = 0; i < order; ++i)
      EXPECT_NEAR(back[i], reflections[i], 1e-4) << "order " << order << " k" << i;
  }
}

TEST(ArModel, StabilityTestRejectsRootsOnOrOutsideTheUnitCircle) {
  struct Case {
    std::vector<float> ar;
    bool stable;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {{1.8f, -0.9025f}, true},              // resonance with pole radius 0.95
      {{1.98f, -0.9801f}, false},            // a double pole at 0.99 is stable, but k1 passes 0.999
      {{1.0f}, false},                       // a unit root: DC forever
      {{2.0f, -1.0f}, false},                // a double unit root
      {{0.0f, 0.0f, 0.0f, 0.9995f}, false},  // k4 past 0.999
      {{0.0f, 0.0f, 0.0f, 0.998f}, true},
      {{2.5f, -1.2f}, false},  // explosive
      {{nan, 0.0f}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ArIsStable(c.ar.data(), static_cast<int>(c.ar.size())), c.stable) << c.ar[0];
  }
}

TEST(ArModel, LatticeRecoversAKnownProcessAndIgnoresSilence) {
  // y(t) = 1.6 y(t-1) - 0.8 y(t-2) + noise has complex poles of radius sqrt(0.8), about 0.894, so
  // the process is stable.
  const std::vector<double> truth = {1.6, -0.8};
  const std::vector<float> y = ArProcess(truth, 4000, 7);
  float reflections[2];
  LatticeReflections(y.data(), 4000, 2, reflections);
  float ar[2];
  ReflectionsToAr(reflections, 2, ar);
  EXPECT_NEAR(ar[0], 1.6, 0.03);
  EXPECT_NEAR(ar[1], -0.8, 0.03);

  const std::vector<float> silence(100, 0.0f);
  // k starts at 1 so the test can see that every stage is overwritten.
  float k[4] = {1, 1, 1, 1};
  LatticeReflections(silence.data(), 100, 4, k);
  for (float v : k)
    EXPECT_EQ(v, 0.0f) << "no energy: every stage is taken as 0";

  const std::vector<float> dc(100, 1000.0f);
  LatticeReflections(dc.data(), 100, 4, k);
  EXPECT_NEAR(k[0], -1.0f, 1e-6) << "a constant is perfectly predicted by its last value";
  for (int i = 1; i < 4; ++i)
    EXPECT_EQ(k[i], 0.0f) << "nothing is left for the later stages";
}

// The plain covariance form of RLS in double precision, as the reference.
struct PlainRls {
  double theta[4] = {0, 0, 0, 0};
  double p[4][4] = {};
  explicit PlainRls(double diagonal) {
    for (int i = 0; i < 4; ++i)
      p[i][i] = diagonal;
  }
  // The standard RLS step: the gain is P*phi / (lambda + phi^T P phi) and the error is taken
  // against theta. P then loses the gain's outer product and is divided by lambda.
  void Update(const double* phi, double y, double lambda) {
    double pphi[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        pphi[i] += p[i][j] * phi[j];
    double denominator = lambda;
    for (int i = 0; i < 4; ++i)
      denominator += phi[i] * pphi[i];
    double e = y;
    for (int i = 0; i < 4; ++i)
      e -= theta[i] * phi[i];
    for (int i = 0; i < 4; ++i)
      theta[i] += pphi[i] / denominator * e;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        p[i][j] = (p[i][j] - pphi[i] * pphi[j] / denominator) / lambda;
  }
};

TEST(UdRls, MatchesThePlainCovarianceFormAndFindsTheModel) {
  const std::vector<double> truth = {1.2, -0.5, 0.1, -0.05};
  const std::vector<float> y = ArProcess(truth, 3000, 11);
  for (const double lambda : {1.0, 0.98}) {
    // Both start with diagonal 1000 and see the same regressors, the four previous samples, so
    // they must agree up to the float rounding of the UD form.
    UdRls ud(1000.0f);
    PlainRls plain(1000.0);
    for (int t = 4; t < 3000; ++t) {
      const float phi[4] = {y[t - 1], y[t - 2], y[t - 3], y[t - 4]};
      const double phiD[4] = {phi[0], phi[1], phi[2], phi[3]};
      ud.Update(phi, y[t], static_cast<float>(lambda));
      plain.Update(phiD, y[t], lambda);
      if (t % 500 == 0) {
        for (int i = 0; i < 4; ++i)
          ASSERT_NEAR(ud.Coefficients()[i], plain.theta[i], 2e-3) << "t " << t << " lambda " << lambda;
        // U D U^T is the reference covariance.
        for (int i = 0; i < 4; ++i) {
          for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
              sum += static_cast<double>(ud.U(i, k)) * ud.D(k) * ud.U(j, k);
            // The tolerance is relative to the diagonal entry of P, with a tiny absolute term so
            // that a diagonal near 0 does not demand exact equality.
            ASSERT_NEAR(sum, plain.p[i][j], 1e-3 * std::abs(plain.p[i][i]) + 1e-12)
                << i << "," << j << " t " << t;
          }
        }
      }
    }
    // The estimate is compared with the true coefficients only for lambda 1, where all 2996
    // updates weigh equally.
    if (lambda == 1.0) {
      for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(ud.Coefficients()[i], truth[i], 0.08);
    }
  }
}

TEST(UdRls, ASilentRegressorLeavesTheModelAloneAndOnlyForgetting) {
  // A zero regressor gives zero gain, so the coefficient stays 0.5 and D is only divided by
  // lambda: 0.001 / 0.5 = 0.002, and with lambda 1 it stays 0.002.
  UdRls ud(0.001f);
  ud.Coefficients()[0] = 0.5f;
  const float zero[4] = {0, 0, 0, 0};
  ud.Update(zero, 0.0f, 0.5f);
  EXPECT_EQ(ud.Coefficients()[0], 0.5f);
  EXPECT_FLOAT_EQ(ud.D(0), 0.002f) << "with nothing learnt the covariance only grows by 1/lambda";
  ud.Update(zero, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(ud.D(0), 0.002f) << "and not at all without forgetting";
}

}  // namespace
}  // namespace velt
