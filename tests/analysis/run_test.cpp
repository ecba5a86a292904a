// gauge-sim-analyze on real runs of the simulation.
#include "run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "analyze_run.h"

namespace {

// A cold start (all links 1, plaquette variable 1 - <1/2 Tr U_p> = 0) far
// from the equilibrium at beta = 2.3: the discard chosen automatically must
// cover the first sweeps whose plaquette lies beyond 3 sigma of the
// equilibrium mean (mean and sigma from the second half).
TEST(RealRun, DiscardAutoCoversTheColdStartTransient) {
  const std::string dir = gstest::ScratchDir("analysis-cold-start");
  gstest::WriteFile(dir + "/parameters.in",
                    "Beta 2.3\nBetap 2.3\nLatSize 6 6 6 6\nIseed 5\nStart 0\nEquil 0\nEvol 1000\nMeasSkip 1\n"
                    "OverRel 0\nPlaq\n");
  const auto run = gstest::Run(gstest::kKpProgram, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<double> x;
  std::istringstream in(gstest::ReadFile(dir + "/Plaq.d"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream l(line);
    long long sweep;
    double v;
    l >> sweep >> v;
    x.push_back(v);
  }
  ASSERT_EQ(x.size(), 1000u);
  double m = 0, s2 = 0;
  for (std::size_t i = 500; i < x.size(); ++i) m += x[i] / 500;
  for (std::size_t i = 500; i < x.size(); ++i) s2 += (x[i] - m) * (x[i] - m) / 499;
  const double sigma = std::sqrt(s2);
  std::size_t transient = 0;
  while (std::fabs(x[transient] - m) > 3 * sigma) ++transient;
  EXPECT_GE(transient, 2u) << "no transient to find";

  const auto r = analyze_test::runAnalyze({"--plain", "--discard", "auto", "Plaq.d"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = analyze_test::plainRows(r.out);
  const std::size_t discarded = std::stoul(rows.at("col 1").at(9));
  EXPECT_GE(discarded, transient);
  EXPECT_LT(discarded, 100u);
  EXPECT_NE(r.err.find("Plaq.d: discard auto: " + std::to_string(discarded) + " of 1000 measurements"),
            std::string::npos)
      << r.err;
}

// The command of the README in a run directory of the bundled example, made
// long enough for the discard (more than 500 measurements: a smaller lattice,
// every other sweep measured): every file of the glob *.d is analysed or
// skipped with a note (last.d, the always empty PloopCorA.d and PloopCorB.d).
TEST(RealRun, ReadmeCommandOnTheBundledExample) {
  const std::string dir = gstest::ScratchDir("analysis-example");
  gstest::WriteFile(dir + "/parameters.in",
                    gstest::ReadFile(std::string(gstest::kSourceDir) + "/examples/parameters.in") +
                        "LatSize 4 4 4 4\nEvol 1020\nMeasSkip 2\n");
  const auto run = gstest::Run(gstest::kKpProgram, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> glob = {"DecPlaq.d", "DecWloop.d",   "DemEn.d",     "Plaq.d",
                                         "Ploop.d",   "PloopCor.d",   "PloopCorA.d", "PloopCorB.d",
                                         "Wloop.d",   "WloopLarge.d", "last.d"};  // the order of the shell's *.d
  std::vector<std::string> args = {"--plain", "--discard", "500"};
  args.insert(args.end(), glob.begin(), glob.end());
  const auto r = analyze_test::runAnalyze(args, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* skipped : {"PloopCorA.d", "PloopCorB.d", "last.d"})
    EXPECT_NE(r.err.find(std::string("note: ") + skipped), std::string::npos) << r.err;
  for (const char* f :
       {"DecPlaq.d", "DecWloop.d", "DemEn.d", "Plaq.d", "Ploop.d", "PloopCor.d", "Wloop.d", "WloopLarge.d"}) {
    SCOPED_TRACE(f);
    const auto rows = analyze_test::plainRows(r.out, f);
    ASSERT_EQ(rows.count("col 1"), 1u) << r.out;
    EXPECT_EQ(rows.at("col 1").at(3), "10");  // 510 measurements, 500 discarded
  }
  EXPECT_EQ(analyze_test::plainRows(r.out, "Plaq.d").count("plaquette 1"), 1u);
}

}  // namespace
