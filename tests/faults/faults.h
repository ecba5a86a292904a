// Helpers of the fault-injection tests: the result files, the parameter
// text of a run, and the check that a result file holds only complete,
// well-formed lines.
#ifndef GAUGE_SIM_FAULTS_H
#define GAUGE_SIM_FAULTS_H

#include <cmath>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "run.h"

namespace faults {

using gstest::kPrograms;
using gstest::kResultFiles;
using gstest::Program;

// Every observable, blocking with demons, a measurement at every sweep.
inline std::string EverythingParameters(int evol, const std::string& lattice = "4 4 4 4") {
  return "Beta 2.3 0 0\nBetap 2.3\nLatSize " + lattice +
         "\nStart 1\nIseed 5\nEquil 2\nMeasSkip 1\nOverRel 1\nPlaq\nWloop 2\nPloop\nPloopCor\nWloopLarge\n"
         "Decimation 1 0.1\nDemonEn 5\nEvol " +
         std::to_string(evol) + "\n";
}

// The results of an earlier run, which a run that stops before its
// simulation must leave as they are.
inline std::string EarlierResult(const std::string& file) { return "0 0.5 earlier result in " + file + "\n"; }
inline void WriteEarlierResults(const std::string& dir) {
  for (const std::string& f : kResultFiles) gstest::WriteFile(dir + "/" + f, EarlierResult(f));
}
// Names the files that differ from the earlier results; empty if none.
inline std::string ChangedEarlierResults(const std::string& dir, const std::string& except = "") {
  std::string changed;
  for (const std::string& f : kResultFiles)
    if (f != except && gstest::ReadFile(dir + "/" + f) != EarlierResult(f)) changed += f + " ";
  return changed;
}

// A result line: the sweep index as an int, then finite numbers separated
// by blanks. Returns the count of numbers, or -1 for a malformed line.
inline int NumbersOnLine(const std::string& line, long* index = nullptr) {
  std::istringstream words(line);
  std::string w;
  if (!(words >> w)) return -1;
  char* end = nullptr;
  const long i = std::strtol(w.c_str(), &end, 10);
  if (*end != '\0') return -1;
  if (index != nullptr) *index = i;
  int n = 0;
  while (words >> w) {
    const double x = std::strtod(w.c_str(), &end);
    if (*end != '\0' || !std::isfinite(x)) return -1;
    ++n;
  }
  return n;
}

// Checks that text is a sequence of complete result lines, each with
// `numbers` values, with sweep indices 0, 1, 2, ... (a measurement at every
// sweep). A last line without its newline is tolerated only when
// partialLast is set (a write cut short by a full disk) and is not counted.
// Returns the number of complete lines, or -1 with the reason in why.
inline long CompleteLines(const std::string& text, int numbers, bool partialLast, std::string& why) {
  long count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) {
      if (partialLast) return count;
      why = "the last line has no newline: \"" + text.substr(pos) + "\"";
      return -1;
    }
    const std::string line = text.substr(pos, nl - pos);
    long index = -1;
    const int n = NumbersOnLine(line, &index);
    if (n != numbers || index != count) {
      why = "line " + std::to_string(count + 1) + " is not a result line of sweep " + std::to_string(count) + " with " +
            std::to_string(numbers) + " numbers: \"" + line + "\"";
      return -1;
    }
    ++count;
    pos = nl + 1;
  }
  return count;
}

// The count of numbers per line of each result file that a run with these
// parameters writes, from its first line (files it leaves empty are absent).
inline std::map<std::string, int> NumbersPerLine(const std::string& dir) {
  std::map<std::string, int> numbers;
  for (const std::string& f : kResultFiles) {
    const std::vector<std::string> lines = gstest::Lines(gstest::ReadFile(dir + "/" + f));
    if (!lines.empty()) numbers[f] = NumbersOnLine(lines[0]);
  }
  return numbers;
}

}  // namespace faults

#endif
