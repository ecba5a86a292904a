// The optimised sweeps, staple sums and measurements against a plain
// formulation of the same algorithms (coordinates decoded by division, the
// scalar quaternion product written out, the library cosine), compared to
// the last bit on lattices of several shapes and couplings. Any change in
// the order or kind of a floating-point operation shows up here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SU2Wilson.h"
#include "SU2xSU2.h"
#include "lattice.h"
#include "meas.h"
#include "parameters.h"
#include "run.h"

namespace {

#ifdef GAUGE_SIM_SAMPLER_KP
const char* kSampler = "kp";
#else
const char* kSampler = "creutz";
#endif

// --- the reference formulation ----------------------------------------------

SU2 Mul(const SU2& a, const SU2& b) {
  return SU2(a.a0 * b.a0 - a.a1 * b.a1 - a.a2 * b.a2 - a.a3 * b.a3, a.a0 * b.a1 + a.a1 * b.a0 - a.a2 * b.a3 + a.a3 * b.a2,
             a.a0 * b.a2 + a.a2 * b.a0 - a.a3 * b.a1 + a.a1 * b.a3, a.a0 * b.a3 + a.a3 * b.a0 - a.a1 * b.a2 + a.a2 * b.a1);
}
SU2 Dag(const SU2& a) { return SU2(a.a0, -a.a1, -a.a2, -a.a3); }

int Site(const Lattice& L, const int x[4]) {
  int w[4];
  for (int mu = 0; mu < 4; ++mu) w[mu] = ((x[mu] % L.LatSize[mu]) + L.LatSize[mu]) % L.LatSize[mu];
  return w[3] + L.LatSize[3] * (w[0] + L.LatSize[0] * (w[1] + L.LatSize[1] * w[2]));
}
int Step(const Lattice& L, int s, int mu, int d) {
  int x[4];
  x[3] = s % L.LatSize[3];
  x[0] = (s / L.LatSize[3]) % L.LatSize[0];
  x[1] = (s / (L.LatSize[3] * L.LatSize[0])) % L.LatSize[1];
  x[2] = s / (L.LatSize[3] * L.LatSize[0] * L.LatSize[1]);
  x[mu] += d;
  return Site(L, x);
}

SU2 RefStaples(const Lattice& L, SU2 (*A)[4], int s, int mu) {
  SU2 sum(0.0, 0.0, 0.0, 0.0);
  const int xmu = Step(L, s, mu, 1);
  for (int nu = 0; nu < 4; ++nu) {
    if (nu == mu) continue;
    const int xnu = Step(L, s, nu, 1), y = Step(L, s, nu, -1), ymu = Step(L, y, mu, 1);
    sum += Mul(Mul(A[xmu][nu], Dag(A[xnu][mu])), Dag(A[s][nu]));
    sum += Mul(Mul(Dag(A[ymu][nu]), Dag(A[y][mu])), A[y][nu]);
  }
  return sum;
}

double Sampler(Random& rand, double alpha) {
#ifdef GAUGE_SIM_SAMPLER_KP
  for (;;) {
    const double r1 = rand.Uniform(), r2 = rand.Uniform(), r3 = rand.Uniform(), r4 = rand.Uniform();
    const double X1 = -std::log(r1) / alpha, X2 = -std::log(r2) / alpha;
    const double C = static_cast<double>(std::cos(static_cast<long double>(6.283185307179586) * static_cast<long double>(r3)));
    const double delta = X1 * (C * C) + X2;
    if (r4 * r4 < 1.0 + (-0.5) * delta) return 1.0 - delta;
  }
#else
  const double E = std::exp(-2.0 * alpha);
  for (;;) {
    const double r1 = rand.Uniform();
    const double a0 = 1.0 + std::log(r1 + (1.0 - r1) * E) / alpha;
    const double r2 = rand.Uniform();
    if (r2 * r2 < 1.0 - a0 * a0) return a0;
  }
#endif
}

SU2 RefHB(Lattice& L, int s, int mu) {
  const SU2 V = RefStaples(L, L.Links, s, mu);
  const SU2 U = L.Links[s][mu];
  const SU2 W = Mul(U, V);
  const double k = std::sqrt(W.a0 * W.a0 + W.a1 * W.a1 + W.a2 * W.a2 + W.a3 * W.a3);
  const SU2 X(W.a0 / k, -W.a1 / k, -W.a2 / k, -W.a3 / k);
  const double a0 = Sampler(*L.Rand, k * L.Betap);
  const double rad = std::sqrt(1.0 - a0 * a0);
  const double v = 1.0 - 2.0 * L.Rand->Uniform();
  const double z = rad * v, q = std::sqrt(1.0 - v * v);
  const double phi = 6.283185307179586 * L.Rand->Uniform();
  const double rho = rad * q;
  return Mul(Mul(SU2(a0, rho * std::cos(phi), rho * std::sin(phi), z), X), U);
}

SU2 RefOR(Lattice& L, int s, int mu) {
  const SU2 V = RefStaples(L, L.Links, s, mu);
  const double n = V.a0 * V.a0 + V.a1 * V.a1 + V.a2 * V.a2 + V.a3 * V.a3;
  const SU2 Q = Mul(Mul(V, L.Links[s][mu]), V);
  return SU2(Q.a0 / n, -Q.a1 / n, -Q.a2 / n, -Q.a3 / n);
}

void RefEvolve(Lattice& L, int nOR) {
  for (int s = 0; s < L.Volume; ++s)
    for (int mu = 0; mu < 4; ++mu) L.Links[s][mu] = RefHB(L, s, mu);
  for (int i = 0; i < nOR; ++i)
    for (int s = 0; s < L.Volume; ++s)
      for (int mu = 0; mu < 4; ++mu) L.Links[s][mu] = RefOR(L, s, mu);
}

// The slab refresh of the correlator, through the virtual slot.
class RefUpdater : public SU2Wilson {
 public:
  explicit RefUpdater(Lattice& L) : SU2Wilson(L) {}
  void EvolveSlice(int tin, int tfi) override {
    const int* N = Lat.LatSize;
    for (int x2 = 0; x2 < N[2]; ++x2)
      for (int x1 = 0; x1 < N[1]; ++x1)
        for (int x0 = 0; x0 < N[0]; ++x0) {
          for (int t = tin + 1; t < tfi; ++t) {
            const int x[4] = {x0, x1, x2, t};
            const int s = Site(Lat, x);
            for (int mu = 0; mu < 4; ++mu) Lat.Links[s][mu] = RefHB(Lat, s, mu);
          }
          const int x[4] = {x0, x1, x2, tin};
          const int s = Site(Lat, x);
          Lat.Links[s][3] = RefHB(Lat, s, 3);
        }
  }
};

// An updater whose refresh changes nothing.
class FrozenUpdater : public SU2Wilson {
 public:
  explicit FrozenUpdater(Lattice& L) : SU2Wilson(L) {}
  void EvolveSlice(int, int) override {}
};

constexpr int kPlanes[6][2] = {{1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 2}};

double RefPlaq(Lattice& L, int j) {
  double sum = 0.0;
  for (int s = 0; s < L.Volume; ++s)
    for (const auto& p : kPlanes) {
      const int mu = p[0], nu = p[1];
      SU2 W = Mul(Mul(Mul(L.Links[s][mu], L.Links[Step(L, s, mu, 1)][nu]), Dag(L.Links[Step(L, s, nu, 1)][mu])),
                  Dag(L.Links[s][nu]));
      sum += W.TrRep(j);
    }
  return sum / (6 * L.Volume);
}

SU2 Side(Lattice& L, int s, int dir, int len) {
  SU2 P = L.Links[s][dir];
  for (int k = 1; k < len; ++k) P = Mul(P, L.Links[Step(L, s, dir, k)][dir]);
  return P;
}

double RefWloop(Lattice& L, int len) {
  double sum = 0.0;
  for (int s = 0; s < L.Volume; ++s)
    for (const auto& p : kPlanes) {
      const int mu = p[0], nu = p[1];
      const SU2 P = Mul(Mul(Side(L, s, mu, len), Side(L, Step(L, s, mu, len), nu, len)),
                        Dag(Side(L, Step(L, s, nu, len), mu, len)));
      const SU2 Q = Dag(Side(L, s, nu, len));
      sum += 2.0 * (P.a0 * Q.a0 - P.a1 * Q.a1 - P.a2 * Q.a2 - P.a3 * Q.a3);
    }
  return sum / (6 * L.Volume);
}

SU2 Line(Lattice& L, int x0, int x1, int x2, int tin) {
  SU2 P(1.0, 0.0, 0.0, 0.0);
  for (int t = tin; t < tin + 2; ++t) {
    const int x[4] = {x0, x1, x2, t};
    P = Mul(P, L.Links[Site(L, x)][3]);
  }
  return P;
}

void RefCorrelator(Lattice& L, int n, SU2Wilson& updater, std::vector<double>& c, std::vector<double>* loops) {
  const int* N = L.LatSize;
  const int Ns = N[0] * N[1] * N[2], R = n + 1;
  std::vector<SU2xSU2> A(Ns * R), B(Ns * R);
  for (int tin = 0; tin < N[3]; tin += 2) {
    for (auto& b : B) b.Reset();
    for (int k = 0; k < 100; ++k) {
      if (k > 0) updater.EvolveSlice(tin, tin + 2);
      SU2xSU2 D;
      for (int x2 = 0; x2 < N[2]; ++x2)
        for (int x1 = 0; x1 < N[1]; ++x1)
          for (int x0 = 0; x0 < N[0]; ++x0) {
            const int s = x0 + N[0] * (x1 + N[1] * x2);
            const SU2 L0 = Line(L, x0, x1, x2, tin);
            for (int r = 0; r <= n; ++r) {
              D.DirectProd(L0, Line(L, (x0 + r) % N[0], x1, x2, tin));
              B[s * R + r] += D;
            }
          }
    }
    for (int i = 0; i < Ns * R; ++i) {
      B[i] *= 0.01;
      A[i] = tin == 0 ? B[i] : A[i] * B[i];
    }
  }
  for (int r = 0; r <= n; ++r) {
    for (int s = 0; s < Ns; ++s) {
      const SU2xSU2& M = A[s * R + r];
      c[r] += M.re[0][0] + M.re[0][3] + M.re[3][0] + M.re[3][3];
      if (loops != nullptr) {
        const int x0 = s % N[0], x1 = (s / N[0]) % N[1], x2 = s / (N[0] * N[1]);
        SU2 S(1.0, 0.0, 0.0, 0.0);
        for (int k = 0; k < r; ++k) {
          const int x[4] = {x0 + k, x1, x2, 0};
          S = Mul(S, L.Links[Site(L, x)][0]);
        }
        const SU2 Sd = Dag(S);
        std::complex<double> sum(0.0, 0.0);
        for (int al = 0; al < 2; ++al)
          for (int be = 0; be < 2; ++be)
            for (int ga = 0; ga < 2; ++ga)
              for (int de = 0; de < 2; ++de) {
                const std::complex<double> m = M(al + 2 * be, ga + 2 * de), a = S.Element(al, ga),
                                           d = Sd.Element(de, be);
                const std::complex<double> am(a.real() * m.real() - a.imag() * m.imag(),
                                              a.real() * m.imag() + a.imag() * m.real());
                sum += std::complex<double>(am.real() * d.real() - am.imag() * d.imag(),
                                            am.real() * d.imag() + am.imag() * d.real());
              }
        (*loops)[r] += sum.real();
      }
    }
    c[r] = c[r] / Ns;
    if (loops != nullptr) (*loops)[r] = (*loops)[r] / Ns;
  }
}

// --- fixtures ------------------------------------------------------------------

struct Case {
  int N[4];
  double beta;
};

std::string Name(const Case& c) {
  std::ostringstream o;
  o << c.N[0] << "x" << c.N[1] << "x" << c.N[2] << "x" << c.N[3] << "_b" << c.beta;
  std::string s = o.str();
  for (char& ch : s)
    if (ch == '.') ch = 'p';
  return s;
}

Params MakeParams(const Case& c, int seed) {
  const std::string dir = gstest::ScratchDir(std::string("perf-exact-") + kSampler + "-" + Name(c));
  std::ostringstream p;
  // The extents are set after reading: the reader refuses an extent of 1,
  // whose code paths are still compared here.
  p << "Beta " << c.beta << " 0 0\nBetap " << c.beta << "\nLatSize 2 2 2 2\nStart 1\nIseed " << seed
    << "\nEquil 0\nEvol 1\n";
  gstest::WriteFile(dir + "/parameters.in", p.str());
  Params params((dir + "/parameters.in").c_str());
  for (int i = 0; i < 4; ++i) params.LatSize[i] = c.N[i];
  return params;
}

bool SameLinks(const Lattice& a, const Lattice& b) {
  return std::memcmp(a.Links, b.Links, sizeof(SU2) * 4 * static_cast<size_t>(a.Volume)) == 0;
}
bool SameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }
bool SameBits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), sizeof(double) * x.size()) == 0;
}
bool SameGenerator(const Lattice& a, const Lattice& b) {
  std::ostringstream x, y;
  a.Rand->Save(x);
  b.Rand->Save(y);
  return x.str() == y.str();
}

