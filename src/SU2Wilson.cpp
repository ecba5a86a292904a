#include "SU2Wilson.h"

#include <cmath>
#include <iostream>
#include <sstream>

#include "fatal.h"

namespace {

// The sampler formulas have no valid sample for a strength that is not
// positive; looping or returning NaN would corrupt the chain silently.
[[gnu::cold, gnu::noinline]] void RejectStrength(double alpha) {
  std::ostringstream msg;
  msg << "Heat bath: the coupling strength " << alpha
      << " (Betap times the staple norm) is not positive; the link cannot be drawn";
  Fatal(kStderr, msg.str());
}

// The walk of a sweep: the site index and its coordinates, advanced in
// increasing site order (x3 fastest, then x0, x1, x2) without division, and
// the site-index distance of one step in each direction.
struct SiteWalk {
  const int* N;
  int stride[4];
  int s = 0;
  int x[4] = {0, 0, 0, 0};
  explicit SiteWalk(const Lattice& L) : N(L.LatSize) {
    stride[3] = 1;
    stride[0] = N[3];
    stride[1] = N[3] * N[0];
    stride[2] = N[3] * N[0] * N[1];
  }
  void Next() {
    ++s;
    if (++x[3] < N[3]) return;
    x[3] = 0;
    if (++x[0] < N[0]) return;
    x[0] = 0;
    if (++x[1] < N[1]) return;
    x[1] = 0;
    ++x[2];
  }
  // Moves to the site (x0, x1, x2, t): spatial coordinates in range, the
  // time coordinate reduced periodically (slices wrap).
  void At(int x0, int x1, int x2, int t) {
    x[0] = x0;
    x[1] = x1;
    x[2] = x2;
    x[3] = ((t % N[3]) + N[3]) % N[3];
    s = x[3] + N[3] * (x0 + N[0] * (x1 + N[1] * x2));
  }
  int Up(int site, int mu) const { return x[mu] + 1 == N[mu] ? site - (N[mu] - 1) * stride[mu] : site + stride[mu]; }
  int Down(int site, int mu) const { return x[mu] == 0 ? site + (N[mu] - 1) * stride[mu] : site - stride[mu]; }
};

// The staple sum of link (w.s, mu), the same products in the same order as
// Lattice::Staples, with the neighbours stepped from the walk's coordinates.
inline SU2 StapleSumAt(SU2 (*A)[4], const SiteWalk& w, int mu) {
  const int s = w.s;
  const int xmu = w.Up(s, mu);  // x + mu
  SU2 sum(0.0, 0.0, 0.0, 0.0);
  for (int nu = 0; nu < 4; ++nu) {
    if (nu == mu) continue;
    const int xnu = w.Up(s, nu);      // x + nu
    const int y = w.Down(s, nu);      // x − nu
    const int ymu = w.Down(xmu, nu);  // x − nu + mu (x[nu] is also the coordinate of x + mu)
    AddPlaneStaples(sum, A[xmu][nu], A[xnu][mu], A[s][nu], A[ymu][nu], A[y][mu], A[y][nu]);
  }
  return sum;
}

// The over-relaxed link for the current link U and its staple sum V.
inline SU2 Reflect(const SU2& U, const SU2& V) {
  const double n = V.Det();
  const SU2 P = V * U;
  const SU2 Q = P * V;
  return Q.Dagger() / n;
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
    // The cosine of 2π·r3 in extended precision, rounded to double
    // (CosTwoPi is that value, only faster).
    const double C = CosTwoPi(r3);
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

namespace {
// The heat-bath candidate for the current link U with staple sum V.
inline SU2 HeatBath(SU2Wilson& updater, Lattice& Lat, const SU2& V, const SU2& U) {
  const SU2 W = U * V;
  const double k = std::sqrt(W.a0 * W.a0 + W.a1 * W.a1 + W.a2 * W.a2 + W.a3 * W.a3);
  const SU2 X = W.Dagger() / k;
  double a0;
#ifdef GAUGE_SIM_SAMPLER_KP
  updater.KennedyPendleton(k * Lat.Betap, a0);
#else
  updater.Creutz(k * Lat.Betap, a0);
#endif
  double a1, a2, a3;
  Lat.RandomSphere(std::sqrt(1.0 - a0 * a0), a1, a2, a3);
  const SU2 Y(a0, a1, a2, a3);
  // (Y·X)·U = Y·V†/k: ½ Tr of the new link times V is k·a0.
  return (Y * X) * U;
}
}  // namespace

SU2 SU2Wilson::HBtry(int s, int mu) { return HeatBath(*this, Lat, Lat.Staples(s, mu), Lat.Links[s][mu]); }

SU2 SU2Wilson::ORtry(int s, int mu) { return Reflect(Lat.Links[s][mu], Lat.Staples(s, mu)); }

void SU2Wilson::HeatBathSweep() {
  SU2(*const A)[4] = Lat.Links;
  for (SiteWalk w(Lat); w.s < Lat.Volume; w.Next())
    for (int mu = 0; mu < 4; ++mu) A[w.s][mu] = HeatBath(*this, Lat, StapleSumAt(A, w, mu), A[w.s][mu]);
}

void SU2Wilson::OverRelaxationSweep() {
  SU2(*const A)[4] = Lat.Links;
  for (SiteWalk w(Lat); w.s < Lat.Volume; w.Next())
    for (int mu = 0; mu < 4; ++mu) A[w.s][mu] = Reflect(A[w.s][mu], StapleSumAt(A, w, mu));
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
  SU2(*const A)[4] = Lat.Links;
  SiteWalk w(Lat);
  for (int x2 = 0; x2 < N[2]; ++x2)
    for (int x1 = 0; x1 < N[1]; ++x1)
      for (int x0 = 0; x0 < N[0]; ++x0) {
        for (int t = tin + 1; t < tfi; ++t) {
          w.At(x0, x1, x2, t);
          for (int mu = 0; mu < 4; ++mu) A[w.s][mu] = HeatBath(*this, Lat, StapleSumAt(A, w, mu), A[w.s][mu]);
        }
        w.At(x0, x1, x2, tin);
        A[w.s][3] = HeatBath(*this, Lat, StapleSumAt(A, w, 3), A[w.s][3]);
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
