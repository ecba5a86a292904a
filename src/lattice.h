// The gauge field: one SU(2) link U_mu(x) on each forward link of a periodic
// N0 × N1 × N2 × N3 lattice (direction 3 is time), the couplings of the run
// and the generator through which every stochastic step draws.
//
// Sites are numbered s = x3 + N3·(x0 + N0·(x1 + N1·x2)): x3 runs fastest, x2
// slowest. Link (s, mu) is Links[s][mu]; the four links of a site are
// adjacent, so component k of link (s, mu) is double 16·s + 4·mu + k of the
// array. Neighbours are found arithmetically, never from a table.
#ifndef GAUGE_SIM_LATTICE_H
#define GAUGE_SIM_LATTICE_H

#include <cstring>
#include <memory>
#include <vector>

#include "SU2.h"
#include "parameters.h"
#include "random.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Kernels of the staple sums, shared by the lattice and the updaters.
namespace su2fast {

// The upper and the lower staple of one plane, (u1·u2†)·u3† and
// (l1†·l2†)·l3. With SSE2 the two are formed side by side, the upper one in
// lane 0 and the lower one in lane 1 of every vector, each lane with exactly
// the operations of SU2::operator* (an adjoint only flips signs, which is
// exact): the same values to the last bit as the scalar products.
struct StaplePair {
  SU2 upper, lower;
};

[[gnu::always_inline]] inline StaplePair PlaneStaples(const SU2& u1, const SU2& u2, const SU2& u3, const SU2& l1,
                                                    const SU2& l2, const SU2& l3) {
#if defined(__SSE2__)
  struct Q {
    __m128d c0, c1, c2, c3;  // component k of the upper (lane 0) and the lower (lane 1) factor
  };
  // sign: the sign flips of components 1 to 3 in the two lanes
  auto load = [](const SU2& u, const SU2& l, __m128d sign) {
    const __m128d u01 = _mm_loadu_pd(&u.a0), u23 = _mm_loadu_pd(&u.a2);
    const __m128d l01 = _mm_loadu_pd(&l.a0), l23 = _mm_loadu_pd(&l.a2);
    return Q{_mm_unpacklo_pd(u01, l01), _mm_xor_pd(_mm_unpackhi_pd(u01, l01), sign),
             _mm_xor_pd(_mm_unpacklo_pd(u23, l23), sign), _mm_xor_pd(_mm_unpackhi_pd(u23, l23), sign)};
  };
  auto mul = [](const Q& a, const Q& b) {
    Q c;
    c.c0 = _mm_sub_pd(_mm_sub_pd(_mm_sub_pd(_mm_mul_pd(a.c0, b.c0), _mm_mul_pd(a.c1, b.c1)), _mm_mul_pd(a.c2, b.c2)),
                      _mm_mul_pd(a.c3, b.c3));
    c.c1 = _mm_add_pd(_mm_sub_pd(_mm_add_pd(_mm_mul_pd(a.c0, b.c1), _mm_mul_pd(a.c1, b.c0)), _mm_mul_pd(a.c2, b.c3)),
                      _mm_mul_pd(a.c3, b.c2));
    c.c2 = _mm_add_pd(_mm_sub_pd(_mm_add_pd(_mm_mul_pd(a.c0, b.c2), _mm_mul_pd(a.c2, b.c0)), _mm_mul_pd(a.c3, b.c1)),
                      _mm_mul_pd(a.c1, b.c3));
    c.c3 = _mm_add_pd(_mm_sub_pd(_mm_add_pd(_mm_mul_pd(a.c0, b.c3), _mm_mul_pd(a.c3, b.c0)), _mm_mul_pd(a.c1, b.c2)),
                      _mm_mul_pd(a.c2, b.c1));
    return c;
  };
  const __m128d lower = _mm_set_pd(-0.0, 0.0);  // lane 1 negated: l1†
  const __m128d upper = _mm_set_pd(0.0, -0.0);  // lane 0 negated: u3†
  const __m128d both = _mm_set1_pd(-0.0);       // u2† and l2†
  const Q f = mul(mul(load(u1, l1, lower), load(u2, l2, both)), load(u3, l3, upper));
  StaplePair p;
  _mm_storeu_pd(&p.upper.a0, _mm_unpacklo_pd(f.c0, f.c1));
  _mm_storeu_pd(&p.upper.a2, _mm_unpacklo_pd(f.c2, f.c3));
  _mm_storeu_pd(&p.lower.a0, _mm_unpackhi_pd(f.c0, f.c1));
  _mm_storeu_pd(&p.lower.a2, _mm_unpackhi_pd(f.c2, f.c3));
  return p;
#else
  return StaplePair{(u1 * u2.Dagger()) * u3.Dagger(), (l1.Dagger() * l2.Dagger()) * l3};
#endif
}

// sum += upper staple, then sum += lower staple of one plane.
[[gnu::always_inline]] inline void AddPlaneStaples(SU2& sum, const SU2& u1, const SU2& u2, const SU2& u3,
                                                 const SU2& l1, const SU2& l2, const SU2& l3) {
  const StaplePair p = PlaneStaples(u1, u2, u3, l1, l2, l3);
  sum += p.upper;
  sum += p.lower;
}

// The upper and lower staples of two planes at once, in the four lanes
// (upper a, lower a, upper b, lower b) of 256-bit vectors: again each lane
// with exactly the operations of SU2::operator* in its order. Written with
// the compiler's generic vectors, so that it becomes AVX code where it is
// inlined into a function compiled for AVX (and pairs of SSE2 operations
// elsewhere); the results are the same bits either way. Plain references in
// and out keep vectors out of any calling convention.

typedef double Lanes4 __attribute__((vector_size(32)));

struct Factors4 {
  Lanes4 c0, c1, c2, c3;  // component k of the factor of each lane
};

[[gnu::always_inline]] inline void Multiply4(const Factors4& a, const Factors4& b, Factors4& c) {
  c.c0 = a.c0 * b.c0 - a.c1 * b.c1 - a.c2 * b.c2 - a.c3 * b.c3;
  c.c1 = a.c0 * b.c1 + a.c1 * b.c0 - a.c2 * b.c3 + a.c3 * b.c2;
  c.c2 = a.c0 * b.c2 + a.c2 * b.c0 - a.c3 * b.c1 + a.c1 * b.c3;
  c.c3 = a.c0 * b.c3 + a.c3 * b.c0 - a.c1 * b.c2 + a.c2 * b.c1;
}

// The factors of the four lanes, each link loaded whole and the four
// transposed into components; a lane whose factor enters as its adjoint has
// components 1 to 3 negated (a flip of the sign bit, exact).
typedef long long Bits4 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void Load4(const SU2& p, bool dp, const SU2& q, bool dq, const SU2& r, bool dr,
                                         const SU2& t, bool dt, Factors4& f) {
  Lanes4 P, Q, R, T;
  std::memcpy(&P, &p, sizeof P);
  std::memcpy(&Q, &q, sizeof Q);
  std::memcpy(&R, &r, sizeof R);
  std::memcpy(&T, &t, sizeof T);
  const Lanes4 t0 = __builtin_shufflevector(P, Q, 0, 4, 2, 6);  // p0 q0 p2 q2
  const Lanes4 t1 = __builtin_shufflevector(P, Q, 1, 5, 3, 7);  // p1 q1 p3 q3
  const Lanes4 t2 = __builtin_shufflevector(R, T, 0, 4, 2, 6);
  const Lanes4 t3 = __builtin_shufflevector(R, T, 1, 5, 3, 7);
  const long long m = static_cast<long long>(0x8000000000000000ULL);
  const Bits4 sign = {dp ? m : 0, dq ? m : 0, dr ? m : 0, dt ? m : 0};
  f.c0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  f.c1 = reinterpret_cast<Lanes4>(reinterpret_cast<Bits4>(__builtin_shufflevector(t1, t3, 0, 1, 4, 5)) ^ sign);
  f.c2 = reinterpret_cast<Lanes4>(reinterpret_cast<Bits4>(__builtin_shufflevector(t0, t2, 2, 3, 6, 7)) ^ sign);
  f.c3 = reinterpret_cast<Lanes4>(reinterpret_cast<Bits4>(__builtin_shufflevector(t1, t3, 2, 3, 6, 7)) ^ sign);
}

// Plane a: (u1·u2†)·u3† and (l1†·l2†)·l3; plane b likewise with v and m;
// q holds the four staples component by component.
[[gnu::always_inline]] inline void PlaneStaples2(const SU2& u1, const SU2& u2, const SU2& u3, const SU2& l1,
                                                 const SU2& l2, const SU2& l3, const SU2& v1, const SU2& v2,
                                                 const SU2& v3, const SU2& m1, const SU2& m2, const SU2& m3,
                                                 Factors4& q) {
  Factors4 f1{}, f2{}, f3{}, p{};
  Load4(u1, false, l1, true, v1, false, m1, true, f1);
  Load4(u2, true, l2, true, v2, true, m2, true, f2);
  Load4(u3, true, l3, false, v3, true, m3, false, f3);
  Multiply4(f1, f2, p);
  Multiply4(p, f3, q);
}

// The staple sum 0 + upper a + lower a + upper b + lower b + upper c +
// lower c, added in this order component by component (as SU2::operator+=
// does), from the four staples of planes a and b in q and the pair of plane
// c. The four staples are turned from components into links by a 4×4
// transposition, which only moves values.
[[gnu::always_inline]] inline SU2 SumOfSix(const Factors4& q, const StaplePair& c) {
  const Lanes4 t0 = __builtin_shufflevector(q.c0, q.c1, 0, 4, 2, 6);
  const Lanes4 t1 = __builtin_shufflevector(q.c0, q.c1, 1, 5, 3, 7);
  const Lanes4 t2 = __builtin_shufflevector(q.c2, q.c3, 0, 4, 2, 6);
  const Lanes4 t3 = __builtin_shufflevector(q.c2, q.c3, 1, 5, 3, 7);
  Lanes4 sum = Lanes4{0.0, 0.0, 0.0, 0.0} + __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  sum = sum + __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  sum = sum + __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  sum = sum + __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
  sum = sum + Lanes4{c.upper.a0, c.upper.a1, c.upper.a2, c.upper.a3};
  sum = sum + Lanes4{c.lower.a0, c.lower.a1, c.lower.a2, c.lower.a3};
  return SU2(sum[0], sum[1], sum[2], sum[3]);
}

}  // namespace su2fast

