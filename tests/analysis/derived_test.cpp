#include "derived.h"

#include <gtest/gtest.h>

#include <cmath>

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
  EXPECT_NEAR(demonBeta(-4.9), 10.0, 1e-12);
  EXPECT_EQ(demonBeta(0.0), 0.0);
  EXPECT_DOUBLE_EQ(demonEnergy(-2.5), -demonEnergy(2.5));
}

TEST(Demon, EnergiesOutsideTheBoxHaveNoCoupling) {
  for (double e : {5.0, -5.0, 7.0, std::nan("")}) EXPECT_TRUE(std::isnan(demonBeta(e))) << e;
  // Just inside the box a finite (large) coupling exists.
  EXPECT_NEAR(demonBeta(-5 + 1e-6), 1e6, 1.0);
}

}  // namespace
