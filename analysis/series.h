// Reading the plain-text result files of a run: every line holds the sweep
// index and then the measured numbers of that sweep.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace analysis {

// Problems with the input (missing file, malformed line, too few data); the
// command reports the message and exits with status 2.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ResultSeries {
  std::string path;
  std::vector<long long> sweeps;              // sweep index of every measurement
  std::vector<std::vector<double>> columns;   // columns[c][i]: entry c of measurement i
  std::size_t size() const { return sweeps.size(); }
  std::size_t columnCount() const { return columns.size(); }
};

// Reads a result file. Lines: an integer sweep index followed by one or more
// finite numbers, separated by blanks or tabs; trailing blanks are allowed.
// Every line must have as many numbers as the first. Lines starting with '#'
// are skipped. An empty file gives a series with no columns.
// Throws InputError naming the file (and the line) on any problem.
ResultSeries readResultFile(const std::string& path);

// Parses one number, the whole token, in the "C" format the program writes.
std::optional<double> parseNumber(const std::string& token);

// The measurements of both series taken at the same sweeps, in order. If both
// have the same sweep sequence this is the identity; otherwise the sweep
// indices must increase strictly in each file (else InputError).
// Returns {a', b'} with equal sweeps.
std::pair<ResultSeries, ResultSeries> alignBySweep(const ResultSeries& a, const ResultSeries& b);

// Drops the first `n` measurements.
ResultSeries dropFirst(const ResultSeries& s, std::size_t n);

// The extents N0 N1 N2 N3 from the "LatSize" line of a parameters file
// (N3 is the time direction). As in the program, a later line overrides an
// earlier one. Returns nothing if the file does not exist; throws InputError
// if it exists but the LatSize line is missing or malformed.
std::optional<std::array<int, 4>> readLatticeExtents(const std::string& parametersPath);

// The time extent N_t = N3 of readLatticeExtents.
std::optional<int> readTimeExtent(const std::string& parametersPath);

// The values after `keyword` on the last line of a parameters file that
// starts with it (e.g. {"2.2"} for "Beta 2.2"); empty if there is no such
// line, or the line has no values. Throws InputError if the file cannot be
// read.
std::vector<std::string> readParameter(const std::string& parametersPath, const std::string& keyword);

// Directory part of a path ("" for a bare name, else ending in '/').
std::string directoryOf(const std::string& path);
// Last component of a path.
std::string baseName(const std::string& path);

}  // namespace analysis
