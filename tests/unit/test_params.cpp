// The parameter reader on valid files: the echo of every interpreted line,
// the summary line, unknown keywords on standard error, the values it stores,
// and the derivation of the blocked parameters. The fatal paths are run as
// whole programs (test_program.cpp), since they end the process.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "capture.h"
#include "parameters.h"
#include "run.h"

namespace {

// Every valid file needs these four lines; their echo.
const std::string kBase = "Beta 2.3\nBetap 2.3\nLatSize 4 4 4 4\nIseed 1\n";
// The reader prints a blank after each value, so every echoed line ends in " \n", and the Beta
// line is followed by a count of its values. Cases that start from kBase begin their expected
// output with this string, so the two constants have to change together.
const std::string kBaseEcho = "Beta 2.3 \nNumber of representations: 1\nBetap 2.3 \nLatSize 4 4 4 4 \nIseed 1 \n";

// One input file with everything the reader may print for it. Both streams are compared as whole
// strings, so an extra blank or a reordered line fails the case.
struct Case {
  const char* name;
  std::string text;  // the parameter file
  std::string out;   // all of standard output
  std::string err;   // all of standard error
  // Looks at the stored values, which the echo can't prove: it shows 1.23457e+06 where the field
  // holds 1234567.
  std::function<void(const Params&)> check;
};

// For cases where only the two output streams matter.
void Nothing(const Params&) {}

// The table is a function-local static: it is built on the first call, when kBase and kBaseEcho
// already exist, and the returned reference stays valid for later calls.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"comments and empty lines are skipped, defaults stand",
       "# a comment\n\n#Evol 5\n" + kBase + "\n#\n", kBaseEcho + "Will measure: .\n", "",
       [](const Params& p) {
         EXPECT_EQ(p.Beta, std::vector<double>{2.3});
         EXPECT_EQ(p.NRep, 1);
         EXPECT_EQ(p.Betap, 2.3);
         for (int i = 0; i < 4; ++i) EXPECT_EQ(p.LatSize[i], 4);
         EXPECT_EQ(p.Iseed, 1);
         // From here on the fields have no line in the file, so these are the defaults. Most are
         // 0, but MeasSkip starts at 1.
         EXPECT_EQ(p.Start, OrderedStart);
         EXPECT_TRUE(p.ObsMap.empty());
         EXPECT_EQ(p.Equil, 0);
         // Would be 5 if the line "#Evol 5" had been read as a keyword.
         EXPECT_EQ(p.Evol, 0);
         EXPECT_EQ(p.MeasSkip, 1);
         EXPECT_EQ(p.OverRel, 0);
         EXPECT_EQ(p.WloopMax, 0);
         EXPECT_EQ(p.DecType, 0);
         EXPECT_EQ(p.Checkpoint, 0);
         EXPECT_EQ(p.Continue, 0);
       }},
      {"a # after blanks is a keyword, not a comment", kBase + "  # Evol 5\n",
       kBaseEcho + "# \nWill measure: .\n", "Unknown input parameter: #\n",
       [](const Params& p) { EXPECT_EQ(p.Evol, 0); }},
      {"a lone carriage return or blanks make a line with an empty keyword", kBase + "\r\n   \n",
       kBaseEcho + " \n \nWill measure: .\n", "Unknown input parameter: \nUnknown input parameter: \n", Nothing},
      {"carriage-return line ends", "Beta 2.3\r\nBetap 2.3\r\nLatSize 4 4 4 4\r\nIseed 1\r\nEvol 5\r\n\r\n",
       kBaseEcho + "Evol 5 \n \nWill measure: .\n", "Unknown input parameter: \n",
       [](const Params& p) { EXPECT_EQ(p.Evol, 5); }},
      {"numbers stop at the first word", kBase + "Evol 500 sweeps 7\n", kBaseEcho + "Evol 500 \nWill measure: .\n", "",
       [](const Params& p) { EXPECT_EQ(p.Evol, 500); }},
      {"Start 0", kBase + "Start 0\n", kBaseEcho + "Start 0 \n(Ordered start)\nWill measure: .\n", "",
       [](const Params& p) { EXPECT_EQ(p.Start, OrderedStart); }},
      {"Start 1", kBase + "Start 1\n", kBaseEcho + "Start 1 \n(Random start)\nWill measure: .\n", "",
       [](const Params& p) { EXPECT_EQ(p.Start, RandomStart); }},
      {"Start 2.7 is truncated to the file start", kBase + "Start 2.7\n",
       kBaseEcho + "Start 2.7 \n(Start from a file)\nWill measure: .\n", "",
       [](const Params& p) { EXPECT_EQ(p.Start, FileStart); }},
      {"Start -0.5 is truncated toward zero", kBase + "Start -0.5\n",
       kBaseEcho + "Start -0.5 \n(Ordered start)\nWill measure: .\n", "",
       [](const Params& p) { EXPECT_EQ(p.Start, OrderedStart); }},
      {"two couplings, two representations", "Beta 2.3 0.5\nBetap 2.3\nLatSize 4 4 4 4\nIseed 1\n",
       "Beta 2.3 0.5 \nNumber of representations: 2\nBetap 2.3 \nLatSize 4 4 4 4 \nIseed 1 \nWill measure: .\n", "",
       [](const Params& p) {
         // The extra parentheses are needed: the preprocessor doesn't treat braces as grouping, so
         // the comma in the list would split the macro's arguments.
         EXPECT_EQ(p.Beta, (std::vector<double>{2.3, 0.5}));
         EXPECT_EQ(p.NRep, 2);
       }},
      {"a second Beta line replaces the list", kBase + "Beta 2.5 1 0.5\n",
       kBaseEcho + "Beta 2.5 1 0.5 \nNumber of representations: 3\nWill measure: .\n", "",
       [](const Params& p) {
         // Appending instead of replacing would leave four values, with the 2.3 of kBase in front.
         EXPECT_EQ(p.Beta, (std::vector<double>{2.5, 1, 0.5}));
         EXPECT_EQ(p.NRep, 3);
       }},
      {"Swendsen decimation: the summary breaks the line", kBase + "Plaq\nDemonEn 10\nDecimation 1 0.5\n",
       kBaseEcho +
           "Plaq \nDemonEn 10 \nDecimation 1 0.5 \nWill measure: Plaquettes, Demon energies ... and perform Swendsen "
           "type decimation\n(with staples weight 0.5).\n",
       "",
       [](const Params& p) {
         EXPECT_EQ(p.DecType, 1);
         EXPECT_EQ(p.DecWeight, 0.5);
         // The sweep count comes from the DemonEn line, not from Decimation, which supplies only
         // the type and the weight.
         EXPECT_EQ(p.DemonSweeps, 10);
       }},
      {"double smeared blocking: no blank before the parenthesis", kBase + "Plaq\nDemonEn 3\nDecimation 2 0.25\n",
       kBaseEcho +
           "Plaq \nDemonEn 3 \nDecimation 2 0.25 \nWill measure: Plaquettes, Demon energies ... and perform Double "
           "Smeared Blocking(with staples weight 0.25).\n",
       "",
       [](const Params& p) {
         EXPECT_EQ(p.DecType, 2);
         EXPECT_EQ(p.DecWeight, 0.25);
       }},
      {"Decimation type 0 blocks nothing and needs no demon", kBase + "Decimation 0 0.5\n",
       kBaseEcho + "Decimation 0 0.5 \nWill measure: .\n", "", [](const Params& p) { EXPECT_EQ(p.DecType, 0); }},
      {"keywords are case-sensitive", kBase + "evol 5\nPLAQ\n", kBaseEcho + "evol 5 \nPLAQ \nWill measure: .\n",
       "Unknown input parameter: evol\nUnknown input parameter: PLAQ\n",
       [](const Params& p) {
         // An unknown keyword is echoed like a known one and reported on standard error, but its
         // value is dropped and reading goes on.
         EXPECT_EQ(p.Evol, 0);
         EXPECT_TRUE(p.ObsMap.empty());
       }},
      {"Wilson loops without plaquettes: the pieces join as they stand", kBase + "Wloop 3\n",
       kBaseEcho + "Wloop 3 \nWill measure: , Wilson loops (<=3).\n", "",
       [](const Params& p) { EXPECT_EQ(p.WloopMax, 3); }},
      {"every observable, summary in a fixed order, large loops not named",
       kBase + "DemonEn 5\nWloopLarge\nPloopCor 3\nWloop 2\nPloop\nPlaq 1 2\n",
       kBaseEcho +
           "DemonEn 5 \nWloopLarge \nPloopCor 3 \nWloop 2 \nPloop \nPlaq 1 2 \nWill measure: Plaquettes, Wilson loops "
           "(<=2), Polyakov loops, Polyakov loop correlators, Demon energies.\n",
       "",
       [](const Params& p) {
         // The map is keyed by observable and holds the keyword alone, so the numbers in "Plaq 1
         // 2" leave no trace here. Being ordered by key, it also doesn't depend on the order of
         // the lines in the file.
         const std::map<Observables, std::string> want = {{ObsPlaq, "Plaq"},         {ObsPloop, "Ploop"},
                                                          {ObsPloopCor, "PloopCor"}, {ObsWloop, "Wloop"},
                                                          {ObsWloopLarge, "WloopLarge"}, {ObsDemonEn, "DemonEn"}};
         EXPECT_EQ(p.ObsMap, want);
       }},
      {"the last valued line wins", kBase + "Wloop 2\nWloop 4\nDemonEn 3\nDemonEn 8\nEvol 5\nEvol 6\nPlaq\nPlaq\n",
       kBaseEcho +
           "Wloop 2 \nWloop 4 \nDemonEn 3 \nDemonEn 8 \nEvol 5 \nEvol 6 \nPlaq \nPlaq \nWill measure: Plaquettes, "
           "Wilson loops (<=4), Demon energies.\n",
       "",
       [](const Params& p) {
         EXPECT_EQ(p.WloopMax, 4);
         EXPECT_EQ(p.DemonSweeps, 8);
         EXPECT_EQ(p.Evol, 6);
         // Plaq, Wloop and DemonEn: a repeated keyword adds no second entry, and Evol is not an
         // observable.
         EXPECT_EQ(p.ObsMap.size(), 3u);
       }},
      {"echo in the default number format, int fields truncated toward zero",
       "Beta 2.000\nBetap 1e-7\nLatSize 4.9 4 4 4\nIseed -3\nEquil 2.9\nOverRel -1.5\nMeasSkip -10\nEvol 1234567\n",
       "Beta 2 \nNumber of representations: 1\nBetap 1e-07 \nLatSize 4.9 4 4 4 \nIseed -3 \nEquil 2.9 \nOverRel -1.5 "
       "\nMeasSkip -10 \nEvol 1.23457e+06 \nWill measure: .\n",
       "",
       [](const Params& p) {
         EXPECT_EQ(p.Betap, 1e-7);
         // The echo keeps 4.9 because it prints the number as read; the cut to 4 happens only when
         // it is stored in the int field.
         EXPECT_EQ(p.LatSize[0], 4);
         EXPECT_EQ(p.Iseed, -3);
         EXPECT_EQ(p.Equil, 2);
         // Rounding down would give -2 here, so this value tells truncation from floor.
         EXPECT_EQ(p.OverRel, -1);
         // A negative skip is stored as given, without an error or a change of sign.
         EXPECT_EQ(p.MeasSkip, -10);
         EXPECT_EQ(p.Evol, 1234567) << "the value is exact; only the echo is rounded";
       }},
      {"the ends of the int range are accepted",
       kBase + "Iseed 2147483647\nEvol -2147483648\nEquil 2147483647.9\n",
       kBaseEcho + "Iseed 2.14748e+09 \nEvol -2.14748e+09 \nEquil 2.14748e+09 \nWill measure: .\n", "",
       [](const Params& p) {
         EXPECT_EQ(p.Iseed, INT_MAX);
         EXPECT_EQ(p.Evol, INT_MIN);
         // 2147483647.9 is greater than INT_MAX as a double but truncates to it, so a range check
         // that rejected everything above INT_MAX would fail this case.
         EXPECT_EQ(p.Equil, INT_MAX);
       }},
      {"leading blanks and tabs separate like blanks; a last line without newline is read",
       kBase + "   Equil\t4\nEvol 7", kBaseEcho + "Equil 4 \nEvol 7 \nWill measure: .\n", "",
       [](const Params& p) {
         EXPECT_EQ(p.Equil, 4);
         // The text ends right after the 7, so a loop that handled only lines closed by a newline
         // would leave Evol at 0.
         EXPECT_EQ(p.Evol, 7);
       }},
  };
  return cases;
}

