#include "series.h"

#include <gtest/gtest.h>

#include "analyze_run.h"

namespace {

using analysis::InputError;
using analysis::readResultFile;
using analyze_test::ScratchDir;

TEST(ReadResultFile, TrailingBlanksTabsAndMissingTrailingBlank) {
  ScratchDir d;
  d.write("VecPrint.d", "10 0.5 0.25 \n20 0.75 1e-05 \n30\t-1 2\n");
  const auto s = readResultFile(d.file("VecPrint.d"));
  ASSERT_EQ(s.size(), 3u);
  ASSERT_EQ(s.columnCount(), 2u);
  EXPECT_EQ(s.sweeps, (std::vector<long long>{10, 20, 30}));
  EXPECT_EQ(s.columns[0], (std::vector<double>{0.5, 0.75, -1}));
  EXPECT_EQ(s.columns[1], (std::vector<double>{0.25, 1e-05, 2}));

  d.write("empty.d", "");
  EXPECT_EQ(readResultFile(d.file("empty.d")).size(), 0u);
}

TEST(ReadResultFile, MalformedLinesNameFileAndLine) {
  struct Case {
    const char* text;
    const char* where;
    const char* what;
  };
  const Case cases[] = {
      {"1 0.5\n2 abc\n", ":2:", "'abc' is not a number"},
      {"1 0.5 0.6\n2 0.5\n", ":2:", "found 1 numbers"},
      {"1 0.5\n2 0.5 0.6\n", ":2:", "found 2 numbers"},
      {"x 0.5\n", ":1:", "sweep index 'x'"},
      {"1.5 0.2\n", ":1:", "sweep index '1.5'"},
      {"1 0.2\n\n3 0.1\n", ":2:", "empty line"},
      {"1 0.2\n2 nan\n", ":2:", "not finite"},
      {"7\n", ":1:", "no numbers"},
      {"1 0.5.5\n", ":1:", "'0.5.5'"},
  };
  ScratchDir d;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    d.write("bad.d", c.text);
    try {
      readResultFile(d.file("bad.d"));
      ADD_FAILURE() << "no error";
    } catch (const InputError& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(d.file("bad.d") + c.where), std::string::npos) << m;
      EXPECT_NE(m.find(c.what), std::string::npos) << m;
    }
  }
  EXPECT_THROW(readResultFile(d.file("missing.d")), InputError);
}

TEST(AlignBySweep, KeepsOnlyCommonSweepsInOrder) {
  analysis::ResultSeries a, b;
  a.path = "a";
  b.path = "b";
  a.sweeps = {1, 2, 3, 4, 5, 6};
  a.columns = {{10, 20, 30, 40, 50, 60}};
  b.sweeps = {2, 4, 6, 8};
  b.columns = {{-2, -4, -6, -8}, {2, 4, 6, 8}};
  const auto [ja, jb] = analysis::alignBySweep(a, b);
  EXPECT_EQ(ja.sweeps, (std::vector<long long>{2, 4, 6}));
  EXPECT_EQ(jb.sweeps, ja.sweeps);
  EXPECT_EQ(ja.columns[0], (std::vector<double>{20, 40, 60}));
  EXPECT_EQ(jb.columns[1], (std::vector<double>{2, 4, 6}));

  b.sweeps = {2, 2, 6, 8};  // a restarted run that repeated sweeps cannot be matched
  EXPECT_THROW(analysis::alignBySweep(a, b), InputError);
}

TEST(ReadTimeExtent, FromLatSizeSkippingComments) {
  ScratchDir d;
  d.write("parameters.in", "#LatSize 9 9 9 9\nBeta 2.3\nLatSize 8 6 6 4\n");
  EXPECT_EQ(analysis::readTimeExtent(d.file("parameters.in")), 4);
  EXPECT_FALSE(analysis::readTimeExtent(d.file("none.in")).has_value());
  d.write("parameters.in", "LatSize 8 6 6\n");
  EXPECT_THROW(analysis::readTimeExtent(d.file("parameters.in")), InputError);
}

TEST(ReadParameters, ExtentsAndLastValuesOfAKeyword) {
  ScratchDir d;
  // run-point.sh appends lines, and later lines override earlier ones.
  d.write("parameters.in", "# Beta 9\nBeta 2.2 0.1\nLatSize 8 6 4 2\nIseed 7\nStart 1\nStart 2\nLatSize 4 4 4 2");
  const auto e = analysis::readLatticeExtents(d.file("parameters.in"));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(*e, (std::array<int, 4>{4, 4, 4, 2}));
  EXPECT_EQ(analysis::readParameter(d.file("parameters.in"), "Beta"), (std::vector<std::string>{"2.2", "0.1"}));
  EXPECT_EQ(analysis::readParameter(d.file("parameters.in"), "Start"), (std::vector<std::string>{"2"}));
  EXPECT_TRUE(analysis::readParameter(d.file("parameters.in"), "Evol").empty());
  EXPECT_FALSE(analysis::readLatticeExtents(d.file("none.in")).has_value());
  EXPECT_THROW(analysis::readParameter(d.file("none.in"), "Beta"), InputError);
  d.write("parameters.in", "LatSize 8 0 8 2\n");
  EXPECT_THROW(analysis::readLatticeExtents(d.file("parameters.in")), InputError);
}

}  // namespace