class Lattice {
 public:
  // The generator is shared by a lattice and all its copies: they advance one
  // common sequence, and it is released with the last lattice that uses it.
  std::shared_ptr<Random> Rand;
  int LatSize[4];
  int Volume;
  int NRep;
  SU2 (*Links)[4];     // Volume rows of four links
  SU2 (*DecLinks)[4];  // Volume/16 rows: the blocked links written by Decimate
  std::vector<double> Beta;
  double Betap;
  double DecWeight;

  // Extents and couplings from the run parameters, a new generator
  // Random(Iseed, 0); the links are not filled until Init or Load.
  explicit Lattice(const Params& p);
  // Same extents, couplings and generator; a copy of the links (not of the
  // blocked links).
  Lattice(const Lattice& other);
  Lattice& operator=(const Lattice&) = delete;
  ~Lattice();

  // Fills the links: every link the identity (OrderedStart); a uniformly
  // random SU(2) element per link, three draws each, in memory order
  // (RandomStart); the configuration file "last.d" (FileStart).
  void Init(State start);
  // Takes over the blocked links of L, row by row; meant for a lattice with
  // half the extents of L, built after L.Decimate.
  void Init(Lattice& L);

  // A vector of length rad in a uniformly random direction: the first draw
  // fixes the component along direction 3 (z), the second the azimuth.
  void RandomSphere(double rad, double& x, double& y, double& z);

