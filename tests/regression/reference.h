// A second, deliberately plain implementation of a whole simulation run,
// written from the physics and the documented operation order alone and
// sharing no code with the programs under test. It exists to check the
// checked-in result files independently: every number in them is
// recomputed here, with the same floating-point operations in the same
// order, and must come out identical.
//
// It favours obviousness over speed: links in one flat vector, neighbours
// from decoded coordinates, no caching.
#ifndef GAUGE_SIM_REGRESSION_REFERENCE_H
#define GAUGE_SIM_REGRESSION_REFERENCE_H

#include <map>
#include <string>
#include <vector>

namespace reference {

enum class Sampler { KennedyPendleton, Creutz };

// Runs the simulation that `parameters` (the text of a parameter file)
// describes with the given heat-bath sampler and returns the contents of
// every file the run leaves in its directory: the ten result files and,
// when the parameters ask for a checkpoint, the final configuration
// "last.d" at full precision.
std::map<std::string, std::string> RunSimulation(const std::string& parameters, Sampler sampler);

// The first `count` numbers of the reference generator seeded with
// (seed1, seed2), for checking it against the published RANMAR values.
std::vector<double> Uniforms(int seed1, int seed2, int count);

}  // namespace reference

#endif
