#include "demons.h"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "../fatal.h"
#include "exactsum.h"
#include "fieldwalk.h"
#include "heatbath.h"

namespace {

// entries[r − 1] −= χ_r(P)/(r + 1) for r = 1 … R: the values of P.TrRep(r)
// called for r = 1, 2, … in turn, with acos(a0) and sin θ formed once. A
// value whose a0 lies outside [−1, 1] goes through TrRep itself, which
// repairs P in place exactly as the sequential calls would; θ is formed
// afresh after that. Entry r does not depend on the representations above
// it, so the demons' R first representations are all that is formed.
void SubtractCharacters(SU2& P, int R, double* entries) {
  bool fresh = false, limit = false;
  double theta = 0.0, sinTheta = 1.0;
  for (int r = 1; r <= R; ++r) {
    double chi;
    if (P.a0 > 1.0 || P.a0 < -1.0) {
      chi = P.TrRep(r);
      fresh = false;
    } else {
      if (!fresh) {
        theta = std::acos(P.a0);
        limit = SU2::AtPole(theta);
        if (!limit) sinTheta = std::sin(theta);
        fresh = true;
      }
      chi = limit ? (r + 1) * std::pow(P.a0, r) : std::sin((r + 1) * theta) / sinTheta;
    }
    entries[r - 1] -= chi / (r + 1);
  }
}

// entries[r − 1] −= χ_r(U·S)/(r + 1) over the six staples S, in their
// order: the local action of U in every representation.
void AddAction(const SU2& U, const SU2* staples, int R, double* entries) {
  for (int k = 0; k < 6; ++k) {
    SU2 P = U * staples[k];
    SubtractCharacters(P, R, entries);
  }
}

// The six single staples of the link (s, mu) of f: for nu = 0 … 3 except
// mu, the lower and then the upper one.
void SixStaples(const LinkField& f, int s, int mu, const staples::Steps& d, SU2* out) {
  int k = 0;
  const auto lowerThenUpper = [out, &k](int, const auto& p) __attribute__((always_inline)) {
    const su2fast::StaplePair st = su2fast::PlaneStaples(p);
    out[k++] = st.lower;
    out[k++] = st.upper;
  };
  staples::ForEachPlane(fieldwalk::FieldLinks{f.data.data()}, s, s + d.up[mu], mu, d, lowerThenUpper);
}

}  // namespace

ParallelDemons::ParallelDemons(const Grid& coarseGrid, int n)
    : grid_(coarseGrid), n_(n), energies_(static_cast<size_t>(coarseGrid.LocalVolume()) * 4 * n, 0.0) {}

std::vector<double> ParallelDemons::En(LinkField& coarse, int count, const Draws& draws, int sweep, int firstPass,
                                       const std::function<void()>& afterPass) {
  const Grid& g = coarse.grid;
  for (int mu = 0; mu < 4; ++mu) GS_REQUIRE(g.N[mu] == grid_.N[mu] && g.l[mu] == grid_.l[mu], "coarse grid");
  for (int mu = 0; mu < 3; ++mu) GS_REQUIRE(coarse.lo[mu] >= 1 && coarse.hi[mu] >= 1, "coarse halo >= 1");
  const int n = n_;
  const int passes = count > 0 ? count : (count == 0 ? 1 : 0);
  std::vector<ExactSum> sum(n);
  if (passes > 0) {
    LinkHalo halo(coarse);
    halo.All();
    // after, before and their difference
    std::vector<double> work(3 * static_cast<size_t>(n));
    double* const after = work.data();
    double* const before = after + n;
    double* const delta = before + n;
    SU2 staples[6];
    for (int pass = 0; pass < passes; ++pass) {
      const std::uint32_t passSub = 4 * static_cast<std::uint32_t>(firstPass + pass);
      for (int mu = 0; mu < 4; ++mu)
        for (int parity = 0; parity < 2; ++parity) {
          std::size_t site = 0;  // owned site in storage order: its demons
          coarse.ForOwned([&](std::int64_t i, const int* y, const int* x) {
            const size_t own = site++;
            if (Grid::Parity(x) != parity) return;
            const LinkCounter counter{static_cast<std::uint32_t>(g.GlobalIndex(x)),
                                      static_cast<std::uint32_t>(sweep), passSub + mu};
            const SU2 M = RandomElement(draws, Stream::kDemon, counter);
            const SU2 U = coarse[i][mu];
            const SU2 Unew = M * U;
            std::fill(after, after + n, 0.0);
            std::fill(before, before + n, 0.0);
            // The staples do not involve the link: one set serves both.
            const int s = static_cast<int>(i);
            SixStaples(coarse, s, mu, fieldwalk::StepsAt(coarse, y), staples);
            AddAction(Unew, staples, n, after);
            AddAction(U, staples, n, before);
            double* E = &energies_[(own * 4 + mu) * n];
            bool accept = true;
            for (int m = 0; m < n; ++m) {
              delta[m] = after[m] - before[m];
              const double e = E[m] - delta[m];
              if (!(e > -5.0 && e < 5.0)) accept = false;
            }
            if (accept) {
              for (int m = 0; m < n; ++m) E[m] -= delta[m];
              if (count > 0) coarse[i][mu] = Unew;
            }
          });
          // The halo copies of the step's links, for the next steps. Links
          // of one direction and parity share no plaquette on a lattice of
          // even extents; where an odd spatial extent joins two of them
          // across the boundary, each reads the other's copy from before the
          // step, on any decomposition (time is whole in every process).
          if (count > 0) {
            halo.Start(mu, parity);
            halo.Finish();
          }
        }
      // Every demon has taken its link's step of the pass; its energy is
      // that after the step for the rest of the pass.
      for (size_t k = 0; k < energies_.size(); ++k) sum[k % n].Add(energies_[k]);
      if (afterPass) afterPass();
    }
  }
  const std::vector<double> total = ExactSum::Reduce(g.comm, sum);
  const double steps = 4.0 * static_cast<double>(g.Volume()) * (count > 0 ? count : (count == 0 ? 1 : count));
  std::vector<double> result(n);
  for (int m = 0; m < n; ++m) result[m] = total[m] / steps;
  return result;
}

