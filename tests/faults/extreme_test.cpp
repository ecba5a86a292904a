// Extreme but valid physics input: couplings from deep strong coupling
// (beta = 0.01, links nearly random) to deep weak coupling (beta = 100,
// links nearly the identity), and lattices only two sites long in some
// direction, the fewest the updates allow, where a loop winds around the
// lattice. Every run completes and every result line holds finite numbers.
// (An extent of 1 is refused: see parameter_checks_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "faults.h"
#include "run.h"

namespace {

using faults::kPrograms;
using faults::Program;

const char* const kBetas[] = {"0.01", "0.5", "2.3", "10", "100"};

struct Shape {
  const char* name;
  const char* extents;
};
// Blocking leaves half the extents, which the demons update, so it is
// requested where every extent is at least 4.
const Shape kShapes[] = {
    {"2x2x2x2", "2 2 2 2"}, {"4x4x4x2", "4 4 4 2"}, {"2x4x4x4", "2 4 4 4"},
    {"4x2x3x4", "4 2 3 4"}, {"4x4x4x4", "4 4 4 4"},
};

bool Blockable(const char* extents) { return std::string(extents) == "4 4 4 4"; }

using ExtremeCase = std::tuple<const char*, Shape, Program>;

// The case as its test is named: coupling, shape, program.
std::string CaseName(const ExtremeCase& c) {
  std::string b = std::get<0>(c);
  for (char& ch : b)
    if (ch == '.') ch = '_';
  return "beta" + b + "_" + std::get<1>(c).name + "_" + std::get<2>(c).name;
}

// gtest shows the case by its name, not the coupling's address.
void PrintTo(const ExtremeCase& c, std::ostream* os) { *os << CaseName(c); }

class Extreme : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P(Extreme, CompletesWithFiniteNumbersInEveryResultFile) {
  const char* beta = std::get<0>(GetParam());
  const Shape& shape = std::get<1>(GetParam());
  const Program& program = std::get<2>(GetParam());
  const std::string dir =
      gstest::ScratchDir(std::string("fault-extreme-") + beta + "-" + shape.name + "-" + program.name);
  const int evol = 4;
  std::string p = std::string("Beta ") + beta + " 0 0\nBetap " + beta + "\nLatSize " + shape.extents +
                  "\nStart 1\nIseed 17\nEquil 5\nEvol " + std::to_string(evol) +
                  "\nOverRel 1\nPlaq\nWloop 2\nPloop\nPloopCor\nWloopLarge\n";
  const bool blocking = Blockable(shape.extents);
  if (blocking) p += "Decimation 2 0.1\nDemonEn 3\n";
  gstest::WriteFile(dir + "/parameters.in", p);

  const gstest::RunResult r = gstest::Run(program.path, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& f : faults::kResultFiles) {
    const std::string text = gstest::ReadFile(dir + "/" + f);
    const bool expected = f != "PloopCorA.d" && f != "PloopCorB.d" &&
                          (blocking || (f != "DecPlaq.d" && f != "DecWloop.d" && f != "DemEn.d"));
    if (!expected) {
      EXPECT_EQ(text, "") << f;
      continue;
    }
    const std::vector<std::string> lines = gstest::Lines(text);
    ASSERT_FALSE(lines.empty()) << f;
    std::string why;
    EXPECT_EQ(faults::CompleteLines(text, faults::NumbersOnLine(lines[0]), false, why), evol) << f << ": " << why;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, Extreme,
                         ::testing::Combine(::testing::ValuesIn(kBetas), ::testing::ValuesIn(kShapes),
                                            ::testing::ValuesIn(kPrograms)),
                         [](const ::testing::TestParamInfo<ExtremeCase>& info) { return CaseName(info.param); });

}  // namespace
