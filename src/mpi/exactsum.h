// Sums over the lattice whose result does not depend on how the lattice is
// divided or in which order its terms are added: every term is converted to
// a fixed-point integer (64 bits above the binary point, 128 below, terms
// rounded toward minus infinity at 2^-128) and added exactly, so the total is
// a function of the set of terms alone. Reduce adds the partial sums of all
// processes, exactly again, and rounds once to the nearest double.
//
// Terms must lie below 2^62 in magnitude (more than any lattice sum of
// traces, loops or demon energies reaches); a larger term or a non-finite
// one makes the sum invalid, which Reduce reports.
#ifndef GAUGE_SIM_MPI_EXACTSUM_H
#define GAUGE_SIM_MPI_EXACTSUM_H

#include <mpi.h>

#include <cstdint>
#include <vector>

class ExactSum {
 public:
  void Add(double x);
  ExactSum& operator+=(const ExactSum& other);
  // The sum rounded to the nearest double (ties to even).
  double Value() const;
  bool Valid() const { return valid_; }

  // Sums the partial sums of every process of comm, element by element, and
  // returns the totals rounded to double on every process. A collective call.
  static std::vector<double> Reduce(MPI_Comm comm, const std::vector<ExactSum>& partial);
  static double Reduce(MPI_Comm comm, const ExactSum& partial);

 private:
  std::uint64_t limb_[3] = {0, 0, 0};  // two's complement, limb_[2] most significant
  bool valid_ = true;
};

#endif