// Two lattices with the same random start and independent, equal generators:
// one for the code under test, one for the reference.
struct Twin {
  Params params;
  Lattice fast, ref;
  Twin(const Case& c, int seed) : params(MakeParams(c, seed)), fast(params), ref(params) {
    fast.Init(RandomStart);
    ref.Init(RandomStart);
  }
};

class Exact : public ::testing::TestWithParam<Case> {};

TEST_P(Exact, SweepsStaplesAndMeasurements) {
  Twin t(GetParam(), 17);
  SU2Wilson updater(t.fast);
  // Heat bath and over-relaxation sweeps.
  for (int i = 0; i < 3; ++i) {
    updater.Evolve(2);
    RefEvolve(t.ref, 2);
    ASSERT_TRUE(SameLinks(t.fast, t.ref)) << "after sweep " << i;
    ASSERT_TRUE(SameGenerator(t.fast, t.ref));
  }
  // Single link updates and staple sums, of the lattice's links and of
  // another array.
  for (int s = 0; s < t.fast.Volume; s += 3)
    for (int mu = 0; mu < 4; ++mu) {
      const SU2 a = t.fast.Staples(s, mu), b = RefStaples(t.ref, t.ref.Links, s, mu);
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << s << " " << mu;
      const SU2 c = updater.ORtry(s, mu), d = RefOR(t.ref, s, mu);
      ASSERT_EQ(std::memcmp(&c, &d, sizeof c), 0) << s << " " << mu;
      const SU2 e = updater.HBtry(s, mu), f = RefHB(t.ref, s, mu);
      ASSERT_EQ(std::memcmp(&e, &f, sizeof e), 0) << s << " " << mu;
    }
  Lattice other(t.fast);
  for (int s = 0; s < other.Volume; ++s) other.Links[s][1] = other.Links[s][1] * other.Links[(s * 7) % other.Volume][2];
  for (int s = 0; s < t.fast.Volume; ++s)
    for (int mu = 0; mu < 4; ++mu) {
      const SU2 a = t.fast.Staples(s, mu, other.Links), b = RefStaples(t.ref, other.Links, s, mu);
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << s << " " << mu;
    }
  // Slab refreshes, including slices that wrap.
  for (int tin : {0, 1, t.fast.LatSize[3] - 1}) {
    updater.EvolveSlice(tin, tin + 2);
    RefUpdater(t.ref).EvolveSlice(tin, tin + 2);
    ASSERT_TRUE(SameLinks(t.fast, t.ref)) << "slab " << tin;
  }
  // Loop measurements.
  Meas meas(t.fast);
  for (int j = 1; j <= 3; ++j) EXPECT_TRUE(SameBits(meas.Plaq(j), RefPlaq(t.ref, j))) << "Plaq " << j;
  for (int len = 1; len <= 3; ++len) EXPECT_TRUE(SameBits(meas.Wloop(len), RefWloop(t.ref, len))) << "Wloop " << len;
}

