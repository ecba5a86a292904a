// Whole runs of both programs against checked-in result files.
//
// Every case under data/<case>/ holds a parameter file and, per sampler, the
// files the run must produce: the ten result files and the final
// configuration "last.d" (written at full precision by the closing
// checkpoint, so it pins every bit of every link). A run must reproduce them
// byte for byte, and a second run in a fresh directory must do so again.
// On top of that the shapes of the files are checked directly: one line per
// measurement, the sweep index first, and the number of values each
// observable owes, so that a fault shows as a readable message and not only
// as a differing byte.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "compare.h"
#include "run.h"

namespace {

const std::string kData = GAUGE_SIM_REGRESSION_DATA;

const std::vector<std::string> kCompared = {"Plaq.d",      "Wloop.d",   "Ploop.d",    "WloopLarge.d",
                                            "PloopCor.d",  "DecPlaq.d", "DecWloop.d", "PloopCorB.d",
                                            "PloopCorA.d", "DemEn.d",   "last.d"};

// A result file's expected shape: every line starts with a measured sweep
// index, then holds `values` numbers; trailing says whether each number is
// followed by a blank (vectors) or the line ends at the number (scalars).
struct Shape {
  const char* file;
  int values;
  bool trailing;
};

struct Case {
  const char* name;
  int evol;
  int measSkip;
  std::vector<Shape> written;  // every other result file must stay empty
};

// Measured sweeps: 0, MeasSkip, 2 MeasSkip, ... below Evol.
std::vector<int> MeasuredSweeps(const Case& c) {
  std::vector<int> v;
  for (int i = 0; i < c.evol; i += c.measSkip) v.push_back(i);
  return v;
}

const std::vector<Case> kCases = {
    // NRep 3 plaquette entries, WloopMax - 1 = 2 loop sizes, one Polyakov loop.
    {"basic", 4, 1, {{"Plaq.d", 3, true}, {"Wloop.d", 2, true}, {"Ploop.d", 1, false}}},
    {"basic_seed2", 5, 2, {{"Plaq.d", 3, true}, {"Wloop.d", 2, true}, {"Ploop.d", 1, false}}},
    {"basic_ordered", 3, 1, {{"Plaq.d", 4, true}, {"Wloop.d", 1, true}, {"Ploop.d", 1, false}}},
    // H + 1 separations, H = N0 / 2: 3 for N0 = 4, also 3 for N0 = 5.
    {"multilevel", 2, 1, {{"Plaq.d", 1, true}, {"WloopLarge.d", 3, true}, {"PloopCor.d", 3, true}}},
    {"multilevel_cor", 2, 1, {{"PloopCor.d", 3, true}}},
    {"multilevel_large", 3, 2, {{"WloopLarge.d", 3, true}}},
    // Blocked lattice: one plaquette, WloopMax - 1 = 2 loops, eight demons.
    {"blocking1",
     3,
     1,
     {{"Plaq.d", 1, true},
      {"Wloop.d", 2, true},
      {"DecPlaq.d", 1, false},
      {"DecWloop.d", 2, true},
      {"DemEn.d", 8, true}}},
    {"blocking2",
     3,
     1,
     {{"Plaq.d", 1, true},
      {"Wloop.d", 2, true},
      {"DecPlaq.d", 1, false},
      {"DecWloop.d", 2, true},
      {"DemEn.d", 8, true}}},
};

struct Param {
  const Case* c;
  const char* sampler;  // "kp" or "creutz"
};

// Readable test names in failure reports instead of the bytes of the struct.
void PrintTo(const Param& p, std::ostream* os) { *os << p.c->name << "/" << p.sampler; }

std::vector<Param> AllParams() {
  std::vector<Param> p;
  for (const Case& c : kCases) {
    p.push_back({&c, "kp"});
    p.push_back({&c, "creutz"});
  }
  return p;
}

std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
  return std::string(info.param.c->name) + "_" + info.param.sampler;
}

// Runs the case's program in a fresh scratch directory and returns it.
std::string RunCase(const Param& p, const std::string& tag) {
  const std::string dir = gstest::ScratchDir(std::string("regression-") + p.c->name + "-" + p.sampler + "-" + tag);
  gstest::WriteFile(dir + "/parameters.in", gstest::ReadFile(kData + "/" + p.c->name + "/parameters.in"));
  const char* program = std::string(p.sampler) == "kp" ? gstest::kKpProgram : gstest::kCreutzProgram;
  const gstest::RunResult r = gstest::Run(program, dir, {}, 300);
  EXPECT_EQ(r.status, 0) << r.err;
  // Some small fixtures ask for loops that wind around the lattice on
  // purpose; the run says so once and nothing else on standard error.
  EXPECT_EQ(gstest::WithoutWarnings(r.err), "");
  return dir;
}

// Checks the shape of one result file; returns a description of the first
// deviation, or "" when it has the expected shape.
std::string ShapeFault(const std::string& text, const Shape& s, const std::vector<int>& sweeps) {
  const std::vector<std::string> lines = gstest::Lines(text);
  if (lines.size() != sweeps.size())
    return std::to_string(lines.size()) + " lines, expected one per measurement: " + std::to_string(sweeps.size());
  if (!text.empty() && text.back() != '\n') return "the last line has no newline";
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const std::string head = std::to_string(sweeps[n]) + " ";
    if (line.compare(0, head.size(), head) != 0)
      return "line " + std::to_string(n + 1) + " does not start with \"" + head + "\"";
    if (s.trailing != (line.back() == ' '))
      return "line " + std::to_string(n + 1) + (s.trailing ? " lacks" : " has") + " a trailing blank";
    std::istringstream in(line.substr(head.size()));
    int count = 0;
    for (double v; in >> v;) ++count;
    if (!in.eof()) return "line " + std::to_string(n + 1) + " holds something that is not a number";
    if (count != s.values)
      return "line " + std::to_string(n + 1) + " holds " + std::to_string(count) + " values, expected " +
             std::to_string(s.values);
  }
  return "";
}

class Regression : public ::testing::TestWithParam<Param> {};

TEST_P(Regression, ReproducesTheCheckedInFilesByteForByte) {
  const Param& p = GetParam();
  const std::string expected = kData + "/" + p.c->name + "/" + p.sampler;
  const std::string dir = RunCase(p, "a");
  for (const std::string& f : kCompared) {
    EXPECT_TRUE(gstest::SameFile(dir + "/" + f, expected + "/" + f));
  }
}

TEST_P(Regression, ResultFilesHaveOneLinePerMeasurementWithTheirValueCounts) {
  const Param& p = GetParam();
  const std::string dir = RunCase(p, "b");
  const std::vector<int> sweeps = MeasuredSweeps(*p.c);
  for (const std::string& f : kCompared) {
    if (f == "last.d") continue;
    const Shape* shape = nullptr;
    for (const Shape& s : p.c->written)
      if (f == s.file) shape = &s;
    const std::string text = gstest::ReadFile(dir + "/" + f);
    if (shape == nullptr)
      EXPECT_EQ(text, "") << f << " should stay empty in this case";
    else
      EXPECT_EQ(ShapeFault(text, *shape, sweeps), "") << f;
  }
}

TEST_P(Regression, SecondRunIsIdenticalBitForBit) {
  const Param& p = GetParam();
  const std::string first = RunCase(p, "c1");
  const std::string second = RunCase(p, "c2");
  for (const std::string& f : kCompared) EXPECT_TRUE(gstest::SameFile(second + "/" + f, first + "/" + f));
}

INSTANTIATE_TEST_SUITE_P(Cases, Regression, ::testing::ValuesIn(AllParams()), ParamName);

}  // namespace