  // --- geometry --------------------------------------------------------------
  int Index(int x0, int x1, int x2, int x3) const {
    return Wrap(x3, 3) + LatSize[3] * (Wrap(x0, 0) + LatSize[0] * (Wrap(x1, 1) + LatSize[1] * Wrap(x2, 2)));
  }
  void Coordinates(int s, int x[4]) const {
    x[3] = s % LatSize[3];
    s /= LatSize[3];
    x[0] = s % LatSize[0];
    s /= LatSize[0];
    x[1] = s % LatSize[1];
    x[2] = s / LatSize[1];
  }
  // The neighbour one step forward or back in direction mu of site s, whose
  // coordinate in direction mu is xmu.
  int Up(int s, int xmu, int mu) const {
    return xmu + 1 == LatSize[mu] ? s - (LatSize[mu] - 1) * Stride[mu] : s + Stride[mu];
  }
  int Down(int s, int xmu, int mu) const {
    return xmu == 0 ? s + (LatSize[mu] - 1) * Stride[mu] : s - Stride[mu];
  }
  int Next(int xmu, int mu) const { return xmu + 1 == LatSize[mu] ? 0 : xmu + 1; }
  // General periodic step: (s + d·e_mu) for any integer d.
  int Shift(int s, int mu, int d) const {
    int x[4];
    Coordinates(s, x);
    x[mu] += d;
    return Index(x[0], x[1], x[2], x[3]);
  }

