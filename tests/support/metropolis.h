// An independent sampler of the mixed fundamental–adjoint action of SU(2),
//
//     S = Σ_p [ β_F (1 − ½ Tr U_p) + β_A (1 − χ_A(U_p)/3) ],
//     χ_A(U) = (Tr U)² − 1,
//
// the adjoint character normalised by its dimension 3, so that both terms
// vanish on the ordered lattice and a positive β_A, like a positive β_F,
// favours plaquettes near the identity. It is the tests' deliberate second
// implementation of that action: its own link storage and geometry, its own
// SU(2) product (unit quaternions), its own staples written from the
// plaquette, its own generator (std::mt19937_64), and a different algorithm
// (multi-hit Metropolis with small symmetric steps), so that it shares no
// update code with the program.
//
// A step proposes U' = R·U with R = (1, ε·g)/|(1, ε·g)|, the three g uniform
// on (−1, 1): R and R⁻¹ are equally likely and the Haar measure is invariant
// under left multiplication, so the proposal is symmetric and the step is
// accepted with probability min(1, exp(−ΔS)).
#ifndef GAUGE_SIM_TEST_METROPOLIS_H
#define GAUGE_SIM_TEST_METROPOLIS_H

#include <cstdint>
#include <random>
#include <vector>

namespace reference {

class MixedMetropolis {
 public:
  // An ordered L^4 lattice; steps of width eps, hits proposals per link.
  MixedMetropolis(int extent, double betaF, double betaA, std::uint64_t seed, double eps, int hits);

  // One sweep: every link in turn, hits Metropolis steps each.
  void Sweep();

  // Averages over the 6·L^4 plaquettes of ½ Tr U_p and of χ_A(U_p)/3.
  struct Plaquettes {
    double fundamental, adjoint;
  };
  Plaquettes Measure() const;

  // Fraction of the proposals accepted since construction.
  double Acceptance() const { return proposals_ == 0 ? 0.0 : static_cast<double>(accepted_) / proposals_; }

  struct Quaternion {
    double w, x, y, z;  // w + x·i + y·j + z·k; ½ Tr of the SU(2) matrix is w
  };

 private:
  int L_;
  double betaF_, betaA_, eps_;
  int hits_;
  std::mt19937_64 rng_;
  std::vector<Quaternion> links_;  // links_[4·site + mu]
  long long proposals_ = 0, accepted_ = 0;

  double Uniform();  // in [0, 1), 53 random bits
  int Site(const int x[4]) const;
  const Quaternion& Link(const int x[4], int mu) const;
  // y = x shifted by `by` steps in direction mu, periodically.
  void Shifted(const int x[4], int mu, int by, int y[4]) const;
  // Local action of the value u of link (x, mu) with the six staples of
  // that link.
  double LocalAction(const Quaternion& u, const Quaternion staples[6]) const;
  double PlaquetteAction(double halfTrace) const;
};

}  // namespace reference

#endif
