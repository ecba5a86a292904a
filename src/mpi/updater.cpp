#include "updater.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../staples.h"
#include "kernels.h"
#include "kernels_simd.h"
#include "staples4.h"

namespace {

using Site = ParallelUpdater::Site;

// The links of the field as the staple walk reads them: the four links of
// a site are the four SU2 of its std::array, adjacent as in the exact
// programs' arrays.
SU2 (*LinksOf(LinkField& f))[4] { return reinterpret_cast<SU2(*)[4]>(f.data.data()); }

// Offsets of one step in every direction from a site at time y3: spatial
// steps are strides of the extended block (the halos hold the neighbours
// across its faces), time steps wrap inside the process.
staples::Steps StepsAt(const LinkField& f, int y3) {
  staples::Steps d;
  for (int nu = 0; nu < 3; ++nu) {
    d.up[nu] = static_cast<int>(f.Stride(nu));
    d.dn[nu] = -d.up[nu];
  }
  const int n3 = f.ext[3];
  d.up[3] = y3 + 1 == n3 ? -(n3 - 1) : 1;
  d.dn[3] = y3 == 0 ? n3 - 1 : -1;
  return d;
}

// Whether the update takes the AVX versions of the staple sums: the
// heat-bath draw's choice, made once (GAUGE_SIM_NO_AVX at build time keeps
// the SSE2 ones, to check that both give the same bits).
bool UseAvx() { return kernels::FastestPath() == kernels::Path::kAvx; }

struct HeatBathStep {
  Sampler sampler;
  const Draws* draws;
  Stream stream;
  double beta;
  std::uint32_t step, sub;
};

// The heat bath of the mu-links of the n sites, four at a time (the links
// of one direction and parity are independent, so the order and the
// grouping do not change any bit).
using staples4::Factors4;
using staples4::Lanes4;

// What the four-lane updates need of a list: the links, the byte strides
// of the spatial steps and the time extent.
struct Walk {
  SU2 (*A)[4];
  std::ptrdiff_t stride[3];
  int n3;
  Walk(SU2 (*links)[4], const LinkField& f) : A(links), n3(f.ext[3]) {
    for (int nu = 0; nu < 3; ++nu) stride[nu] = f.Stride(nu) * static_cast<std::ptrdiff_t>(sizeof(SiteLinks));
  }
};

// Four sites of the list, one per lane, as the staple sums walk them, and
// pointers to their mu-links.
struct Four {
  staples4::Sites4 q;
  SU2* link[4];
  Four(const Walk& w, const Site* sites, int mu) {
    const char* base = reinterpret_cast<const char*>(w.A);
    constexpr std::ptrdiff_t site = sizeof(SiteLinks);
    for (int l = 0; l < 4; ++l) {
      for (int nu = 0; nu < 3; ++nu) {
        q.up[nu][l] = w.stride[nu];
        q.dn[nu][l] = -w.stride[nu];
      }
      const int y3 = sites[l].y3;
      q.up[3][l] = (y3 + 1 == w.n3 ? -(w.n3 - 1) : 1) * site;
      q.dn[3][l] = (y3 == 0 ? w.n3 - 1 : -1) * site;
      q.x[l] = base + sites[l].index * site;
      q.xmu[l] = q.x[l] + q.up[mu][l];
      link[l] = &w.A[sites[l].index][mu];
    }
  }
};

[[gnu::always_inline]] inline Lanes4 SqrtOf(Lanes4 x) { return kernels::simd::Lane<kernels::simd::D4>::Sqrt(x); }

// The heat bath of four links in the lanes of component vectors, each lane
// the operations of the one-link loop below, in its order: first W = U·V,
// the strength and X = W†/k of each link, then, after the draws of a
// piece of links, the new links (Y·X)·U.
[[gnu::always_inline]] inline void Prepare4(const Walk& w, const Site* sites, int mu, const HeatBathStep& hb,
                                            Factors4& X, double alpha[4], LinkCounter counter[4]) {
  const Four q(w, sites, mu);
  Factors4 V, U, W;
  staples4::Sum(q.q, mu, V);
  staples4::Load<false>(q.link, U);
  su2fast::Multiply4(U, V, W);  // W = U·V
  const Lanes4 k = SqrtOf(staples4::Det(W));
  X.c0 = W.c0 / k;  // X = W†/k
  X.c1 = -W.c1 / k;
  X.c2 = -W.c2 / k;
  X.c3 = -W.c3 / k;
  const Lanes4 a = k * hb.beta;
  std::memcpy(alpha, &a, sizeof a);  // whole: the draws load it whole
  for (int l = 0; l < 4; ++l) counter[l] = LinkCounter{sites[l].global, hb.step, hb.sub};
}

[[gnu::always_inline]] inline void Finish4(SU2 (*A)[4], const Site* sites, int mu, const Factors4& X, const SU2 Y[4]) {
  SU2* link[4];
  for (int l = 0; l < 4; ++l) link[l] = &A[sites[l].index][mu];
  const SU2* y[4] = {&Y[0], &Y[1], &Y[2], &Y[3]};
  Factors4 U, Yl, YX, N;
  staples4::Load<false>(link, U);
  staples4::Load<false>(y, Yl);
  su2fast::Multiply4(Yl, X, YX);
  su2fast::Multiply4(YX, U, N);  // (Y·X)·U
  staples4::Store(N, link);
}

// The links of a piece drawn together (a multiple of four).
constexpr std::size_t kPiece = 64;

// The over-relaxation of four links in the lanes, as the one-link loop.
[[gnu::always_inline]] inline void OverRelax4(const Walk& w, const Site* sites, int mu) {
  const Four q(w, sites, mu);
  Factors4 V, U, P, Q, N;
  staples4::Sum(q.q, mu, V);
  const Lanes4 det = staples4::Det(V);
  staples4::Load<false>(q.link, U);
  su2fast::Multiply4(V, U, P);
  su2fast::Multiply4(P, V, Q);
  N.c0 = Q.c0 / det;  // Q†/det V
  N.c1 = -Q.c1 / det;
  N.c2 = -Q.c2 / det;
  N.c3 = -Q.c3 / det;
  staples4::Store(N, q.link);
}

template <bool Avx>
[[gnu::always_inline]] inline void HeatBathOf(SU2 (*A)[4], const LinkField& f, const Site* sites, std::size_t n, int mu,
                                              const HeatBathStep& hb) {
  std::size_t i = 0;
  const Walk w(A, f);
  if constexpr (Avx)
    for (; i + 4 <= n;) {
      const std::size_t m = std::min(kPiece, (n - i) / 4 * 4);
      Factors4 X[kPiece / 4];
      double alpha[kPiece];
      LinkCounter counter[kPiece];
      SU2 Y[kPiece];
      for (std::size_t g = 0; g < m; g += 4) Prepare4(w, sites + i + g, mu, hb, X[g / 4], alpha + g, counter + g);
      HeatBathDrawMany(hb.sampler, *hb.draws, hb.stream, m, alpha, counter, Y);
      for (std::size_t g = 0; g < m; g += 4) Finish4(A, sites + i + g, mu, X[g / 4], Y + g);
      i += m;
    }
  for (; i < n; i += 4) {
    const int lanes = static_cast<int>(std::min<std::size_t>(4, n - i));
    double alpha[4];
    LinkCounter counter[4];
    SU2 X[4], Y[4];
    for (int l = 0; l < lanes; ++l) {
      const Site& s = sites[i + l];
      const int x = static_cast<int>(s.index);
      const staples::Steps d = StepsAt(f, s.y3);
      const SU2 V = staples::Sum<Avx>(staples::ArrayLinks{A}, x, x + d.up[mu], mu, d);
      const SU2 W = A[x][mu] * V;
      const double k = std::sqrt(W.Det());
      X[l] = W.Dagger() / k;
      alpha[l] = k * hb.beta;
      counter[l] = LinkCounter{s.global, hb.step, hb.sub};
    }
    HeatBathDraw(hb.sampler, *hb.draws, hb.stream, lanes, alpha, counter, Y);
    for (int l = 0; l < lanes; ++l) {
      SU2& U = A[sites[i + l].index][mu];
      U = (Y[l] * X[l]) * U;
    }
  }
}

// The over-relaxed mu-links of the n sites: (V·U·V)†/det V.
template <bool Avx>
[[gnu::always_inline]] inline void OverRelaxOf(SU2 (*A)[4], const LinkField& f, const Site* sites, std::size_t n,
                                               int mu) {
  std::size_t i = 0;
  const Walk w(A, f);
  if constexpr (Avx)
    for (; i + 4 <= n; i += 4) OverRelax4(w, sites + i, mu);
  for (; i < n; ++i) {
    const int x = static_cast<int>(sites[i].index);
    const staples::Steps d = StepsAt(f, sites[i].y3);
    const SU2 V = staples::Sum<Avx>(staples::ArrayLinks{A}, x, x + d.up[mu], mu, d);
    const double det = V.Det();
    const SU2 P = V * A[x][mu];
    const SU2 Q = P * V;
    A[x][mu] = Q.Dagger() / det;
  }
}

void HeatBathSse2(SU2 (*A)[4], const LinkField& f, const Site* s, std::size_t n, int mu, const HeatBathStep& hb) {
  HeatBathOf<false>(A, f, s, n, mu, hb);
}
void OverRelaxSse2(SU2 (*A)[4], const LinkField& f, const Site* s, std::size_t n, int mu) {
  OverRelaxOf<false>(A, f, s, n, mu);
}
#if defined(__x86_64__)
[[gnu::target("avx")]] void HeatBathAvx(SU2 (*A)[4], const LinkField& f, const Site* s, std::size_t n, int mu,
                                        const HeatBathStep& hb) {
  HeatBathOf<true>(A, f, s, n, mu, hb);
}
[[gnu::target("avx")]] void OverRelaxAvx(SU2 (*A)[4], const LinkField& f, const Site* s, std::size_t n, int mu) {
  OverRelaxOf<true>(A, f, s, n, mu);
}
#else
void HeatBathAvx(SU2 (*A)[4], const LinkField& f, const Site* s, std::size_t n, int mu, const HeatBathStep& hb) {
  HeatBathSse2(A, f, s, n, mu, hb);
}
void OverRelaxAvx(SU2 (*A)[4], const LinkField& f, const Site* s, std::size_t n, int mu) {
  OverRelaxSse2(A, f, s, n, mu);
}
#endif

void HeatBath(LinkField& f, const std::vector<Site>& sites, int mu, const HeatBathStep& hb) {
  if (sites.empty()) return;
  if (UseAvx())
    HeatBathAvx(LinksOf(f), f, sites.data(), sites.size(), mu, hb);
  else
    HeatBathSse2(LinksOf(f), f, sites.data(), sites.size(), mu, hb);
}

void OverRelax(LinkField& f, const std::vector<Site>& sites, int mu) {
  if (sites.empty()) return;
  if (UseAvx())
    OverRelaxAvx(LinksOf(f), f, sites.data(), sites.size(), mu);
  else
    OverRelaxSse2(LinksOf(f), f, sites.data(), sites.size(), mu);
}

// Visits the owned sites with time coordinate in [t0, t1) in storage
// order: local y, global x, offset.
template <class Visit>
void ForEachOwned(const LinkField& f, int t0, int t1, Visit&& visit) {
  const Grid& g = f.grid;
  int y[4];
  for (y[2] = 0; y[2] < g.l[2]; ++y[2])
    for (y[1] = 0; y[1] < g.l[1]; ++y[1])
      for (y[0] = 0; y[0] < g.l[0]; ++y[0])
        for (y[3] = t0; y[3] < t1; ++y[3]) {
          int x[4];
          for (int mu = 0; mu < 4; ++mu) x[mu] = g.origin[mu] + y[mu];
          visit(y, x, f.Index(y));
        }
}

Site SiteAt(const LinkField& f, const int* y, const int* x, std::int64_t index) {
  return Site{index, y[3], static_cast<std::uint32_t>(f.grid.GlobalIndex(x))};
}

int ParityOf(const int* x) { return (x[0] + x[1] + x[2] + x[3]) & 1; }

}  // namespace