TEST(Params, ReaderTable) {
  // One directory and one path serve the whole table; each case writes its own text there before
  // reading.
  const std::string dir = gstest::ScratchDir("unit-params-table");
  const std::string file = dir + "/parameters.in";
  for (const Case& c : Cases()) {
    // Adds the case's name to any failure below, including those raised inside its check function.
    SCOPED_TRACE(c.name);
    gstest::WriteFile(file, c.text);
    // Declared outside the block so that the texts outlive the capture object.
    std::string out, err;
    {
      unit::Capture capture;
      const Params p(file.c_str());
      // Both texts are taken before the check runs, so nothing the check prints can enter the
      // comparison.
      out = capture.Out();
      err = capture.Err();
      c.check(p);
    }
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
  }
}

TEST(Params, DecReinitHalvesTheExtentsAndSetsEightRepresentations) {
  const std::string dir = gstest::ScratchDir("unit-params-decreinit");
  const std::string file = dir + "/parameters.in";
  // The optional settings differ from their defaults, so a field that DecReinit reset would show
  // up below. The last extent differs from the others to show that each direction is halved by
  // itself.
  gstest::WriteFile(file, "Beta 2.3 0.1\nBetap 2.2\nLatSize 8 8 8 16\nIseed 5\nPlaq\nWloop 3\nDemonEn 4\n"
                          "Decimation 1 0.3\nEvol 9\n");
  unit::Capture capture;
  const Params run(file.c_str());
  // DecReinit changes the object it is called on, so it works on a copy and the original remains
  // as the reference.
  Params blocked = run;
  blocked.DecReinit();
  const int want[4] = {4, 4, 4, 8};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(blocked.LatSize[i], want[i]);
  // The file's Beta line has two values and blocked.Beta keeps them, so after DecReinit NRep is no
  // longer the length of Beta. Code that loops up to NRep must not use that index on Beta.
  EXPECT_EQ(blocked.NRep, 8);
  // Everything else is the run's, and the run's own copy is untouched.
  EXPECT_EQ(blocked.Beta, run.Beta);
  EXPECT_EQ(blocked.Betap, run.Betap);
  EXPECT_EQ(blocked.Iseed, run.Iseed);
  EXPECT_EQ(blocked.ObsMap, run.ObsMap);
  EXPECT_EQ(blocked.WloopMax, run.WloopMax);
  EXPECT_EQ(blocked.DecType, run.DecType);
  EXPECT_EQ(blocked.DecWeight, run.DecWeight);
  EXPECT_EQ(blocked.DemonSweeps, run.DemonSweeps);
  EXPECT_EQ(blocked.Evol, run.Evol);
  // Still the count from the Beta line; it would be 8 if the copy shared its state with the
  // original.
  EXPECT_EQ(run.NRep, 2);
  EXPECT_EQ(run.LatSize[3], 16);

  // Integer division: odd extents round down, 1 becomes 0.
  Params odd = run;
  // Extents before and after: 5/2 = 2, 6/2 = 3, 1/2 = 0 and 3/2 = 1.
  const int in[4] = {5, 6, 1, 3}, out[4] = {2, 3, 0, 1};
  // The extents are set directly in the object, so this part tests the halving alone, without the
  // reader.
  for (int i = 0; i < 4; ++i) odd.LatSize[i] = in[i];
  odd.DecReinit();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(odd.LatSize[i], out[i]);
}

}  // namespace
