// The flow scales t0 and w0 and the topological charge from hand-made
// Flow.d files.
#include "flow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "analyze_run.h"
#include "gamma.h"
#include "observable_files.h"

namespace {

using analyze_test::flowFile;
using analyze_test::FlowFunctions;
using analyze_test::plainRows;
using analyze_test::runAnalyze;
using analyze_test::ScratchDir;
using Rows = std::map<std::string, std::vector<std::string>>;
constexpr int kN = 3, kValue = 4, kError = 5, kTauInt = 6;
// The records carry 10 significant digits.
constexpr double kTenDigits = 1e-9;
// The gradient of a derived quantity is taken by central differences with
// steps of half the error of each mean; for the crossing these are 2% of
// the difference of the two bracketing means, and the error comes out
// within about 1e-3 of that of the exact gradient.
constexpr double kDifferenceGradient = 2e-3;

double field(const Rows& rows, const std::string& key, int f) {
  const auto it = rows.find(key);
  if (it == rows.end()) {
    ADD_FAILURE() << "no row " << key;
    return NAN;
  }
  return std::strtod(it->second.at(static_cast<std::size_t>(f)).c_str(), nullptr);
}

// t^2 E = c_i t and so t d/dt t^2 E = c_i t too, c_i drawn around 0.2 and
// correlated from measurement to measurement. The mean crosses a reference
// y at t = y/<c> (linear interpolation is exact), and its only fluctuation
// is that of c: the error of t0 is t0/<c> times the Gamma-method error of
// the mean of c, with the same autocorrelation time; w0 = sqrt(y/<c>) has
// half its relative error. The clover's t^2 E is 1.25 times larger.
class LinearFlow : public ::testing::Test {
 protected:
  static constexpr int kMeasurements = 300, kSteps = 40;
  static constexpr double kEps = 0.05;
  void SetUp() override {
    std::mt19937_64 gen(2);
    std::normal_distribution<double> noise(0, 0.004);
    double x = 0;
    for (int i = 0; i < kMeasurements; ++i) {
      x = 0.7 * x + noise(gen);
      c_.push_back(0.2 + x);
    }
    f_.t2e = f_.tdt2e = [this](double t, int i) { return c_[static_cast<std::size_t>(i)] * t; };
    f_.q = [](double, int i) { return static_cast<double>(i % 3 - 1); };
  }
  std::vector<double> c_;
  FlowFunctions f_;
};

TEST_F(LinearFlow, ScalesAreTheCrossingsWithTheErrorOfTheSlope) {
  const analysis::GammaResult slope = analysis::gammaAnalyze(c_);
  ASSERT_GT(slope.tauInt, 1);  // the correlation must show in the errors
  struct Case {
    std::vector<std::string> options;
    double t0Ref, w0Ref;
  };
  const Case cases[] = {{{}, analysis::kT0Reference, analysis::kW0Reference},
                        {{"--t0-ref", "0.3", "--w0-ref=0.21"}, 0.3, 0.21}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t0Ref);
    ScratchDir d;
    d.write("Flow.d", flowFile(kEps, kSteps, kMeasurements, f_));
    std::vector<std::string> args = {"--plain", "Flow.d"};
    args.insert(args.begin(), c.options.begin(), c.options.end());
    const auto r = runAnalyze(args, d.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Rows rows = plainRows(r.out);
    for (const double factor : {1.0, 1.25}) {
      const std::string kind = factor == 1.0 ? "_plaq 0" : "_clover 0";
      SCOPED_TRACE(kind);
      const double c0 = factor * slope.value, dc = factor * slope.error;
      const double t0 = c.t0Ref / c0, w0 = std::sqrt(c.w0Ref / c0);
      EXPECT_NEAR(field(rows, "t0" + kind, kValue), t0, kTenDigits * t0);
      EXPECT_NEAR(field(rows, "t0" + kind, kError), t0 / c0 * dc, kDifferenceGradient * t0 / c0 * dc);
      EXPECT_NEAR(field(rows, "t0" + kind, kTauInt), slope.tauInt, 1e-6);
      EXPECT_NEAR(field(rows, "w0" + kind, kValue), w0, kTenDigits * w0);
      EXPECT_NEAR(field(rows, "w0" + kind, kError), w0 / 2 / c0 * dc, kDifferenceGradient * w0 / 2 / c0 * dc);
      EXPECT_EQ(field(rows, "t0" + kind, kN), kMeasurements);
    }
    // Every flow time is in the records, with the mean of t^2 E.
    EXPECT_NEAR(field(rows, "flow_t 40", kValue), 2.0, kTenDigits);
    EXPECT_NEAR(field(rows, "t2E_clover 40", kValue), 1.25 * slope.value * 2, kTenDigits);
    EXPECT_NEAR(field(rows, "t2E_plaq 20", kError), slope.error * 1.0, 1e-6 * slope.error);
  }
}

// The flows of a real run: a short flow step, few measurements, and
// t^2 E fluctuating from one configuration to the next by far more than it
// rises in one step. The error of t0 is still that of the slope c.
TEST(FlowScales, KeepTheErrorOfTheSlopeWhenAStepRisesLessThanTheNoise) {
  constexpr int kFew = 20, kFineSteps = 200;
  constexpr double kFineEps = 0.02;
  std::mt19937_64 gen(5);
  std::normal_distribution<double> noise(0, 0.05);
  std::vector<double> c;
  for (int i = 0; i < kFew; ++i) c.push_back(0.1 + noise(gen));
  FlowFunctions f;
  f.t2e = f.tdt2e = [&c](double t, int i) { return c[static_cast<std::size_t>(i)] * t; };
  f.q = [](double, int) { return 0.0; };
  ScratchDir d;
  d.write("Flow.d", flowFile(kFineEps, kFineSteps, kFew, f));
  const auto r = runAnalyze({"--plain", "--t0-ref", "0.3", "Flow.d"}, d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Rows rows = plainRows(r.out);
  const analysis::GammaResult slope = analysis::gammaAnalyze(c);
  const double t0 = 0.3 / slope.value;
  ASSERT_GT(t0, 2.0);  // far into the flow, where the noise is large
  // The rise of one step, c eps = 0.002, against a fluctuation of 0.15.
  EXPECT_NEAR(field(rows, "t0_plaq 0", kValue), t0, kTenDigits * t0);
  EXPECT_NEAR(field(rows, "t0_plaq 0", kError), t0 / slope.value * slope.error,
              kDifferenceGradient * t0 / slope.value * slope.error);
}

TEST_F(LinearFlow, AReferenceBeyondTheFlowIsNotAvailable) {
  ScratchDir d;
  d.write("Flow.d", flowFile(kEps, kSteps, kMeasurements, f_));
  const auto r = runAnalyze({"--t0-ref", "0.9", "Flow.d"}, d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("t0 plaq: t2E_plaq stays below 0.9 up to t = 2: flow further"), std::string::npos) << r.out;
  const Rows rows = plainRows(runAnalyze({"--plain", "--t0-ref", "0.9", "Flow.d"}, d.path()).out);
  EXPECT_TRUE(std::isnan(field(rows, "t0_plaq 0", kValue)));
  EXPECT_TRUE(std::isnan(field(rows, "t0_clover 0", kValue)));
  EXPECT_FALSE(std::isnan(field(rows, "w0_plaq 0", kValue)));
}

// t^2 E = c_i t^2 is curved: with a coarse flow step the linear
// interpolation misses t0 and w0 by more than their errors, and the report
// says so; with a fine one it does not.
TEST(FlowScales, ACoarseStepIsNoted) {
  std::mt19937_64 gen(4);
  std::normal_distribution<double> noise(0.1, 0.001);
  std::vector<double> c(100);
  for (double& v : c) v = noise(gen);
  FlowFunctions f;
  f.t2e = [&](double t, int i) { return c[static_cast<std::size_t>(i)] * t * t; };
  f.tdt2e = [&](double t, int i) { return 2 * f.t2e(t, i); };
  f.q = [](double, int) { return 0.0; };
  for (const double eps : {0.25, 0.01}) {
    SCOPED_TRACE(eps);
    ScratchDir d;
    d.write("Flow.d", flowFile(eps, static_cast<int>(std::lround(3 / eps)), 100, f));
    const auto r = runAnalyze({"Flow.d"}, d.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const bool coarse = eps > 0.1;
    for (const char* scale : {"t0 plaq", "t0 clov", "w0 plaq", "w0 clov"})
      EXPECT_EQ(r.out.find(std::string(scale) + ": the linear interpolation between t = ") != std::string::npos, coarse)
          << r.out;
    if (coarse) {
      EXPECT_NE(r.out.find("t0 plaq: the linear interpolation between t = 1.25 and 1.5 may be off"), std::string::npos);
    }
  }
}

// Q(t) = k_i t / 2 at the flow times 0, 0.05, ..., 2: the integers k_i at the
// end. <Q>, <Q^2> and chi_top = <Q^2>/V at the flow time nearest to
// --q-time (default the last), V from parameters.in, run.json or --volume.
TEST(TopologicalCharge, MomentsAtTheChosenFlowTime) {
  std::mt19937_64 gen(9);
  std::discrete_distribution<int> draw({1, 4, 6, 4, 1});  // k = -2..2
  std::vector<double> k;
  for (int i = 0; i < 200; ++i) k.push_back(draw(gen) - 2);
  FlowFunctions f;
  f.t2e = f.tdt2e = [](double t, int) { return 0.1 * t; };
  f.q = [&](double t, int i) { return k[static_cast<std::size_t>(i)] * t / 2; };
  std::vector<double> k2;
  for (double v : k) k2.push_back(v * v);
  const analysis::GammaResult q = analysis::gammaAnalyze(k), q2 = analysis::gammaAnalyze(k2);

  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* parameters;  // parameters.in, if any
    const char* runJson;     // run.json, if any
    int step;                // the flow step of the charge
    double volume;           // 0: no chi_top
    const char* heading;
  };
  const Case cases[] = {
      {"default", {}, "LatSize 4 4 4 6\n", nullptr, 40, 384, "flow time t = 2 (the largest flow time); chi_top"},
      {"nearest",
       {"--q-time", "0.33"},
       "LatSize 4 4 4 6\n",
       nullptr,
       7,
       384,
       "flow time t = 0.35 (the nearest to --q-time 0.33)"},
      {"run.json", {}, nullptr, R"({"parameters": {"LatSize": [2, 2, 2, 3]}})", 40, 24, "V = 24 (LatSize of run.json)"},
      {"--volume", {"--volume", "1000"}, "LatSize 4 4 4 6\n", nullptr, 40, 1000, "V = 1000 (--volume)"},
      {"unknown volume", {}, nullptr, nullptr, 40, 0, "(the largest flow time)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir d;
    d.write("Flow.d", flowFile(0.05, 40, 200, f));
    if (c.parameters) d.write("parameters.in", c.parameters);
    if (c.runJson) d.write("run.json", c.runJson);
    std::vector<std::string> args = c.options;
    args.push_back("Flow.d");
    const auto table = runAnalyze(args, d.path());
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find(c.heading), std::string::npos) << table.out;
    args.insert(args.begin(), "--plain");
    const auto r = runAnalyze(args, d.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Rows rows = plainRows(r.out);
    const double scale = c.step * 0.05 / 2;
    const std::string at = " " + std::to_string(c.step);
    EXPECT_NEAR(field(rows, "Q" + at, kValue), scale * q.value, kTenDigits);
    EXPECT_NEAR(field(rows, "Q" + at, kError), scale * q.error, kTenDigits);
    EXPECT_NEAR(field(rows, "Q" + at, kTauInt), q.tauInt, 1e-6);
    EXPECT_NEAR(field(rows, "Q2" + at, kValue), scale * scale * q2.value, kTenDigits);
    if (c.volume > 0) {
      EXPECT_NEAR(field(rows, "chi_top" + at, kValue), scale * scale * q2.value / c.volume, kTenDigits);
      EXPECT_NEAR(field(rows, "chi_top" + at, kError), scale * scale * q2.error / c.volume, kTenDigits);
    } else {
      EXPECT_EQ(rows.count("chi_top" + at), 0u);
      EXPECT_NE(r.err.find("four-volume unknown"), std::string::npos) << r.err;
    }
  }
}

TEST(FlowFile, DiscardCountsWholeFlows) {
  FlowFunctions f;
  f.t2e = f.tdt2e = [](double t, int i) { return (i < 5 ? 0.5 : 0.1 + 0.001 * (i % 7)) * t; };
  f.q = [](double, int) { return 0.0; };
  ScratchDir d;
  d.write("Flow.d", flowFile(0.1, 20, 60, f));
  const auto r = runAnalyze({"--plain", "--discard", "5", "Flow.d"}, d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Rows rows = plainRows(r.out);
  EXPECT_EQ(field(rows, "t0_plaq 0", kN), 55);
  EXPECT_EQ(rows.at("t0_plaq 0").at(9), "5");
  // t0 = 0.16875 / <c> over the kept flows only.
  double slope = 0;
  for (int i = 5; i < 60; ++i) slope += (0.1 + 0.001 * (i % 7)) / 55;
  EXPECT_NEAR(field(rows, "t0_plaq 0", kValue), 0.16875 / slope, kTenDigits);
  // A constant charge has an exact mean.
  EXPECT_EQ(field(rows, "Q 20", kError), 0);
}

TEST(FlowFile, DamagedFlowsAndBadRequestsAreReported) {
  FlowFunctions f;
  f.t2e = f.tdt2e = [](double t, int i) { return (0.1 + 0.001 * (i % 5)) * t; };
  f.q = [](double, int i) { return i % 2; };
  const std::string good = flowFile(0.1, 10, 8, f);
  // Lines of the file (line 1 the header; the flow of sweep 10 * (i + 1) on
  // lines 2 + 11 i .. 12 + 11 i).
  auto withoutLine = [&](int line) {
    std::size_t p = 0;
    for (int l = 1; l < line; ++l) p = good.find('\n', p) + 1;
    return good.substr(0, p) + good.substr(good.find('\n', p) + 1);
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    const char* message;
    bool analysed;  // the rest is still analysed
  };
  const Case cases[] = {
      {"short flow", withoutLine(30), {}, "Flow.d:24-33: the flow of sweep 30 has 10 flow times, the others 11", true},
      {"other flow times",
       replaced("\n40 0.5 ", "\n40 0.55 "),
       {},
       "Flow.d:35-45: the flow of sweep 40 has other flow times",
       true},
      {"wrong header", replaced("tdt2E_plaq", "tdt2E"), {}, "Flow.d:1: the header is not that of the flow", false},
      {"seven numbers",
       "10 0 1 1 0 0 0 0\n",
       {},
       "Flow.d:1: 7 numbers after the sweep index, but a line of the flow has 8",
       false},
      {"q-time beyond the flow",
       good,
       {"--q-time", "1.2"},
       "Flow.d: --q-time 1.2 lies outside the flow times 0 .. 1",
       false},
      {"negative q-time", good, {"--q-time", "-1"}, "--q-time needs a non-negative number, not '-1'", false},
      {"zero reference", good, {"--t0-ref", "0"}, "--t0-ref needs a positive number, not '0'", false},
      {"flows as replicas", good, {"--replicas"}, "Flow.d: flows are not combined over replicas", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir d;
    d.write("Flow.d", c.text);
    std::vector<std::string> args = c.options;
    args.push_back("Flow.d");
    const auto r = runAnalyze(args, d.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("t0 plaq") != std::string::npos, c.analysed) << r.out;
  }
}

}  // namespace