  // --- staples ---------------------------------------------------------------
  // The single staple of link (s, mu) in the plane (mu, nu): the upper one
  // U_nu(x+mu)·U_mu(x+nu)†·U_nu(x)† for d > 0, the lower one
  // U_nu(y+mu)†·U_mu(y)†·U_nu(y), y = x − nu, for d < 0; U_mu(x) times it is
  // the plaquette through the link on that side.
  SU2 Staple(int s, int mu, int nu, int d) const;
  // The sum of the six staples of link (s, mu): for nu = 0 … 3 except mu,
  // upper then lower, added to zero. The local Wilson action of the link is
  // −β/2·Tr(U·V) with V this sum.
  [[gnu::always_inline]] SU2 Staples(int s, int mu) const { return StapleSum(s, mu, Links); }
  // The same sum formed from the links of A (the layout of Links).
  [[gnu::always_inline]] SU2 Staples(int s, int mu, SU2 (*A)[4]) const { return StapleSum(s, mu, A); }
  // The 2×1 analogues for the doubled link U_mu(x)·U_mu(x+mu), and their
  // adjoint formed from the reversed paths.
  SU2 LongStaples(int s, int mu) const;
  SU2 LongStaplesDagger(int s, int mu) const;

  // --- configuration files ---------------------------------------------------
  // Header "N0 N1 N2 N3", then the 16·V link components in memory order, each
  // followed by a blank, with the digits of an exact round trip.
  void Load(const char* name);
  void Unload(const char* name) const;
  void DecUnload(const char* name) const;

  // --- blocking to half the extents ------------------------------------------
  // Checks that every extent is even, then type 1: Swendsen decimation, type
  // 2: double smeared blocking; other types change nothing. Writes DecLinks.
  void Decimate(int type);
  void DecimateSW();
  void DecimateDS();

 private:
  int Stride[4];  // site-index distance of one step in each direction

  int Wrap(int x, int mu) const { return ((x % LatSize[mu]) + LatSize[mu]) % LatSize[mu]; }
  void SetGeometry();
  void Allocate();

  // Always inlined: the updaters that sum staples carry no copy of it.
  [[gnu::always_inline]] inline SU2 StapleSum(int s, int mu, SU2 (*A)[4]) const;
  static void WriteConfiguration(const char* name, const int* extents, int sites, SU2 (*links)[4]);
};

inline SU2 Lattice::StapleSum(int s, int mu, SU2 (*A)[4]) const {
  int x[4];
  Coordinates(s, x);
  const int xmu = Up(s, x[mu], mu);  // x + mu
  SU2 sum(0.0, 0.0, 0.0, 0.0);
  for (int nu = 0; nu < 4; ++nu) {
    if (nu == mu) continue;
    const int xnu = Up(s, x[nu], nu);         // x + nu
    const int y = Down(s, x[nu], nu);         // x − nu
    const int ymu = Down(xmu, x[nu], nu);     // x − nu + mu
    su2fast::AddPlaneStaples(sum, A[xmu][nu], A[xnu][mu], A[s][nu], A[ymu][nu], A[y][mu], A[y][nu]);
  }
  return sum;
}

#endif
