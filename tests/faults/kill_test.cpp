// Runs killed with SIGKILL, which no handler sees: whatever moment the kill
// hits, every result line written before it is complete, and the last
// checkpoint is a consistent pair of configuration and state from which the
// chain continues.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "faults.h"
#include "run.h"

namespace {

using faults::kPrograms;
using faults::Program;

std::string Named(const ::testing::TestParamInfo<Program>& info) { return info.param.name; }

gstest::RunResult KillAfter(const Program& program, const std::string& dir, int milliseconds) {
  const int pid = gstest::Spawn(program.path, dir);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  kill(pid, SIGKILL);
  return gstest::Finish(pid, dir);
}

class Killed : public ::testing::TestWithParam<Program> {};

// Every observable at every sweep; killed at random moments (a fixed seed
// of moments: the timing itself varies from run to run). The files are
// written in a fixed order each step, so their line counts may differ by
// one at most, the earlier file ahead.
TEST_P(Killed, EveryResultLineBeforeAKillIsComplete) {
  const std::string ref = gstest::ScratchDir(std::string("fault-kill-ref-") + GetParam().name);
  gstest::WriteFile(ref + "/parameters.in", faults::EverythingParameters(1));
  ASSERT_EQ(gstest::Run(GetParam().path, ref).status, 0);
  const auto numbers = faults::NumbersPerLine(ref);
  ASSERT_EQ(numbers.size(), 8u) << "every result file but the two unused ones has a line";

  std::mt19937 moments(20240611);
  std::uniform_int_distribution<int> ms(20, 600);
  for (int kill = 0; kill < 6; ++kill) {
    const int after = ms(moments);
    SCOPED_TRACE("killed after " + std::to_string(after) + " ms");
    const std::string dir = gstest::ScratchDir(std::string("fault-kill-") + GetParam().name);
    gstest::WriteFile(dir + "/parameters.in", faults::EverythingParameters(1000000));
    ASSERT_EQ(KillAfter(GetParam(), dir, after).status, 128 + SIGKILL);
    long previous = -1;
    for (const std::string& f : faults::kResultFiles) {
      const std::string text = gstest::ReadFile(dir + "/" + f);
      if (numbers.count(f) == 0) {
        EXPECT_EQ(text, "") << f;
        continue;
      }
      std::string why;
      const long lines = faults::CompleteLines(text, numbers.at(f), false, why);
      ASSERT_GE(lines, 0) << f << ": " << why;
      if (previous >= 0) {
        EXPECT_LE(lines, previous) << f;
        EXPECT_GE(lines, previous - 1) << f;
      }
      previous = lines;
    }
  }
}

long NextSweep(const std::string& state) {
  std::istringstream in(state);
  std::string word;
  while (in >> word)
    if (word == "sweep") {
      long n = -1;
      in >> n;
      return n;
    }
  return -1;
}

// A checkpoint at every sweep on a lattice whose configuration takes a
// noticeable time to write (10^4 sites, 3.3 MB of text), so most kills hit
// a checkpoint being written. After each kill, "last.d" and "last.state"
// must be a pair a continuation accepts (completing a checkpoint cut
// between its two renames from "last.d.tmp"), and after that continuation
// Plaq.d holds exactly the sweeps before the checkpoint. The next round
// continues the same chain.
TEST_P(Killed, CheckpointKilledAtAnyMomentLeavesAConsistentPair) {
  const std::string dir = gstest::ScratchDir(std::string("fault-killckpt-") + GetParam().name);
  const std::string base = "Beta 2.3\nBetap 2.3\nLatSize 10 10 10 10\nIseed 9\nPlaq\nCheckpoint 1\n";
  std::mt19937 moments(777);
  std::uniform_int_distribution<int> ms(30, 450);
  int verified = 0, completed = 0;
  for (int round = 0; round < 12; ++round) {
    const bool resume = gstest::FileExists(dir + "/last.state");
    gstest::WriteFile(dir + "/parameters.in",
                      base + (resume ? "Start 2\nContinue 1\n" : "Start 1\n") + "Evol 1000000\n");
    const int after = ms(moments);
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(after) + " ms");
    ASSERT_EQ(KillAfter(GetParam(), dir, after).status, 128 + SIGKILL);
    if (!gstest::FileExists(dir + "/last.state")) continue;  // killed before the first checkpoint

    const long next = NextSweep(gstest::ReadFile(dir + "/last.state"));
    ASSERT_GE(next, 1);
    // A continuation that makes no further sweep: it reads the checkpoint,
    // cuts the result files back to it and writes the checkpoint again.
    gstest::WriteFile(dir + "/parameters.in", base + "Start 2\nContinue 1\nEvol " + std::to_string(next) + "\n");
    const gstest::RunResult check = gstest::Run(GetParam().path, dir);
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    ++verified;
    if (check.out.find("Completed the interrupted checkpoint") != std::string::npos) ++completed;
    std::string why;
    EXPECT_EQ(faults::CompleteLines(gstest::ReadFile(dir + "/Plaq.d"), 1, false, why), next) << why;
  }
  EXPECT_GE(verified, 6) << "too few kills after a checkpoint existed";
  RecordProperty("verified", verified);
  RecordProperty("completed_from_tmp", completed);
  std::cout << "kills verified: " << verified << ", completed from last.d.tmp: " << completed << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Programs, Killed, ::testing::ValuesIn(kPrograms), Named);

}  // namespace
