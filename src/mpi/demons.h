// Microcanonical demons on the blocked lattice (M. Creutz, Phys. Rev. Lett.
// 50 (1983) 1411), one set per link: each link of the blocked lattice has
// its own demon for every representation r = 1 … n, with energy in
// (−5, 5). A proposed change U → M·U of a link (M Haar random, from the
// link's own counter) is accepted if every one of its demons can absorb the
// change of its representation's action S_r = −Σ_p χ_r(U_p)/(r + 1) and
// stay inside (−5, 5). Links of one direction and parity share no
// plaquette, so they are updated together (checkerboard order: for
// mu = 0 … 3, even then odd sites). In equilibrium every demon's energy has
// the density ∝ exp(−β_r·E) on (−5, 5), so the mean over all demons and
// steps measures β_r: <E> = 1/β_r − 5·coth(5·β_r), as for one demon.
#ifndef GAUGE_SIM_MPI_DEMONS_H
#define GAUGE_SIM_MPI_DEMONS_H

#include <functional>
#include <vector>

#include "draws.h"
#include "linkhalo.h"

class ParallelDemons {
 public:
  // n demons per link on the blocked lattice of grid (the fine grid's
  // Halved()), all energies zero.
  ParallelDemons(const Grid& coarseGrid, int n);

  // count passes over all links of coarse (one without storing the links
  // for count = 0, none for count < 0), as the exact programs' demons;
  // returns the demon energies averaged over all demons and link steps,
  // on every process. Draws: stream kDemon, step = sweep, sub = mu + 4·pass
  // with pass counted from firstPass. afterPass, if set, is called after
  // every pass on every process (a stop check; it may end the run).
  std::vector<double> En(LinkField& coarse, int count, const Draws& draws, int sweep, int firstPass,
                         const std::function<void()>& afterPass);

  // The energies of all demons in global order (coarse site, mu, r) on
  // rank 0 (empty elsewhere), and back from such a vector given on rank 0:
  // for checkpoints, on any number of processes.
  std::vector<double> Gather() const;
  void Scatter(const std::vector<double>& global);

 private:
  const Grid& grid_;
  int n_;
  std::vector<double> energies_;  // owned coarse site, mu, r
};

#endif
