// The demons of the blocked lattice: the same energies, averages and links
// on all processes of the run as on one process alone; every energy inside
// (−5, 5); and, since a demon takes up exactly the change of the action its
// link's move makes, the demons' energy plus the lattice's action of every
// representation stays what it was.
#include <gtest/gtest.h>
#include <mpi.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "demons.h"
#include "measure.h"
#include "measure_support.h"

namespace {

using mt::Extents;

constexpr int kDemons = 8;
constexpr int kSweep = 7;

// The sum of an action of order 100 and of energies of order one, changed
// by many moves: rounding of a few ulps of the action per move.
constexpr double kConserved = 1e-9;

// The actions S_r = −Σ_p χ_r(U_p)/(r + 1) of the lattice, r = 1 … n.
std::vector<double> Actions(LinkField& f) {
  const std::vector<double> p = ParallelMeas(f).PlaqAll(kDemons);
  const double plaquettes = 6.0 * static_cast<double>(f.grid.Volume());
  std::vector<double> s;
  for (double x : p) s.push_back(-plaquettes * (1.0 - x));
  return s;
}

// The total energy of each representation's demons.
std::vector<double> Totals(const std::vector<double>& energies) {
  std::vector<double> t(kDemons, 0.0);
  for (size_t k = 0; k < energies.size(); ++k) t[k % kDemons] += energies[k];
  return t;
}

struct DemonRun {
  std::vector<std::vector<double>> averages;  // of every call of En
  std::vector<double> energies;               // Gather at the end
  mt::Config links;
  int passes = 0;  // calls of afterPass
};

// The measurement's demon calls as a run makes them, then one pass that
// does not store the links and one with a negative count.
DemonRun RunDemons(LinkField& coarse, const Grid& grid, bool checkConservation) {
  ParallelDemons demons(grid, kDemons);
  const Draws draws(1234);
  DemonRun r;
  const auto count = [&r] { ++r.passes; };
  const std::vector<double> before = Actions(coarse);
  r.averages.push_back(demons.En(coarse, 100, draws, kSweep, 0, count));
  r.averages.push_back(demons.En(coarse, 7, draws, kSweep, 100, count));
  if (checkConservation) {
    const std::vector<double> after = Actions(coarse);
    const std::vector<double> all = demons.Gather();
    // Gather holds the energies on rank 0 alone.
    if (grid.rank == 0) {
      const std::vector<double> e = Totals(all);
      for (int m = 0; m < kDemons; ++m) EXPECT_NEAR(after[m] + e[m], before[m], kConserved) << "representation " << m + 1;
    }
  }
  const mt::Config stored = mt::Collect(coarse);
  r.averages.push_back(demons.En(coarse, 0, draws, kSweep + 1, 0, count));
  EXPECT_TRUE(mt::Same(mt::Collect(coarse), stored)) << "a pass with count 0 stored links";
  r.averages.push_back(demons.En(coarse, -1, draws, kSweep + 2, 0, count));
  r.energies = demons.Gather();
  r.links = stored;
  return r;
}

struct Case {
  Extents fine;
  bool even;  // the blocked extents are even: one checkerboard step's links share no plaquette
};
void PrintTo(const Case& c, std::ostream* os) { *os << mt::Name(c.fine); }

class Demons : public ::testing::TestWithParam<Case> {};

// The grid of fine on all processes with the requested layout, if it exists
// with blocks that can be halved.
bool HalvableGrid(const Extents& fine, const std::array<int, 4>& requested, Grid* grid) {
  if (!mt::MakeGrid(MPI_COMM_WORLD, fine, grid, requested)) return false;
  for (int mu = 0; mu < 4; ++mu)
    if (grid->l[mu] % 2 != 0) return false;
  return true;
}

TEST_P(Demons, SameBitsOnEveryDecompositionEnergiesInsideAndConservation) {
  const Case p = GetParam();
  Grid fineAlone;
  ASSERT_TRUE(mt::MakeGrid(MPI_COMM_SELF, p.fine, &fineAlone));
  const Grid alone = fineAlone.Halved();
  const Extents N = {p.fine[0] / 2, p.fine[1] / 2, p.fine[2] / 2, p.fine[3] / 2};
  const mt::Config c = mt::RandomConfig(N, 17);
  LinkField whole(alone, mt::kWidth1, mt::kWidth1);
  mt::Fill(whole, c);
  const DemonRun b = RunDemons(whole, alone, false);
  EXPECT_FALSE(mt::Same(b.links, c)) << "no move was accepted";
  EXPECT_EQ(b.passes, 100 + 7 + 1);
  ASSERT_EQ(b.averages.size(), 4u);
  EXPECT_EQ(b.averages[3], std::vector<double>(kDemons, 0.0));
  ASSERT_EQ(b.energies.size(), static_cast<size_t>(4 * kDemons * alone.Volume()));
  for (double e : b.energies) {
    EXPECT_GT(e, -5.0);
    EXPECT_LT(e, 5.0);
  }

  for (const auto& layout : mt::Layouts()) {
    Grid fineAll;
    if (!HalvableGrid(p.fine, layout, &fineAll)) continue;
    SCOPED_TRACE(mt::Describe(fineAll));
    const Grid all = fineAll.Halved();
    LinkField spread(all, mt::kWidth1, mt::kWidth1);
    mt::Fill(spread, c);
    const DemonRun a = RunDemons(spread, all, p.even);
    EXPECT_EQ(a.averages, b.averages);
    EXPECT_TRUE(mt::Same(a.links, b.links));
    if (all.rank == 0)
      EXPECT_EQ(a.energies, b.energies);
    else
      EXPECT_TRUE(a.energies.empty());
  }
}

// 12x4x4x4 blocks to 6x2x2x2, split over eight processes into single
// sites in two directions (the halo of width 1 is then the block itself on
// both sides); 6x4x4x6 blocks to 3x2x2x3, where the odd extents join links
// of the same checkerboard step across the boundary.
INSTANTIATE_TEST_SUITE_P(Blocked, Demons, ::testing::Values(Case{{12, 4, 4, 4}, true}, Case{{6, 4, 4, 6}, false}),
                         [](const auto& info) { return mt::Name(info.param.fine); });

// Scatter puts the energies given on rank 0 back where Gather finds them,
// on every decomposition.
TEST(DemonEnergies, ScatterThenGatherGivesTheEnergiesBack) {
  const Extents fineN = {12, 4, 4, 4};
  Grid fine;
  if (!mt::MakeGrid(MPI_COMM_WORLD, fineN, &fine)) GTEST_SKIP() << "the extents do not divide over the processes";
  const Grid grid = fine.Halved();
  const int n = 4 * kDemons * static_cast<int>(grid.Volume());
  std::vector<double> global;
  if (grid.rank == 0)
    for (int k = 0; k < n; ++k) global.push_back(-4.5 + 9.0 * k / n);
  ParallelDemons demons(grid, kDemons);
  demons.Scatter(global);
  EXPECT_EQ(demons.Gather(), global);
}

}  // namespace
