// Run parameters, read once from the parameter file.
//
// The reader echoes every interpreted line to standard output, reports the
// number of couplings and the start state, and closes with a one-line
// summary of what will be measured. A malformed or incomplete file is a fatal
// error naming the file, the line and the value, before anything in the
// working directory is touched.
#ifndef GAUGE_SIM_PARAMETERS_H
#define GAUGE_SIM_PARAMETERS_H

#include <map>
#include <string>
#include <vector>

enum Observables {
  ObsPlaq = 0,
  ObsPloop = 1,
  ObsPloopCor = 2,
  ObsWloop = 3,
  ObsWloopLarge = 4,
  ObsDemonEn = 5,
};

enum State {
  OrderedStart = 0,
  RandomStart = 1,
  FileStart = 2,
};

class Params {
 public:
  std::vector<double> Beta;  // one coupling per representation, Beta[0] the fundamental
  double Betap = 0.0;        // coupling of the Wilson-action heat bath
  int NRep = 1;              // number of representations: the length of Beta
  int LatSize[4] = {0, 0, 0, 0};
  State Start = OrderedStart;
  std::map<Observables, std::string> ObsMap;  // requested observables and their keywords
  int Equil = 0;
  int Evol = 0;
  int MeasSkip = 1;
  int OverRel = 0;
  int DemonSweeps = 0;
  int WloopMax = 0;
  int DecType = 0;
  double DecWeight = 0.0;
  int Iseed = 0;
  // Checkpointing: save configuration and generator state every Checkpoint
  // sweeps and at the end (0: never). Continue 1 resumes from the checkpoint.
  int Checkpoint = 0;
  int Continue = 0;
  // What the reader noticed without stopping the run, one message each
  // (recorded in the run log).
  std::vector<std::string> Warnings;

  explicit Params(const char* fileName);

  // Turns a copy of the run parameters into those of the blocked lattice:
  // every extent halved (integer division), eight representations.
  void DecReinit();
};

#endif