namespace {

// The offset of every owned site of the process at grid coordinates c in
// the global order, in the process's storage order.
template <class Visit>
void ForSitesOf(const Grid& g, const int c[4], Visit&& visit) {
  int x[4];
  for (int y2 = 0; y2 < g.l[2]; ++y2)
    for (int y1 = 0; y1 < g.l[1]; ++y1)
      for (int y0 = 0; y0 < g.l[0]; ++y0)
        for (int y3 = 0; y3 < g.l[3]; ++y3) {
          x[0] = c[0] * g.l[0] + y0;
          x[1] = c[1] * g.l[1] + y1;
          x[2] = c[2] * g.l[2] + y2;
          x[3] = y3;
          visit(g.GlobalIndex(x));
        }
}

// visit(rank, c) for every process of the grid.
template <class Visit>
void ForProcesses(const Grid& g, Visit&& visit) {
  int c[4] = {0, 0, 0, 0};
  for (c[2] = 0; c[2] < g.n[2]; ++c[2])
    for (c[1] = 0; c[1] < g.n[1]; ++c[1])
      for (c[0] = 0; c[0] < g.n[0]; ++c[0]) visit(g.RankAt(c), c);
}

}  // namespace

std::vector<double> ParallelDemons::Gather() const {
  const size_t per = static_cast<size_t>(4) * n_;
  std::vector<double> got(grid_.rank == 0 ? energies_.size() * grid_.size : 0);
  MPI_Gather(energies_.data(), static_cast<int>(energies_.size()), MPI_DOUBLE, got.data(),
             static_cast<int>(energies_.size()), MPI_DOUBLE, 0, grid_.comm);
  if (grid_.rank != 0) return {};
  std::vector<double> global(static_cast<size_t>(grid_.Volume()) * per);
  ForProcesses(grid_, [&](int rank, const int* c) {
    const double* from = got.data() + static_cast<size_t>(rank) * energies_.size();
    ForSitesOf(grid_, c, [&](std::int64_t s) {
      std::copy(from, from + per, global.begin() + static_cast<size_t>(s) * per);
      from += per;
    });
  });
  return global;
}

void ParallelDemons::Scatter(const std::vector<double>& global) {
  const size_t per = static_cast<size_t>(4) * n_;
  std::vector<double> parts;
  if (grid_.rank == 0) {
    GS_REQUIRE(global.size() == static_cast<size_t>(grid_.Volume()) * per, "global.size()==4*n*V");
    parts.resize(energies_.size() * grid_.size);
    ForProcesses(grid_, [&](int rank, const int* c) {
      double* to = parts.data() + static_cast<size_t>(rank) * energies_.size();
      ForSitesOf(grid_, c, [&](std::int64_t s) {
        std::copy(global.begin() + static_cast<size_t>(s) * per, global.begin() + static_cast<size_t>(s + 1) * per,
                  to);
        to += per;
      });
    });
  }
  MPI_Scatter(parts.data(), static_cast<int>(energies_.size()), MPI_DOUBLE, energies_.data(),
              static_cast<int>(energies_.size()), MPI_DOUBLE, 0, grid_.comm);
}
