// Output of the analysis: an aligned table for reading, or whitespace-
// separated columns under a single '#' header for scripts (--plain).
#pragma once

#include <ostream>
#include <string>

#include "gamma.h"

namespace analysis {

struct Row {
  std::string file;      // the file as named on the command line
  std::string quantity;  // col, plaquette, creutz, potential, beta
  int index;             // column number (from 1), or L, or r
  std::string label;     // what the entry is, for people: "j=1", "L=3", "r=2"
  GammaResult result;    // result.valid == false: not available
};

class Report {
 public:
  Report(std::ostream& out, bool plain) : out_(out), plain_(plain) {}
  // A new block (human form only): a heading line.
  void heading(const std::string& text);
  // Column titles of the table (human form), or the '#' header line once (plain).
  void tableHeader(bool derived = false);
  void row(const Row& r);
  // A free-text line under a block (human form only).
  void note(const std::string& text);
  bool plain() const { return plain_; }

 private:
  std::ostream& out_;
  bool plain_;
  bool plainHeaderDone_ = false;
};

// value with its digits cut where the error's second significant digit is.
std::string formatValue(double value, double error);
// error with two significant digits.
std::string formatError(double error);

}  // namespace analysis
