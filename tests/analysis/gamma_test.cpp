#include "gamma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

namespace {

using analysis::autoDiscard;
using analysis::gammaAnalyze;
using analysis::gammaAnalyzeDerived;

// AR(1) process with unit variance, started in equilibrium:
// x_t = rho x_{t-1} + sqrt(1 - rho^2) eps_t, so Gamma(t)/Gamma(0) = rho^t and
// tau_int = (1 + rho) / (2 (1 - rho)).
std::vector<double> ar1(double rho, std::size_t n, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> eps(0.0, 1.0);
  std::vector<double> x(n);
  x[0] = eps(gen);
  const double c = std::sqrt(1 - rho * rho);
  for (std::size_t t = 1; t < n; ++t) x[t] = rho * x[t - 1] + c * eps(gen);
  return x;
}

struct Ar1Case {
  double rho;
  std::uint64_t seed;
};

class GammaOnAr1 : public ::testing::TestWithParam<Ar1Case> {};

TEST_P(GammaOnAr1, TauIntErrorAndAutocorrelationMatchTheExactProcess) {
  const auto [rho, seed] = GetParam();
  const std::size_t n = 200000;
  const auto r = gammaAnalyze(ar1(rho, n, seed), analysis::kDefaultStau, 4);
  const double tau = (1 + rho) / (2 * (1 - rho));
  const double exactError = std::sqrt(2 * tau / static_cast<double>(n));  // sigma = 1
  EXPECT_TRUE(r.windowFound);
  EXPECT_EQ(r.n, n);
  EXPECT_NEAR(r.tauInt, tau, 3 * r.tauIntError) << "window " << r.window;
  EXPECT_GT(r.tauIntError, 0);
  EXPECT_NEAR(r.error / exactError, 1.0, 0.10);
  EXPECT_NEAR(r.value, 0.0, 4 * exactError);
  ASSERT_EQ(r.rho.size(), 4u);
  EXPECT_DOUBLE_EQ(r.rho[0], 1.0);
  EXPECT_NEAR(r.rho[1], rho, 3 * r.rhoError[1] + 1e-3);
  EXPECT_NEAR(r.rho[2], rho * rho, 3 * r.rhoError[2] + 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Rho, GammaOnAr1,
                         ::testing::Values(Ar1Case{0.0, 11}, Ar1Case{0.5, 12}, Ar1Case{0.9, 13}),
                         [](const auto& info) { return "rho" + std::to_string(static_cast<int>(info.param.rho * 10)); });

TEST(GammaDerived, ProjectionKeepsCorrelationsBetweenObservables) {
  const auto a = ar1(0.7, 50000, 21);
  const auto plain = gammaAnalyze(a);
  struct Case {
    const char* what;
    analysis::MeansFunction f;
    double value, error;
  };
  const Case cases[] = {
      {"3a + 1", [](const std::vector<double>& m) { return 3 * m[0] + 1; }, 3 * plain.value + 1, 3 * plain.error},
      // b is the same series: a naive independent combination would give sqrt(2) e
      {"a + b", [](const std::vector<double>& m) { return m[0] + m[1]; }, 2 * plain.value, 2 * plain.error},
      {"a - b", [](const std::vector<double>& m) { return m[0] - m[1]; }, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = gammaAnalyzeDerived({a, a}, c.f);
    ASSERT_TRUE(r.valid);
    EXPECT_NEAR(r.value, c.value, 1e-12);
    EXPECT_NEAR(r.error, c.error, 1e-9 * plain.error);
    if (c.error > 0) {
      EXPECT_NEAR(r.tauInt, plain.tauInt, 1e-9);
    }
  }
}

TEST(GammaDerived, UndefinedAtTheMeansIsInvalid) {
  const std::vector<double> neg = {-1.0, -2.0, -1.5, -1.2};
  const auto r = gammaAnalyzeDerived({neg}, [](const std::vector<double>& m) { return std::log(m[0]); });
  EXPECT_FALSE(r.valid);
  EXPECT_TRUE(std::isnan(r.value));
}

TEST(GammaEdgeCases, ConstantAndVeryShortSeries) {
  const auto c = gammaAnalyze(std::vector<double>(100, 0.25));
  EXPECT_DOUBLE_EQ(c.value, 0.25);
  EXPECT_EQ(c.error, 0.0);
  EXPECT_EQ(c.tauInt, 0.5);

  const auto two = gammaAnalyze({1.0, 3.0});
  EXPECT_DOUBLE_EQ(two.value, 2.0);
  EXPECT_TRUE(std::isfinite(two.error));
  EXPECT_GT(two.error, 0);

  EXPECT_THROW(gammaAnalyze({1.0}), std::invalid_argument);
  EXPECT_THROW(gammaAnalyze({}), std::invalid_argument);
}

TEST(GammaEdgeCases, LargerStauGivesLargerWindow) {
  const auto x = ar1(0.9, 20000, 5);
  EXPECT_LT(gammaAnalyze(x, 1.0).window, gammaAnalyze(x, 4.0).window);
}

TEST(AutoDiscard, FindsTheEndOfAnOffsetStartAndAcceptsStationaryData) {
  const std::size_t n = 20000;
  const auto stationary = ar1(0.5, n, 31);
  bool detected = false;
  EXPECT_EQ(autoDiscard({stationary}, analysis::kDefaultStau, &detected), 0u);
  EXPECT_TRUE(detected);

  // The first tenth sits 1 sigma high: N/32 and N/16 still contain part of
  // it, N/8 is the first candidate beyond it.
  auto shifted = stationary;
  for (std::size_t i = 0; i < n / 10; ++i) shifted[i] += 1.0;
  EXPECT_EQ(autoDiscard({stationary, shifted}, analysis::kDefaultStau, &detected), n / 8);
  EXPECT_TRUE(detected);

  // A steady drift never thermalises: half is discarded and this is flagged.
  std::vector<double> drift(n);
  for (std::size_t i = 0; i < n; ++i) drift[i] = stationary[i] + 1e-3 * static_cast<double>(i);
  EXPECT_EQ(autoDiscard({drift}, analysis::kDefaultStau, &detected), n / 2);
  EXPECT_FALSE(detected);
}

}  // namespace
