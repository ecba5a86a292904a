#include "SU2Mixed.h"

#include <cmath>

#include "fatal.h"

// Makes the shared out-of-line product part of this object module.
[[gnu::used]] static SU2 (SU2::*const kOutOfLineProduct)(SU2 const&) const = &SU2::operator*;

SU2Mixed::SU2Mixed(Lattice& lattice) : SU2Wilson(lattice), Acceptance("met_acceptance.d", std::ios::trunc) {
  if (!Acceptance.is_open()) Fatal(kStderr, "Cannot open result file met_acceptance.d for writing");
}

SU2Mixed::~SU2Mixed() { Acceptance.close(); }

double SU2Mixed::Action0(SU2& U, int s, int mu) {
  double S = 0.0;
  for (int nu = 0; nu < 4; ++nu) {
    if (nu == mu) continue;
    for (int d = -1; d <= 1; d += 2) {
      const SU2 P = U * Lat.Staple(s, mu, nu, d);
      S += Lat.Betap * (1.0 + (-0.5) * (2.0 * P.a0));
    }
  }
  return S;
}

double SU2Mixed::Action(SU2& U, int s, int mu) {
  double S = 0.0;
  for (int nu = 0; nu < 4; ++nu) {
    if (nu == mu) continue;
    for (int d = -1; d <= 1; d += 2) {
      SU2 P = U * Lat.Staple(s, mu, nu, d);
      for (int r = 1; r <= Lat.NRep; ++r) S += Lat.Beta[r - 1] * (1.0 - P.TrRep(r) / (r + 1));
    }
  }
  return S;
}

SU2 SU2Mixed::RMatrix() {
  const double a0 = Lat.Rand->Uniform() * (-2.0) + 1.0;
  double a1, a2, a3;
  Lat.RandomSphere(std::sqrt(1.0 - a0 * a0), a1, a2, a3);
  return SU2(a0, a1, a2, a3);
}

bool SU2Mixed::CorrectedStep(int s, int mu) {
  SU2 Y = HBtry(s, mu);
  SU2 U = Lat.Links[s][mu];
  const double r = Lat.Rand->Uniform();
  const double S0Y = Action0(Y, s, mu);
  const double SY = Action(Y, s, mu);
  const double SU = Action(U, s, mu);
  const double S0U = Action0(U, s, mu);
  const double x = ((S0Y - SY) + SU) - S0U;
  if (std::exp(x) > r) {
    Lat.Links[s][mu] = Y;
    return true;
  }
  return false;
}

void SU2Mixed::WriteRate(int accepted) {
  Acceptance << static_cast<double>(accepted) / (4 * Lat.Volume) << std::endl;
  if (Acceptance.fail()) Fatal(kStderr, "Cannot write result file met_acceptance.d");
}

void SU2Mixed::Evolve(int) {
  int accepted = 0;
  for (int s = 0; s < Lat.Volume; ++s)
    for (int mu = 0; mu < 4; ++mu) accepted += CorrectedStep(s, mu);
  WriteRate(accepted);
}

void SU2Mixed::EvolveSlice(int tin, int tfi) {
  const int* N = Lat.LatSize;
  for (int x2 = 0; x2 < N[2]; ++x2)
    for (int x1 = 0; x1 < N[1]; ++x1)
      for (int x0 = 0; x0 < N[0]; ++x0) {
        for (int t = tin + 1; t < tfi; ++t) {
          const int s = Lat.Index(x0, x1, x2, t);
          for (int mu = 0; mu < 4; ++mu) CorrectedStep(s, mu);
        }
        CorrectedStep(Lat.Index(x0, x1, x2, tin), 3);
      }
}

void SU2Mixed::EvolveMetro() {
  int accepted = 0;
  for (int s = 0; s < Lat.Volume; ++s)
    for (int mu = 0; mu < 4; ++mu) {
      SU2 U = Lat.Links[s][mu];
      const double r = Lat.Rand->Uniform();
      for (int tries = 0; tries < 10; ++tries) {
        SU2 M = RMatrix();
        const double SU = Action(U, s, mu);
        if (std::exp(SU - Action(M, s, mu)) > r) {
          Lat.Links[s][mu] = M;
          ++accepted;
          break;
        }
      }
    }
  WriteRate(accepted);
}

void SU2Mixed::Equilibrium(int n) {
  WithProgress(n, [this] { Evolve(0); });
}
