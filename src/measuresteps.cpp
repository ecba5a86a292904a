#include "measuresteps.h"

#include <vector>

#include "gradientflow.h"
#include "linkbox.h"
#include "meas.h"
#include "rectloops.h"

namespace measuresteps {

void Unchained(const Params& run, int sweep, bool flowNow, const Lattice& lat, ResultFiles& files) {
  const bool rect = HasFile(run, kWloopRT);
  const bool flow = flowNow && HasFile(run, kFlow);
  if (!rect && !flow) return;
  LinkBox box = LinkBox::Whole(lat);
  if (rect) files.VecPrint(kWloopRT, sweep, rectloops::Measure(box, run.WloopRTMax[0], run.WloopRTMax[1]));
  if (flow) {
    const int steps = gradientflow::Steps(run.FlowEps, run.FlowTmax);
    for (const std::vector<double>& line : gradientflow::Lines(gradientflow::Flow(box, run.FlowEps, steps)))
      files.VecPrint(kFlow, sweep, line);
  }
}

void Blocked(const Params& run, const Params& blocked, int sweep, Lattice& lat, Lattice& coarse, ResultFiles& files) {
  lat.Decimate(run.DecType);
  coarse.Init(lat);
  Meas coarseMeas(coarse);
  files.Print(kDecPlaq, sweep, 1.0 - 0.5 * coarseMeas.Plaq(1));
  files.VecPrint(kDecWloop, sweep, coarseMeas.WloopAll(blocked.WloopMax));
}

}  // namespace measuresteps
