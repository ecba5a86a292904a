#include "derived.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tolerances.h"

namespace {

using analysis::demonBeta;
using analysis::demonEnergy;

// <E>(beta) straight from the density exp(-beta E) on (-5, 5), for comparison.
double energyByQuadrature(double beta) {
  const int n = 200000;
  double z = 0, e = 0;
  for (int i = 0; i < n; ++i) {
    const double x = -5 + 10 * (i + 0.5) / n;
    const double w = std::exp(-beta * x);
    z += w;
    e += x * w;
  }
  return e / z;
}

TEST(Demon, EnergyAgreesWithTheDensityAndInvertsBack) {
  for (double beta : {-1.0, 0.0, 1e-7, 0.1, 1.0, 2.5, 10.0}) {
    SCOPED_TRACE(beta);
    const double e = demonEnergy(beta);
    EXPECT_NEAR(e, energyByQuadrature(beta), 1e-8);
    EXPECT_NEAR(demonBeta(e), beta, 1e-10 * std::max(1.0, std::fabs(beta)));
  }
  // Large couplings: coth -> 1, so beta = 1/(<E> + 5).
  EXPECT_NEAR(demonBeta(-4.9), 10.0, gstest::kRoundoff);
  EXPECT_EQ(demonBeta(0.0), 0.0);
  EXPECT_DOUBLE_EQ(demonEnergy(-2.5), -demonEnergy(2.5));
}

TEST(Demon, EnergiesOutsideTheBoxHaveNoCoupling) {
  for (double e : {5.0, -5.0, 7.0, std::nan("")}) EXPECT_TRUE(std::isnan(demonBeta(e))) << e;
  // Just inside the box a finite (large) coupling exists.
  EXPECT_NEAR(demonBeta(-5 + 1e-6), 1e6, 1.0);
}

}  // namespace

namespace {

// L_i Gaussian with variance s^2 and autocorrelation rho^t (AR(1)): then
// <|L|> = s sqrt(2/pi) and chi = N_s s^2 (1 - 2/pi). |L| and L^2 are strongly
// correlated, so an error that ignored their correlation would be far too
// large; an error without the autocorrelation far too small. Both are seen in
// the spread of independent replicas.
TEST(PolyakovLoop, AbsoluteValueAndSusceptibilityWithErrorsMatchReplicas) {
  const double s = 0.3, rho = 0.6, ns = 64;
  const int replicas = 300, n = 2000;
  std::mt19937_64 gen(11);
  std::normal_distribution<double> xi(0, 1);
  double sumAbs = 0, sumAbs2 = 0, sumChi = 0, sumChi2 = 0, errAbs = 0, errChi = 0;
  for (int k = 0; k < replicas; ++k) {
    std::vector<double> l(n);
    double x = xi(gen);
    for (int i = 0; i < n; ++i) {
      l[i] = s * x;
      x = rho * x + std::sqrt(1 - rho * rho) * xi(gen);
    }
    const auto r = analysis::polyakovLoop(l, ns, analysis::kDefaultStau);
    sumAbs += r.absLoop.value;
    sumAbs2 += r.absLoop.value * r.absLoop.value;
    sumChi += r.susceptibility.value;
    sumChi2 += r.susceptibility.value * r.susceptibility.value;
    errAbs += r.absLoop.error;
    errChi += r.susceptibility.error;
  }
  const double m = replicas;
  const double spreadAbs = std::sqrt(sumAbs2 / m - (sumAbs / m) * (sumAbs / m));
  const double spreadChi = std::sqrt(sumChi2 / m - (sumChi / m) * (sumChi / m));
  const double pi = std::acos(-1.0);
  EXPECT_NEAR(sumAbs / m, s * std::sqrt(2 / pi), 4 * spreadAbs / std::sqrt(m));
  EXPECT_NEAR(sumChi / m, ns * s * s * (1 - 2 / pi), 4 * spreadChi / std::sqrt(m) + 1e-3);
  // The mean error against the observed spread (their ratio within ~15%).
  EXPECT_NEAR(errAbs / m / spreadAbs, 1.0, 0.15);
  EXPECT_NEAR(errChi / m / spreadChi, 1.0, 0.15);
}

// The Z(2) symmetry: flipping the sign of some or all of the measurements (a
// chain in the other image, or tunnelling) changes neither <|L|> nor chi.
TEST(PolyakovLoop, IndependentOfTheZ2SectorAndExactOnAHandMadeSeries) {
  const std::vector<double> l = {0.5, -0.3, 0.4, -0.6, 0.2, 0.45};
  std::vector<double> flipped = l;
  for (std::size_t i = 0; i < l.size(); i += 2) flipped[i] = -flipped[i];
  double abs = 0, sq = 0;
  for (double v : l) {
    abs += std::fabs(v) / 6;
    sq += v * v / 6;
  }
  const auto a = analysis::polyakovLoop(l, 512, analysis::kDefaultStau);
  const auto b = analysis::polyakovLoop(flipped, 512, analysis::kDefaultStau);
  EXPECT_NEAR(a.absLoop.value, abs, gstest::kOneProduct);
  EXPECT_NEAR(a.susceptibility.value, 512 * (sq - abs * abs), gstest::kRoundoff);
  EXPECT_GT(a.susceptibility.error, 0);
  EXPECT_EQ(a.absLoop.value, b.absLoop.value);
  EXPECT_EQ(a.susceptibility.value, b.susceptibility.value);
  EXPECT_EQ(a.susceptibility.error, b.susceptibility.error);
}

}  // namespace