ParallelUpdater::ParallelUpdater(LinkField& field, Sampler sampler, const Draws& draws, double beta)
    : field_(field), halo_(field), sampler_(sampler), draws_(draws), beta_(beta) {
  const Grid& g = field.grid;
  ForEachOwned(field, 0, g.l[3], [&](const int* y, const int* x, std::int64_t index) {
    bool interior = true;
    for (int nu = 0; nu < 3; ++nu) interior = interior && y[nu] >= 1 && y[nu] <= g.l[nu] - 2;
    (interior ? interior_ : boundary_)[ParityOf(x)].push_back(SiteAt(field, y, x, index));
  });
  halo_.All();
}

void ParallelUpdater::RefreshHalo() { halo_.All(); }

void ParallelUpdater::HeatBathSweep(std::uint32_t step) {
  bool pending = false;
  for (int mu = 0; mu < 4; ++mu) {
    const HeatBathStep hb{sampler_, &draws_, Stream::kUpdate, beta_, step, static_cast<std::uint32_t>(mu)};
    for (int p = 0; p < 2; ++p) {
      HeatBath(field_, interior_[p], mu, hb);
      if (pending) halo_.Finish();
      HeatBath(field_, boundary_[p], mu, hb);
      halo_.Start(mu, p);
      pending = true;
    }
  }
  halo_.Finish();
}

