// The program entry: one complete simulation from "parameters.in" in the
// working directory. Set-up, equilibration, the sweep loop with its
// measurement schedule, and the result files, one line per measurement.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "Demon.h"
#include "SU2Wilson.h"
#include "commandline.h"
#include "fatal.h"
#include "lattice.h"
#include "meas.h"
#include "outOfMemory.h"
#include "parameters.h"
#include "runlog.h"
#include "runstate.h"

// Writes the index, a blank, each value followed by a blank, a newline, and
// flushes: every line is in the file as soon as it is complete.
void VecPrint(std::ofstream& out, int index, const std::vector<double>& values) {
  out << index << " ";
  for (double v : values) out << v << " ";
  out << std::endl;
}

namespace {

// The result files, in the order they are opened.
enum ResultFile { kPlaq, kWloop, kPloop, kWloopLarge, kPloopCor, kDecPlaq, kDecWloop, kPloopCorB, kPloopCorA, kDemEn };
const std::vector<std::string> kResultNames = {"Plaq.d",     "Wloop.d",    "Ploop.d",     "WloopLarge.d",
                                               "PloopCor.d", "DecPlaq.d",  "DecWloop.d",  "PloopCorB.d",
                                               "PloopCorA.d", "DemEn.d"};

struct ResultFiles {
  std::ofstream out[10];

