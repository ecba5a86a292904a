#include "SU2Mixed.h"

#include <cmath>

#include "fatal.h"

// Taking its address emits the out-of-line SU(2) product here, so that this object module carries its own copy.
[[gnu::used]] static SU2 (SU2::*const kOutOfLineProduct)(SU2 const&) const = &SU2::operator*;

SU2Mixed::SU2Mixed(Lattice& lattice) : SU2Wilson(lattice), Acceptance("met_acceptance.d", std::ios::trunc) {
  if (!Acceptance.is_open()) Fatal(kStderr, "Cannot open result file met_acceptance.d for writing");
}

SU2Mixed::~SU2Mixed() { Acceptance.close(); }

double SU2Mixed::Action0Of(const SU2& U, const SU2* staples) const {
  double S = 0.0;
  for (int k = 0; k < 6; ++k) {
    const SU2 P = U * staples[k];
    S += Lat.Betap * (1.0 + (-0.5) * (2.0 * P.a0));
  }
  return S;
}

double SU2Mixed::ActionOf(const SU2& U, const SU2* staples) const {
  double S = 0.0;
  for (int k = 0; k < 6; ++k) {
    SU2 P = U * staples[k];
    for (int r = 1; r <= Lat.NRep; ++r) S += Lat.Beta[r - 1] * (1.0 - P.TrRep(r) / (r + 1));
  }
  return S;
}

double SU2Mixed::Action0(SU2& U, int s, int mu) {
  SU2 staples[6];
  Lat.SixStaples(s, mu, staples);
  return Action0Of(U, staples);
}

double SU2Mixed::Action(SU2& U, int s, int mu) {
  SU2 staples[6];
  Lat.SixStaples(s, mu, staples);
  return ActionOf(U, staples);
}

SU2 SU2Mixed::RMatrix() { return Lat.RandomElement(); }

bool SU2Mixed::CorrectedStep(int s, int mu) {
  const SU2 Y = HBtry(s, mu);
  const SU2 U = Lat.Links[s][mu];
  const double r = Lat.Rand->Uniform();
  // The staples do not involve link (s, mu): one set serves all four actions.
  SU2 staples[6];
  Lat.SixStaples(s, mu, staples);
  const double S0Y = Action0Of(Y, staples);
  const double SY = ActionOf(Y, staples);
  const double SU = ActionOf(U, staples);
  const double S0U = Action0Of(U, staples);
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
  SlabOrder(
      Lat.LatSize, tin, tfi,
      [this](int x0, int x1, int x2, int t) {
        const int s = Lat.Index(x0, x1, x2, t);
        for (int mu = 0; mu < 4; ++mu) CorrectedStep(s, mu);
      },
      [this](int x0, int x1, int x2, int t) { CorrectedStep(Lat.Index(x0, x1, x2, t), 3); });
}

void SU2Mixed::EvolveMetro() {
  int accepted = 0;
  for (int s = 0; s < Lat.Volume; ++s)
    for (int mu = 0; mu < 4; ++mu) {
      const SU2 U = Lat.Links[s][mu];
      const double r = Lat.Rand->Uniform();
      SU2 staples[6];
      Lat.SixStaples(s, mu, staples);
      for (int tries = 0; tries < 10; ++tries) {
        const SU2 M = RMatrix();
        // S(U) again for every proposal: a repair of a plaquette in TrRep
        // warns each time, as it always has.
        const double SU = ActionOf(U, staples);
        if (std::exp(SU - ActionOf(M, staples)) > r) {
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
