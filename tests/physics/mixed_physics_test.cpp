// Two independent algorithms sampling the same mixed fundamental–adjoint
// action must agree:
//
//     S = Σ_p [ β_F (1 − ½ Tr U_p) + β_A (1 − χ_A(U_p)/3) ],
//
// the couplings being Beta = (β_F, β_A) of the mixed updater, χ_A = (Tr U)² − 1
// the character of the adjoint (dimension 3) representation. One is the
// program's SU2Mixed: its Wilson heat bath at the coupling Betap corrected to
// S by a Metropolis test (Evolve), and its Metropolis sweep with independent
// proposals (EvolveMetro). The other is the reference of tests/support
// (multi-hit Metropolis with small steps, its own quaternions, staples and
// generator). Compared: the fundamental plaquette <½ Tr U_p> and the adjoint
// plaquette <χ_A(U_p)/3> on 4^4, the updater's measured with Meas::Plaq.
//
// Errors of both chains come from the Gamma method (integrated
// autocorrelation times of 2 to 5 sweeps). Agreement is required within
// four combined standard deviations for each of the two plaquettes: the chance
// that a correct updater fails one comparison is 6e-5.
//
// Betap differs from β_F in two cases, so that a proposal action built with
// the wrong coupling does not cancel from the correction. Faults of the size
// that matters fail by far, as seen once by changing the updater by hand:
// with its adjoint coupling halved the plaquette at (2.0, 0.5) falls from
// 0.6773 to 0.5902 (110σ), and at (2.5, −0.5) rises from 0.5212 to 0.5914
// (147σ); with the proposal action at β_F in place of Betap the cases
// (1.5, 1.0) and (2.5, −0.5) fail by more than 300σ. The tolerance of about
// 1.4e-3 in the plaquette corresponds to a change of β_A by about 0.004
// (the plaquette moves by 0.35 per unit of β_A at (2.0, 0.5)).
//
// EvolveMetro proposes links with a0 uniform on (−1, 1), not Haar-distributed,
// and has no Hastings factor; the extra weight Π (1 − a0²)^(−1/2) acts like
// an adjoint coupling of about 1.4e-3 (docs/physics-checks.md), a plaquette
// shift of about 5e-4 at (2.0, 0.5), below the resolution of its case here.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "SU2Mixed.h"
#include "gamma.h"
#include "lattice.h"
#include "meas.h"
#include "metropolis.h"
#include "updates_support.h"

namespace {

constexpr int kExtent = 4;
constexpr int kThermalisation = 200;  // sweeps from the ordered start, both chains
constexpr int kReferenceSweeps = 16000;
constexpr double kStepWidth = 0.5;  // reference acceptance 0.43 to 0.58
constexpr int kHits = 8;
constexpr double kTolerance = 4.0;

enum class Sweep { CorrectedHeatBath, Metropolis };

struct Case {
  const char* name;
  double betaF, betaA, betap;
  Sweep sweep;
  int sweeps;  // measured sweeps of the mixed updater
};

std::ostream& operator<<(std::ostream& o, const Case& c) { return o << c.name; }

struct Plaquettes {
  analysis::GammaResult fundamental, adjoint;
};

Plaquettes Analyse(const std::vector<double>& fundamental, const std::vector<double>& adjoint) {
  return {analysis::gammaAnalyze(fundamental), analysis::gammaAnalyze(adjoint)};
}

Plaquettes Reference(const Case& c) {
  reference::MixedMetropolis ref(kExtent, c.betaF, c.betaA, 20260101, kStepWidth, kHits);
  for (int i = 0; i < kThermalisation; ++i) ref.Sweep();
  std::vector<double> f, a;
  for (int i = 0; i < kReferenceSweeps; ++i) {
    ref.Sweep();
    const reference::MixedMetropolis::Plaquettes p = ref.Measure();
    f.push_back(p.fundamental);
    a.push_back(p.adjoint);
  }
  std::cout << c.name << ": reference acceptance " << ref.Acceptance() << "\n";
  return Analyse(f, a);
}

// The mixed updater in the scratch directory dir, where it writes its
// acceptance file.
Plaquettes Mixed(const Case& c) {
  std::ostringstream text;
  text.precision(17);
  text << "Beta " << c.betaF << " " << c.betaA << "\nBetap " << c.betap << "\nLatSize " << kExtent << " " << kExtent
       << " " << kExtent << " " << kExtent << "\nStart 0\nIseed 8191\n";
  const Params p = gstest::ParamsFrom(text.str());
  auto L = std::make_unique<Lattice>(p);
  L->Init(OrderedStart);
  auto updater = updtest::Quiet<SU2Mixed>(*L);
  Meas meas(*L);
  auto sweep = [&] {
    if (c.sweep == Sweep::CorrectedHeatBath) {
      updater->Evolve(0);
    } else {
      updater->EvolveMetro();
    }
  };
  for (int i = 0; i < kThermalisation; ++i) sweep();
  std::vector<double> f, a;
  for (int i = 0; i < c.sweeps; ++i) {
    sweep();
    f.push_back(meas.Plaq(1) / 2.0);
    a.push_back(meas.Plaq(2) / 3.0);
  }
  return Analyse(f, a);
}

class MixedAction : public ::testing::TestWithParam<Case> {
 protected:
  updtest::InTestDir in_;
};

TEST_P(MixedAction, UpdaterAgreesWithIndependentMetropolis) {
  const Case& c = GetParam();
  const Plaquettes ref = Reference(c);
  const Plaquettes mix = Mixed(c);
  const struct {
    const char* name;
    const analysis::GammaResult &ref, &mix;
  } observables[] = {{"fundamental", ref.fundamental, mix.fundamental}, {"adjoint", ref.adjoint, mix.adjoint}};
  for (const auto& o : observables) {
    const double sigma = std::hypot(o.ref.error, o.mix.error);
    std::cout << c.name << ", " << o.name << " plaquette: updater " << o.mix.value << " +- " << o.mix.error << " (tau "
              << o.mix.tauInt << "), reference " << o.ref.value << " +- " << o.ref.error << " (tau " << o.ref.tauInt
              << "), difference " << (o.mix.value - o.ref.value) / sigma << " sigma\n";
    EXPECT_LT(std::fabs(o.mix.value - o.ref.value), kTolerance * sigma)
        << o.name << " plaquette: updater " << o.mix.value << " +- " << o.mix.error << ", reference " << o.ref.value
        << " +- " << o.ref.error;
  }
}

// A positive β_A raises the plaquette above its Wilson value at β_F, a
// negative one lowers it. EvolveMetro draws no heat-bath candidate, so the
// Kennedy–Pendleton build checks it for both; it is much slower (up to ten
// proposals per link, autocorrelation times of about 4 sweeps), hence its
// shorter run.
std::vector<Case> Cases() {
  std::vector<Case> cases = {Case{"heatbath_2_0_adj_0_5", 2.0, 0.5, 2.0, Sweep::CorrectedHeatBath, 8000},
                             Case{"heatbath_1_5_adj_1_0", 1.5, 1.0, 2.5, Sweep::CorrectedHeatBath, 8000},
                             Case{"heatbath_2_5_adj_minus_0_5", 2.5, -0.5, 2.0, Sweep::CorrectedHeatBath, 8000}};
#ifdef GAUGE_SIM_SAMPLER_KP
  cases.push_back(Case{"metropolis_2_0_adj_0_5", 2.0, 0.5, 2.0, Sweep::Metropolis, 2400});
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Couplings, MixedAction, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
