// Figures through gnuplot; skipped where gnuplot is not installed, except the
// message that says what to install.
#include "plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "analyze_run.h"
#include "observable_files.h"

namespace {

using analyze_test::nonEmptyFile;
using analyze_test::readFile;
using analyze_test::runAnalyze;
using analyze_test::ScratchDir;

void writeRun(const ScratchDir& d) {
  std::ostringstream plaq, cor;
  double x = 0;
  for (int i = 0; i < 400; ++i) {
    x = 0.8 * x + 0.6 * std::sin(12.9898 * i);  // deterministic, correlated
    plaq << 10 * i << ' ' << 0.4 + 0.01 * x + 0.05 * std::exp(-i / 20.0) << ' ' << 0.5 << " \n";
    cor << 10 * i << ' ';
    for (int r = 0; r <= 4; ++r) cor << std::exp(-1.2 * (0.3 + 0.1 * r)) * (1 + 0.02 * x) << ' ';
    cor << '\n';
  }
  d.write("Plaq.d", plaq.str());
  d.write("PloopCor.d", cor.str());
  d.write("parameters.in", "LatSize 8 8 8 4\n");
  d.write("WloopRT.d",
          analyze_test::wloopRTFile(
              3, 3, 50, [](int r, int t, int i) { return std::exp(-0.1 * r * t) * (1 + 0.01 * std::sin(i)); },
              [](int r, int t, int i) { return std::exp(-0.3 * r * t) * (1 + 0.01 * std::sin(i + r)); }));
  analyze_test::FlowFunctions f;
  f.t2e = [](double t, int i) { return (0.1 + 0.005 * std::sin(i)) * t * (1 + t / 4); };
  f.tdt2e = [](double t, int i) { return (0.1 + 0.005 * std::sin(i)) * t * (1 + t / 2); };
  f.q = [](double t, int i) { return std::round(2 * std::sin(i)) * t / 3 + 0.05 * std::sin(7 * i); };
  d.write("Flow.d", analyze_test::flowFile(0.1, 30, 60, f));
}

void expectFigures(const std::string& prefix) {
  ASSERT_TRUE(nonEmptyFile(prefix + ".png")) << prefix;
  ASSERT_TRUE(nonEmptyFile(prefix + ".svg")) << prefix;
  EXPECT_EQ(readFile(prefix + ".png").substr(0, 4), "\x89PNG");
  EXPECT_NE(readFile(prefix + ".svg").find("<svg"), std::string::npos);
}

class Plots : public ::testing::Test {
 protected:
  void SetUp() override {
    if (analysis::findGnuplot().empty()) GTEST_SKIP() << "gnuplot not installed (apt-get install gnuplot-nox)";
    writeRun(dir_);
  }
  ScratchDir dir_;
};

TEST_F(Plots, EveryKindWritesPngAndSvgUnderItsDefaultName) {
  struct Case {
    std::vector<std::string> args;
    const char* prefix;
  };
  const Case cases[] = {
      {{"--plot", "history", "--discard", "auto", "Plaq.d"}, "Plaq-history-col1"},
      {{"--plot", "acf", "--column", "1", "Plaq.d"}, "Plaq-acf-col1"},
      {{"--plot", "correlator", "PloopCor.d"}, "PloopCor-correlator"},
      {{"--plot", "potential", "PloopCor.d"}, "PloopCor-potential"},
      {{"--plot", "potential", "WloopRT.d"}, "WloopRT-potential"},
      {{"--plot", "flow", "Flow.d"}, "Flow-flow"},
      {{"--plot", "flow-w", "Flow.d"}, "Flow-flow-w"},
      {{"--plot", "charge", "--q-time", "2", "Flow.d"}, "Flow-charge"},
      {{"--plot", "charge-histogram", "Flow.d"}, "Flow-charge-histogram"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    const auto r = runAnalyze(c.args, dir_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    expectFigures(dir_.file(c.prefix));
  }
}

TEST_F(Plots, OutputNamesWithQuotesAndBlanksAreQuotedForGnuplot) {
  const auto r = runAnalyze({"--plot", "history", "--out", "it's a 'plot'", "Plaq.d"}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  expectFigures(dir_.file("it's a 'plot'"));
}

TEST_F(Plots, BadRequestsAreInputErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--plot", "history", "--out", "two\nlines", "Plaq.d"}, "line break"},
      {{"--plot", "history", "--column", "3", "Plaq.d"}, "--column 3 but the file has 2 columns"},
      {{"--plot", "acf", "Plaq.d", "PloopCor.d"}, "exactly one result file"},
      {{"--plot", "flow", "Plaq.d"}, "Plaq.d: --plot flow needs the flow file Flow.d"},
      {{"--plot", "history", "Flow.d"}, "Flow.d: --plot history is not made for the flow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto r = runAnalyze(c.args, dir_.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// Two seeds at each of three couplings; the figure goes beside the list by
// default, or to --out.
TEST_F(Plots, ScanOfThePolyakovLoopAgainstBeta) {
  std::ostringstream list;
  for (const char* beta : {"1.6", "1.9", "2.2"})
    for (int seed : {1, 2}) {
      const std::string name = std::string("b") + beta + "_s" + std::to_string(seed);
      dir_.write(name + "/parameters.in", std::string("Beta ") + beta + "\nBetap " + beta + "\nIseed " +
                                              std::to_string(seed) + "\nLatSize 4 4 4 2\n");
      std::ostringstream f;
      for (int i = 0; i < 50; ++i) f << i << ' ' << std::atof(beta) - 1.5 + 0.1 * std::sin(i * seed) << '\n';
      dir_.write(name + "/Ploop.d", f.str());
      list << name << '\n';
    }
  dir_.write("points", list.str());
  auto r = runAnalyze({"--scan", "points", "--plot", "scan"}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  expectFigures(dir_.file("scan"));
  const std::string dat = readFile(dir_.file("scan.dat"));
  EXPECT_NE(dat.find("mean over the chains"), std::string::npos);
  r = runAnalyze({"--scan", "points", "--plot", "scan", "--out", "figs' q"}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  expectFigures(dir_.file("figs' q"));
}

TEST(PlotWithoutGnuplot, SaysWhatToInstallAndFails) {
  ScratchDir d;
  writeRun(d);
  const auto r = runAnalyze({"--plot", "history", "Plaq.d"}, d.path(), {"PATH=" + d.path() + "/nothing-here"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("apt-get install gnuplot-nox"), std::string::npos) << r.err;
  EXPECT_FALSE(nonEmptyFile(d.file("Plaq-history-col1.png")));
}

}  // namespace
