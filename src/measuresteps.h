// The steps of a measurement that a simulation and gauge-sim-measure share,
// so that both write the same bytes for the same configuration.
#ifndef GAUGE_SIM_MEASURESTEPS_H
#define GAUGE_SIM_MEASURESTEPS_H

#include "lattice.h"
#include "parameters.h"
#include "resultfiles.h"

namespace measuresteps {

// The measurements that leave the chain alone: the rectangular loops
// (WloopRT) and, when flowNow, the gradient flow (Flow) of one copy of the
// links, which the loops read first. They draw no random number and change
// no link.
void Unchained(const Params& run, int sweep, bool flowNow, const Lattice& lat, ResultFiles& files);

// Blocks lat (the blocked links are kept beside its links, which stay as
// they are), makes coarse (a lattice of the blocked parameters) the blocked
// lattice and writes its plaquette (DecPlaq) and Wilson loops (DecWloop).
void Blocked(const Params& run, const Params& blocked, int sweep, Lattice& lat, Lattice& coarse, ResultFiles& files);

}  // namespace measuresteps

#endif
