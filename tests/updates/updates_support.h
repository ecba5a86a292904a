// Helpers shared by the updater tests: lattices built from a parameter text,
// twins with an independent copy of the generator (so a sweep can be redone
// by hand and compared bit for bit), generator bookkeeping, and the two
// heat-bath samplers written out again from their defining formulas.
#ifndef GAUGE_SIM_TESTS_UPDATES_SUPPORT_H
#define GAUGE_SIM_TESTS_UPDATES_SUPPORT_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SU2Wilson.h"
#include "lattice.h"
#include "parameters.h"
#include "random.h"
#include "run.h"

namespace updtest {

#ifdef GAUGE_SIM_SAMPLER_KP
inline const char* kSampler = "kp";
constexpr int kDrawsPerTrial = 4;
#else
inline const char* kSampler = "creutz";
constexpr int kDrawsPerTrial = 2;
#endif

// A scratch directory named after the running test and the sampler, so the
// executables of both samplers can run in parallel.
inline std::string TestDir(const std::string& tag = "") {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("updates-") + kSampler + "-" + info->test_suite_name() + "-" + info->name() + tag;
  for (char& c : name)
    if (c == '/') c = '_';
  return gstest::ScratchDir(name);
}

// Run parameters read from text written to dir/parameters.in; the echo of
// the reader is swallowed.
inline Params ReadParams(const std::string& dir, const std::string& text) {
  gstest::WriteFile(dir + "/parameters.in", text);
  ::testing::internal::CaptureStdout();
  Params p((dir + "/parameters.in").c_str());
  ::testing::internal::GetCapturedStdout();
  return p;
}

// A lattice of these parameters in a random start.
inline std::unique_ptr<Lattice> RandomLattice(const Params& p) {
  auto L = std::make_unique<Lattice>(p);
  L->Init(RandomStart);
  return L;
}

// A copy of L's links and couplings with its own generator in L's current
// state: the same draws as L from here on, without advancing L.
inline std::unique_ptr<Lattice> Twin(const Lattice& L) {
  auto t = std::make_unique<Lattice>(L);
  t->Rand = std::make_shared<Random>(*L.Rand);
  return t;
}

// An updater whose sampler announcement is kept out of the test log.
template <class Updater>
std::unique_ptr<Updater> Quiet(Lattice& L) {
  ::testing::internal::CaptureStdout();
  auto u = std::make_unique<Updater>(L);
  ::testing::internal::GetCapturedStdout();
  return u;
}

inline bool SameLinks(const Lattice& a, const Lattice& b) {
  return a.Volume == b.Volume && std::memcmp(a.Links, b.Links, sizeof(SU2) * 4 * a.Volume) == 0;
}

inline bool SameLink(const SU2& a, const SU2& b) { return std::memcmp(&a, &b, sizeof(SU2)) == 0; }

inline bool SameState(const Random& a, const Random& b) {
  return std::memcmp(a.Table, b.Table, sizeof a.Table) == 0 && a.Seq == b.Seq && a.SeqStep == b.SeqStep &&
         a.SeqMod == b.SeqMod && a.IndexA == b.IndexA && a.IndexB == b.IndexB;
}

// The draws that lead from state `from` to state `to`, found by advancing a
// copy of `from` one draw at a time (empty and false if not reached within
// limit draws).
inline bool DrawsBetween(Random from, const Random& to, std::vector<double>* draws, int limit = 100000) {
  draws->clear();
  while (!SameState(from, to)) {
    if (static_cast<int>(draws->size()) >= limit) return false;
    draws->push_back(from.Uniform());
  }
  return true;
}

// One sampler trial from its draws: the candidate a0 and whether the trial
// accepts it. Kennedy–Pendleton: an exponential δ = X1·cos²(2π r3) + X2 of
// mean 3/(2α), accepted with probability sqrt(1 − δ/2); Creutz: a0 from
// exp(α·a0) by inversion, accepted with probability sqrt(1 − a0²).
struct Trial {
  double a0;
  bool accepted;
};

inline Trial KennedyPendletonTrial(double alpha, const double* r) {
  const double X1 = -std::log(r[0]) / alpha;
  const double X2 = -std::log(r[1]) / alpha;
  const double C =
      static_cast<double>(std::cos(static_cast<long double>(6.283185307179586) * static_cast<long double>(r[2])));
  const double delta = X1 * (C * C) + X2;
  return {1.0 - delta, r[3] * r[3] < 1.0 + (-0.5) * delta};
}

inline Trial CreutzTrial(double alpha, const double* r) {
  const double E = std::exp(-2.0 * alpha);
  const double a0 = 1.0 + std::log(r[0] + (1.0 - r[0]) * E) / alpha;
  return {a0, r[1] * r[1] < 1.0 - a0 * a0};
}

inline Trial BuildTrial(double alpha, const double* r) {
#ifdef GAUGE_SIM_SAMPLER_KP
  return KennedyPendletonTrial(alpha, r);
#else
  return CreutzTrial(alpha, r);
#endif
}

// The build's sampler through the updater.
inline double Sample(SU2Wilson& w, double alpha) {
  double a0 = 0.0;
#ifdef GAUGE_SIM_SAMPLER_KP
  w.KennedyPendleton(alpha, a0);
#else
  w.Creutz(alpha, a0);
#endif
  return a0;
}

// The build's sampler redone by hand on generator g.
inline double ReferenceSample(Random& g, double alpha) {
  for (;;) {
    double r[kDrawsPerTrial];
    for (double& x : r) x = g.Uniform();
    const Trial t = BuildTrial(alpha, r);
    if (t.accepted) return t.a0;
  }
}

}  // namespace updtest

#endif