  // A line that cannot be written (a full disk) stops the run; every line
  // written before it stays in the files.
  void Check(ResultFile f) {
    if (out[f].fail()) Fatal(kStderr, "Cannot write result file " + kResultNames[f] + " (is the disk full?)");
  }
};

// Set by SIGTERM or SIGUSR1 (what batch systems send before a time limit);
// the sweep loop stops at the end of the current sweep.
volatile std::sig_atomic_t g_stopRequested = 0;
extern "C" void RequestStop(int) { g_stopRequested = 1; }

// Opens the ten result files. Every file is first opened without
// truncation, so an unwritable one stops the run before any earlier result
// is emptied. A continued run first cuts every file back to its size at the
// checkpoint, dropping lines of sweeps after it, and then appends.
void OpenResultFiles(ResultFiles& files, const RunState* continued) {
  for (const std::string& name : kResultNames) {
    std::ofstream probe(name, std::ios::app);
    if (!probe.is_open()) Fatal(kStderr, "Cannot open result file " + name + " for writing");
  }
  if (continued != nullptr) {
    if (continued->FileSizes.size() != kResultNames.size())
      Fatal(kStderr, "Cannot continue: \"last.state\" does not list the ten result files");
    for (size_t f = 0; f < kResultNames.size(); ++f) {
      std::error_code ec;
      const std::uintmax_t size = std::filesystem::file_size(kResultNames[f], ec);
      if (ec || size < continued->FileSizes[f])
        Fatal(kStderr, "Cannot continue: result file " + kResultNames[f] +
                           " is shorter than at the checkpoint; lines have been lost");
      std::filesystem::resize_file(kResultNames[f], continued->FileSizes[f], ec);
      if (ec) Fatal(kStderr, "Cannot continue: result file " + kResultNames[f] + " cannot be cut back to the checkpoint");
    }
  }
  const std::ios::openmode mode = continued != nullptr ? std::ios::app : std::ios::trunc;
  for (size_t f = 0; f < kResultNames.size(); ++f) {
    files.out[f].open(kResultNames[f], std::ios::out | mode);
    if (!files.out[f].is_open()) Fatal(kStderr, "Cannot open result file " + kResultNames[f] + " for writing");
  }
}

void WriteCheckpoint(const Lattice& lat, const Demon& demon, int nextSweep, ResultFiles& files) {
  for (auto& f : files.out) f.flush();
  RunState::Write(lat, demon, nextSweep, kResultNames);
}

// The correlator branch: the multilevel Polyakov-loop correlator and, on
// request, the large loops, from one call.
void MeasureCorrelators(const Params& run, int i, int H, Meas& meas, SU2Wilson& updater, ResultFiles& files) {
  const bool large = run.ObsMap.count(ObsWloopLarge) != 0;
  const bool cor = run.ObsMap.count(ObsPloopCor) != 0;
  if (!large && !cor) return;
  std::vector<double> A(H + 1, 0.0);
  if (large) {
    std::vector<double> B(H + 1, 0.0);
    meas.PWloopCorLW(H, updater, &A, &B);
    VecPrint(files.out[kWloopLarge], i, B);
    files.Check(kWloopLarge);
    if (cor) {
      VecPrint(files.out[kPloopCor], i, A);
      files.Check(kPloopCor);
    }
  } else {
    meas.PWloopCorLW(H, updater, &A, nullptr);
    VecPrint(files.out[kPloopCor], i, A);
    files.Check(kPloopCor);
  }
}

// The blocking branch: block the lattice, measure the blocked lattice and
// run the demons on it.
void MeasureBlocked(const Params& run, const Params& blocked, int i, Lattice& lat, Demon& demon,
                    std::vector<double>& demonEnergies, ResultFiles& files) {
  lat.Decimate(run.DecType);
  Lattice coarse(blocked);
  coarse.Init(lat);
  Meas coarseMeas(coarse);
  files.out[kDecPlaq] << i << " " << 1.0 - 0.5 * coarseMeas.Plaq(1) << std::endl;
  files.Check(kDecPlaq);
  VecPrint(files.out[kDecWloop], i, coarseMeas.WloopAll(blocked.WloopMax));
  files.Check(kDecWloop);
  demon.Init(coarse);
  demon.En(100);
  demonEnergies = demon.En(run.DemonSweeps);
  VecPrint(files.out[kDemEn], i, demonEnergies);
  files.Check(kDemEn);
}

int Simulate(const Params& run, const Params& blocked, Lattice& lat, ResultFiles& files, const RunState* continued,
             RunLog& log) {
  Meas meas(lat);
  SU2Wilson updater(lat);
  Demon demon(8);
  std::vector<double> demonEnergies;

  int first = 0;
  if (continued != nullptr) {
    continued->Restore(lat, demon);
    first = continued->NextSweep;
    std::cout << "Continuing from the checkpoint at sweep " << first << std::endl;
  } else {
    updater.Equilibrium(run.Equil);
  }

  const int N = run.Evol > 100 ? run.Evol / 100 : 1;
  const int H = run.LatSize[0] / 2;
  std::cout << "Evolution: ";
  log.Evolution(first);
  for (int i = first; i < run.Evol; ++i) {
    if (i % N == 0) std::cout << i << " " << std::flush;
    updater.Evolve(run.OverRel);
    if (i % run.MeasSkip == 0) {
      if (run.ObsMap.count(ObsPlaq)) {
        const std::vector<double> plaq = meas.PlaqAll(run.NRep);
        VecPrint(files.out[kPlaq], i, plaq);
        files.Check(kPlaq);
        log.Plaquette(i, plaq);
      }
      if (run.ObsMap.count(ObsWloop)) {
        VecPrint(files.out[kWloop], i, meas.WloopAll(run.WloopMax));
        files.Check(kWloop);
      }
      if (run.ObsMap.count(ObsPloop)) {
        files.out[kPloop] << i << " " << meas.Ploop(0, -1) << std::endl;
        files.Check(kPloop);
      }
      MeasureCorrelators(run, i, H, meas, updater, files);
      if (run.DecType > 0) MeasureBlocked(run, blocked, i, lat, demon, demonEnergies, files);
    }
    log.SweepDone(i);
    const bool due = run.Checkpoint > 0 && ((i + 1) % run.Checkpoint == 0 || i + 1 == run.Evol);
    if (g_stopRequested && i + 1 < run.Evol) {
      for (auto& f : files.out) f.flush();
      if (run.Checkpoint > 0) {
        WriteCheckpoint(lat, demon, i + 1, files);
        std::cout << "\nStopped on request after sweep " << i << "; checkpoint written (continue with \"Continue 1\")"
                  << std::endl;
        return kExitStopped;
      }
      std::cout << "\nStopped on request after sweep " << i << " (no checkpointing requested)" << std::endl;
      return kExitInterrupted;
    }
    if (due) WriteCheckpoint(lat, demon, i + 1, files);
  }
  std::cout << run.Evol << std::endl;
  if (run.Checkpoint > 0 && first >= run.Evol) WriteCheckpoint(lat, demon, first, files);
  return kExitOk;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::set_new_handler(outOfMemory);
  if (argc > 1) return CommandLine(argc, argv, kResultNames);
  const Params run("parameters.in");
  Params blocked = run;
  blocked.DecReinit();

  // Everything that can fail on the inputs is checked before the result
  // files of an earlier run are emptied: the checkpoint, the start
  // configuration, and whether the lattice can be blocked at all.
  RunState continued;
  if (run.Continue == 1) continued = RunState::Read();
  if (run.DecType > 0 && run.LatSize[0] % 2 + run.LatSize[1] % 2 + run.LatSize[2] % 2 + run.LatSize[3] % 2 != 0)
    Fatal(kStderr, "Cannot decimate: lattice has to have even number of points in all directions");
  Lattice lat(run);
  lat.Init(run.Start);

  ResultFiles files;
  OpenResultFiles(files, run.Continue == 1 ? &continued : nullptr);
  RunLog log(run, "parameters.in", kResultNames);

  std::signal(SIGTERM, RequestStop);
  std::signal(SIGUSR1, RequestStop);
  const int status = Simulate(run, blocked, lat, files, run.Continue == 1 ? &continued : nullptr, log);
  for (int f = 9; f >= 0; --f) files.out[f].close();
  log.End(status);
  return status;
}
