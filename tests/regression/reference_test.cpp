// The checked-in result files against an independent recomputation.
//
// reference.cpp implements the whole run a second time, from the physics
// and the documented operation order, without any code of the programs.
// Fed with each case's parameter file and each heat-bath sampler, it must
// produce every result file and the full-precision final configuration
// byte for byte as checked in. Together with the regression test, which
// holds the programs to the same files, this shows that every number in
// them was computed correctly and not merely reproduced.
#include "reference.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compare.h"
#include "run.h"

namespace {

const std::string kData = GAUGE_SIM_REGRESSION_DATA;

struct Param {
  const char* name;
  reference::Sampler sampler;
  const char* dir;  // fixture subdirectory of the sampler
};

void PrintTo(const Param& p, std::ostream* os) { *os << p.name << "/" << p.dir; }

// The reference's own anchors, independent of both implementations: the
// published RANMAR check values and the first links of a random start.
TEST(ReferenceAnchors, GeneratorGivesThePublishedRanmarValues) {
  const std::vector<double> u = reference::Uniforms(1, 0, 20006);
  const double twoTo24 = 16777216.0;
  EXPECT_EQ(u[0] * twoTo24, 1952718.0);
  EXPECT_EQ(u[1] * twoTo24, 16187443.0);
  EXPECT_EQ(u[2] * twoTo24, 14813785.0);
  const double published[6] = {6533892, 14220222, 7275067, 6172232, 8354498, 10633180};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(u[20000 + k] * twoTo24, published[k]) << "draw " << 20000 + k;
}

TEST(ReferenceAnchors, RandomStartGivesTheKnownFirstLinks) {
  // No sweep: the closing checkpoint holds the start configuration.
  const auto files =
      reference::RunSimulation("Beta 2.3\nBetap 2.3\nLatSize 2 2 2 2\nStart 1\nIseed 1\nEvol 0\nCheckpoint 1\n",
                               reference::Sampler::KennedyPendleton);
  std::istringstream in(files.at("last.d"));
  int extents[4];
  in >> extents[0] >> extents[1] >> extents[2] >> extents[3];
  double link[8];
  for (double& x : link) in >> x;
  const double known[8] = {0.767217875, 0.175202865,  -0.158478310, -0.596292977,
                           0.159026265, -0.872819439, -0.461334945, 0.008181849};
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(link[k], known[k], 5e-10) << "component " << k;
}

class Reference : public ::testing::TestWithParam<Param> {};

TEST_P(Reference, RecomputesEveryCheckedInFile) {
  const Param& p = GetParam();
  const std::string caseDir = kData + "/" + p.name;
  const std::map<std::string, std::string> files =
      reference::RunSimulation(gstest::ReadFile(caseDir + "/parameters.in"), p.sampler);
  ASSERT_EQ(files.size(), 11u) << "ten result files and the final configuration";
  for (const auto& [name, text] : files) {
    const std::string fixture = caseDir + "/" + p.dir + "/" + name;
    ASSERT_TRUE(gstest::FileExists(fixture)) << fixture;
    const std::string expected = gstest::ReadFile(fixture);
    EXPECT_TRUE(gstest::SameText(text, expected)) << name << ": the reference against the fixture";
  }
}

const char* const kCases[] = {"basic",          "basic_seed2",      "basic_ordered", "multilevel",
                              "multilevel_cor", "multilevel_large", "blocking1",     "blocking2"};

std::vector<Param> AllParams() {
  std::vector<Param> v;
  for (const char* c : kCases) {
    v.push_back({c, reference::Sampler::KennedyPendleton, "kp"});
    v.push_back({c, reference::Sampler::Creutz, "creutz"});
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, Reference, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           return std::string(info.param.name) + "_" + info.param.dir;
                         });

}  // namespace
