#include "metropolis.h"

#include <cmath>

namespace reference {

namespace {

using Q = MixedMetropolis::Quaternion;

Q Mul(const Q& a, const Q& b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

Q Conj(const Q& a) { return {a.w, -a.x, -a.y, -a.z}; }

// ½ Tr(a·b): the real part of the quaternion product.
double HalfTrace(const Q& a, const Q& b) { return a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z; }

Q Normalised(const Q& a) {
  const double n = std::sqrt(a.w * a.w + a.x * a.x + a.y * a.y + a.z * a.z);
  return {a.w / n, a.x / n, a.y / n, a.z / n};
}

}  // namespace

MixedMetropolis::MixedMetropolis(int extent, double betaF, double betaA, std::uint64_t seed, double eps, int hits)
    : L_(extent),
      betaF_(betaF),
      betaA_(betaA),
      eps_(eps),
      hits_(hits),
      rng_(seed),
      links_(4 * static_cast<size_t>(extent) * extent * extent * extent, Q{1.0, 0.0, 0.0, 0.0}) {}

double MixedMetropolis::Uniform() { return static_cast<double>(rng_() >> 11) * 0x1.0p-53; }

int MixedMetropolis::Site(const int x[4]) const { return x[0] + L_ * (x[1] + L_ * (x[2] + L_ * x[3])); }

const Q& MixedMetropolis::Link(const int x[4], int mu) const { return links_[4 * Site(x) + mu]; }

void MixedMetropolis::Shifted(const int x[4], int mu, int by, int y[4]) const {
  for (int k = 0; k < 4; ++k) y[k] = x[k];
  y[mu] = (x[mu] + by + L_) % L_;
}

double MixedMetropolis::PlaquetteAction(double t) const {
  // ½ Tr U = t: Tr U = 2t and χ_A = 4t² − 1.
  return betaF_ * (1.0 - t) + betaA_ * (1.0 - (4.0 * t * t - 1.0) / 3.0);
}

double MixedMetropolis::LocalAction(const Q& u, const Q staples[6]) const {
  double s = 0.0;
  for (int i = 0; i < 6; ++i) s += PlaquetteAction(HalfTrace(u, staples[i]));
  return s;
}

void MixedMetropolis::Sweep() {
  const int volume = L_ * L_ * L_ * L_;
  for (int site = 0; site < volume; ++site) {
    int x[4] = {site % L_, (site / L_) % L_, (site / (L_ * L_)) % L_, site / (L_ * L_ * L_)};
    for (int mu = 0; mu < 4; ++mu) {
      // The plaquettes through link (x, mu) are U_mu(x)·S for the six
      // staples S: in the plane (mu, nu) the upper one
      // U_nu(x+mu)·U_mu(x+nu)†·U_nu(x)† and the lower one
      // U_nu(x+mu−nu)†·U_mu(x−nu)†·U_nu(x−nu).
      Q staples[6];
      int k = 0;
      for (int nu = 0; nu < 4; ++nu) {
        if (nu == mu) continue;
        int xm[4], xn[4], xmn[4], xdn[4];
        Shifted(x, mu, 1, xm);
        Shifted(x, nu, 1, xn);
        Shifted(x, nu, -1, xdn);
        Shifted(xm, nu, -1, xmn);
        staples[k++] = Mul(Mul(Link(xm, nu), Conj(Link(xn, mu))), Conj(Link(x, nu)));
        staples[k++] = Mul(Mul(Conj(Link(xmn, nu)), Conj(Link(xdn, mu))), Link(xdn, nu));
      }
      Q& u = links_[4 * site + mu];
      double s = LocalAction(u, staples);
      for (int h = 0; h < hits_; ++h) {
        const Q r = Normalised(
            {1.0, eps_ * (2.0 * Uniform() - 1.0), eps_ * (2.0 * Uniform() - 1.0), eps_ * (2.0 * Uniform() - 1.0)});
        const Q v = Normalised(Mul(r, u));
        const double sv = LocalAction(v, staples);
        ++proposals_;
        if (Uniform() < std::exp(s - sv)) {
          u = v;
          s = sv;
          ++accepted_;
        }
      }
    }
  }
}

MixedMetropolis::Plaquettes MixedMetropolis::Measure() const {
  double fundamental = 0.0, adjoint = 0.0;
  const int volume = L_ * L_ * L_ * L_;
  for (int site = 0; site < volume; ++site) {
    int x[4] = {site % L_, (site / L_) % L_, (site / (L_ * L_)) % L_, site / (L_ * L_ * L_)};
    for (int mu = 0; mu < 4; ++mu)
      for (int nu = mu + 1; nu < 4; ++nu) {
        int xm[4], xn[4];
        Shifted(x, mu, 1, xm);
        Shifted(x, nu, 1, xn);
        // U_mu(x)·U_nu(x+mu)·(U_nu(x)·U_mu(x+nu))†
        const double t = HalfTrace(Mul(Link(x, mu), Link(xm, nu)), Conj(Mul(Link(x, nu), Link(xn, mu))));
        fundamental += t;
        adjoint += (4.0 * t * t - 1.0) / 3.0;
      }
  }
  return {fundamental / (6.0 * volume), adjoint / (6.0 * volume)};
}

}  // namespace reference