TEST_P(Exact, MultilevelCorrelator) {
  Twin t(GetParam(), 23);
  const int n = t.fast.LatSize[0] / 2;
  Meas meas(t.fast);
  {
    // Frozen links: the measurement part alone, with and without loops.
    FrozenUpdater frozenFast(t.fast), frozenRef(t.ref);
    std::vector<double> c1(n + 1, 0.0), l1(n + 1, 0.0), c2(n + 1, 0.0), l2(n + 1, 0.0), c3(n + 1, 0.0);
    meas.PWloopCorLW(n, frozenFast, &c1, &l1);
    RefCorrelator(t.ref, n, frozenRef, c2, &l2);
    EXPECT_TRUE(SameBits(c1, c2));
    EXPECT_TRUE(SameBits(l1, l2));
    meas.PWloopCorLW(n, frozenFast, &c3, nullptr);
    EXPECT_TRUE(SameBits(c1, c3));
  }
  // With the refreshes of the real updater.
  SU2Wilson updater(t.fast);
  RefUpdater refUpdater(t.ref);
  std::vector<double> c1(n + 1, 0.0), l1(n + 1, 0.0), c2(n + 1, 0.0), l2(n + 1, 0.0);
  meas.PWloopCorLW(n, updater, &c1, &l1);
  RefCorrelator(t.ref, n, refUpdater, c2, &l2);
  EXPECT_TRUE(SameBits(c1, c2));
  EXPECT_TRUE(SameBits(l1, l2));
  EXPECT_TRUE(SameLinks(t.fast, t.ref));
}

// Extents of 1 and 2 (a step forward and back reach the same site), odd
// extents, and couplings from strong (0.5) to weak (10).
INSTANTIATE_TEST_SUITE_P(Shapes, Exact,
                         ::testing::Values(Case{{4, 4, 4, 4}, 2.3}, Case{{2, 3, 4, 5}, 2.5}, Case{{3, 5, 4, 7}, 0.5},
                                           Case{{1, 4, 3, 2}, 10.0}, Case{{6, 2, 2, 4}, 10.0},
                                           Case{{2, 2, 2, 2}, 0.5}),
                         [](const ::testing::TestParamInfo<Case>& i) { return Name(i.param); });

}  // namespace
