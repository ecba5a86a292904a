#include "SU2Wilson.h"

#include <cmath>
#include <iostream>
#include <sstream>

#include "fatal.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The sampler formulas have no valid sample for a strength that is not
// positive; looping or returning NaN would corrupt the chain silently.
[[gnu::cold, gnu::noinline]] void RejectStrength(double alpha) {
  std::ostringstream msg;
  msg << "Heat bath: the coupling strength " << alpha
      << " (Betap times the staple norm) is not positive; the link cannot be drawn";
  Fatal(kStderr, msg.str());
}

}  // namespace

// Makes the shared out-of-line product part of this object module.
[[gnu::used]] static SU2 (SU2::*const kOutOfLineProduct)(SU2 const&) const = &SU2::operator*;

SU2Wilson::SU2Wilson(Lattice& lattice) : Lat(lattice) {
#ifdef GAUGE_SIM_SAMPLER_KP
  std::cout << "Using Kennedy-Pendleton Heat-Bath." << std::endl;
#else
  std::cout << "Using Creutz Heat-Bath." << std::endl;
#endif
}

SU2Wilson::~SU2Wilson() = default;

#ifdef GAUGE_SIM_SAMPLER_KP
void SU2Wilson::KennedyPendleton(double alpha, double& a0) {
  if (!(alpha > 0.0)) RejectStrength(alpha);
  Random& rand = *Lat.Rand;
  for (;;) {
    const double r1 = rand.Uniform();
    const double r2 = rand.Uniform();
    const double r3 = rand.Uniform();
    const double r4 = rand.Uniform();
    const double X1 = -std::log(r1) / alpha;
    const double X2 = -std::log(r2) / alpha;
    // The cosine of 2π·r3 in extended precision, rounded to double.
    const double C = static_cast<double>(std::cos(static_cast<long double>(kTwoPi) * static_cast<long double>(r3)));
    const double delta = X1 * (C * C) + X2;
    if (r4 * r4 < 1.0 + (-0.5) * delta) {
      a0 = 1.0 - delta;
      return;
    }
  }
}
#else
void SU2Wilson::Creutz(double alpha, double& a0) {
  if (!(alpha > 0.0)) RejectStrength(alpha);
  Random& rand = *Lat.Rand;
  const double E = std::exp(-2.0 * alpha);
  for (;;) {
    const double r1 = rand.Uniform();
    a0 = 1.0 + std::log(r1 + (1.0 - r1) * E) / alpha;  // ∝ exp(alpha·a0) on (−1, 1)
    const double r2 = rand.Uniform();
    if (r2 * r2 < 1.0 - a0 * a0) return;  // the sqrt(1 − a0²) of the Haar measure
  }
}
#endif

SU2 SU2Wilson::HBtry(int s, int mu) {
  const SU2 V = Lat.Staples(s, mu);
  const SU2 U = Lat.Links[s][mu];
  const SU2 W = U * V;
  const double k = std::sqrt(W.a0 * W.a0 + W.a1 * W.a1 + W.a2 * W.a2 + W.a3 * W.a3);
  const SU2 X = W.Dagger() / k;
  double a0;
#ifdef GAUGE_SIM_SAMPLER_KP
  KennedyPendleton(k * Lat.Betap, a0);
#else
  Creutz(k * Lat.Betap, a0);
#endif
  double a1, a2, a3;
  Lat.RandomSphere(std::sqrt(1.0 - a0 * a0), a1, a2, a3);
  const SU2 Y(a0, a1, a2, a3);
  // (Y·X)·U = Y·V†/k: ½ Tr of the new link times V is k·a0.
  return (Y * X) * U;
}

SU2 SU2Wilson::ORtry(int s, int mu) {
  const SU2 V = Lat.Staples(s, mu);
  const double n = V.Det();
  const SU2 U = Lat.Links[s][mu];
  const SU2 P = V * U;
  const SU2 Q = P * V;
  return Q.Dagger() / n;
}

void SU2Wilson::HeatBathSweep() {
  for (int s = 0; s < Lat.Volume; ++s)
    for (int mu = 0; mu < 4; ++mu) Lat.Links[s][mu] = HBtry(s, mu);
}

void SU2Wilson::OverRelaxationSweep() {
  for (int s = 0; s < Lat.Volume; ++s)
    for (int mu = 0; mu < 4; ++mu) Lat.Links[s][mu] = ORtry(s, mu);
}

void SU2Wilson::Evolve(int nOR) {
  if (Lat.Betap != Lat.Beta[0]) {
    std::cout << "\nWARNING: Betap=" << Lat.Betap << " is different from Beta[0] "
              << "for fundamental only updates.\n";
    Lat.Betap = Lat.Beta[0];
    std::cout << "Adjusting: Betap=Beta[0]=" << Lat.Betap << std::endl;
  }
  HeatBathSweep();
  for (int i = 0; i < nOR; ++i) OverRelaxationSweep();
}

void SU2Wilson::EvolveSlice(int tin, int tfi) {
  const int* N = Lat.LatSize;
  for (int x2 = 0; x2 < N[2]; ++x2)
    for (int x1 = 0; x1 < N[1]; ++x1)
      for (int x0 = 0; x0 < N[0]; ++x0) {
        for (int t = tin + 1; t < tfi; ++t) {
          const int s = Lat.Index(x0, x1, x2, t);
          for (int mu = 0; mu < 4; ++mu) Lat.Links[s][mu] = HBtry(s, mu);
        }
        const int s = Lat.Index(x0, x1, x2, tin);
        Lat.Links[s][3] = HBtry(s, 3);
      }
}

void SU2Wilson::Equilibrium(int n) {
  const int step = n > 10 ? n / 10 : 1;
  std::cout << "Equilibrization: ";
  for (int i = 0; i < n; ++i) {
    if (i % step == 0) std::cout << i << " " << std::flush;
    Evolve(0);
  }
  std::cout << n << std::endl;
}
