// Checkpoints of a Markov chain, so that a run can be continued exactly.
//
// A checkpoint is the configuration "last.d" (the configuration-file format,
// so "Start 2" reads it) and the small text file "last.state" beside it: the
// index of the next sweep, the complete state of the lattice's generator and
// of the demons, the size of every result file at that sweep, and a hash of
// the bytes of "last.d" that ties the two files together. Both are written
// to temporary names and renamed into place, so a run killed while writing
// leaves the previous checkpoint intact.
#ifndef GAUGE_SIM_RUNSTATE_H
#define GAUGE_SIM_RUNSTATE_H

#include <cstdint>
#include <string>
#include <vector>

#include "Demon.h"
#include "lattice.h"

class RunState {
 public:
  static constexpr const char* kConfigFile = "last.d";
  static constexpr const char* kStateFile = "last.state";

  int NextSweep = 0;
  std::vector<std::uintmax_t> FileSizes;  // one per result file, in their order
  std::string RandomState;                // the lattice generator, as Random::Save writes it
  std::string DemonState;                 // as Demon::Save writes it

  // Writes "last.d" and "last.state" atomically.
  static void Write(const Lattice& lat, const Demon& demon, int nextSweep, const std::vector<std::string>& files);
  // Reads "last.state" and checks that "last.d" is the configuration it was
  // written with (completing an interrupted checkpoint if need be); any
  // problem is a fatal error.
  static RunState Read();

  // Restores the generator of lat and the demons.
  void Restore(Lattice& lat, Demon& demon) const;
};

#endif