void ParallelUpdater::OverRelaxationSweep() {
  bool pending = false;
  for (int mu = 0; mu < 4; ++mu)
    for (int p = 0; p < 2; ++p) {
      OverRelax(field_, interior_[p], mu);
      if (pending) halo_.Finish();
      OverRelax(field_, boundary_[p], mu);
      halo_.Start(mu, p);
      pending = true;
    }
  halo_.Finish();
}

void ParallelUpdater::Sweep(std::uint32_t step, int overRelaxations) {
  HeatBathSweep(step);
  for (int i = 0; i < overRelaxations; ++i) OverRelaxationSweep();
}

void ParallelUpdater::SlabRefresh(int tin, std::uint32_t sweep, int k) {
  const int n3 = field_.grid.N[3];
  const int t0 = ((tin % n3) + n3) % n3, t1 = (t0 + 1) % n3;
  // The owned sites of the two slices by parity: slice tin + 1 (all four
  // links are updated) and slice tin (its time links).
  std::vector<Site> inner[2], lower[2];
  const auto add = [&](std::vector<Site>* lists) {
    return [&, lists](const int* y, const int* x, std::int64_t index) {
      lists[ParityOf(x)].push_back(SiteAt(field_, y, x, index));
    };
  };
  ForEachOwned(field_, t1, t1 + 1, add(inner));
  ForEachOwned(field_, t0, t0 + 1, add(lower));
  const std::uint32_t slab = static_cast<std::uint32_t>(tin / 2);
  for (int mu = 0; mu < 4; ++mu) {
    const std::uint32_t sub = static_cast<std::uint32_t>(mu) + 4u * (static_cast<std::uint32_t>(k) + 128u * slab);
    const HeatBathStep hb{sampler_, &draws_, Stream::kSlab, beta_, sweep, sub};
    for (int p = 0; p < 2; ++p) {
      HeatBath(field_, inner[p], mu, hb);
      if (mu == 3) HeatBath(field_, lower[p], mu, hb);
      halo_.Start(mu, p);
      halo_.Finish();
    }
  }
}
