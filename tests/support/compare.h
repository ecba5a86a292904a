// Bit-exact comparison for the tests that pin every bit of a computation:
// doubles, sequences of doubles, SU(2) elements (any value type with the
// quaternion components a0 … a3) and arrays of them, lattices' links, and
// texts and files. Equal means the same bytes: -0 differs from +0 and a NaN
// equals only the same NaN. A failure names the first difference (its
// index, link, line or byte) and shows both sides to the last digit.
#ifndef GAUGE_SIM_TEST_COMPARE_H
#define GAUGE_SIM_TEST_COMPARE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "run.h"

namespace gstest {

// A double at full precision, with its bits in hexadecimal notation.
inline std::string Exact(double x) {
  std::ostringstream o;
  o.precision(std::numeric_limits<double>::max_digits10);
  o << x << " (" << std::hexfloat << x << ")";
  return o.str();
}

inline bool BitsEqual(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline ::testing::AssertionResult SameBits(double a, double b) {
  if (BitsEqual(a, b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Exact(a) << " differs from " << Exact(b);
}

inline ::testing::AssertionResult SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << a.size() << " values differ in number from " << b.size();
  for (size_t i = 0; i < a.size(); ++i)
    if (!BitsEqual(a[i], b[i]))
      return ::testing::AssertionFailure() << "value " << i << ": " << Exact(a[i]) << " differs from " << Exact(b[i]);
  return ::testing::AssertionSuccess();
}

template <class Quaternion>
std::string ExactElement(const Quaternion& q) {
  return "(" + Exact(q.a0) + ", " + Exact(q.a1) + ", " + Exact(q.a2) + ", " + Exact(q.a3) + ")";
}

template <class A, class B>
bool ElementBitsEqual(const A& a, const B& b) {
  return BitsEqual(a.a0, b.a0) && BitsEqual(a.a1, b.a1) && BitsEqual(a.a2, b.a2) && BitsEqual(a.a3, b.a3);
}

template <class A, class B>
::testing::AssertionResult SameElement(const A& a, const B& b) {
  if (ElementBitsEqual(a, b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ExactElement(a) << "\ndiffers from " << ExactElement(b);
}

// count elements of two arrays; the first that differs is reported by its
// index, or as link (s, mu) when the arrays hold four links per site.
template <class A, class B>
::testing::AssertionResult SameElements(const A* a, const B* b, size_t count, bool linksOfSites = false) {
  for (size_t i = 0; i < count; ++i)
    if (!ElementBitsEqual(a[i], b[i])) {
      auto failure = ::testing::AssertionFailure();
      if (linksOfSites)
        failure << "link (" << i / 4 << ", " << i % 4 << "): ";
      else
        failure << "element " << i << ": ";
      return failure << ExactElement(a[i]) << "\ndiffers from " << ExactElement(b[i]);
    }
  return ::testing::AssertionSuccess();
}

// The links of two lattices (anything with Volume and Links[site][mu]).
template <class Lattice>
::testing::AssertionResult SameLinks(const Lattice& a, const Lattice& b) {
  if (a.Volume != b.Volume) return ::testing::AssertionFailure() << "volumes " << a.Volume << " and " << b.Volume;
  return SameElements(&a.Links[0][0], &b.Links[0][0], 4 * static_cast<size_t>(a.Volume), true);
}

// Two states of the lagged Fibonacci generator (its table, the arithmetic
// sequence and the lag indices): in the same state, two generators give the
// same draws from here on.
template <class Generator>
::testing::AssertionResult SameState(const Generator& a, const Generator& b) {
  for (size_t i = 0; i < sizeof a.Table / sizeof a.Table[0]; ++i)
    if (!BitsEqual(a.Table[i], b.Table[i]))
      return ::testing::AssertionFailure()
             << "table entry " << i << ": " << Exact(a.Table[i]) << " differs from " << Exact(b.Table[i]);
  if (!BitsEqual(a.Seq, b.Seq) || !BitsEqual(a.SeqStep, b.SeqStep) || !BitsEqual(a.SeqMod, b.SeqMod))
    return ::testing::AssertionFailure() << "sequence " << Exact(a.Seq) << " differs from " << Exact(b.Seq);
  if (a.IndexA != b.IndexA || a.IndexB != b.IndexB)
    return ::testing::AssertionFailure() << "lag indices " << a.IndexA << ", " << a.IndexB << " differ from "
                                         << b.IndexA << ", " << b.IndexB;
  return ::testing::AssertionSuccess();
}

// Two texts, byte for byte; a failure names the first differing line and
// byte and shows that line of each (texts of any length, such as whole
// configurations, stay readable).
inline ::testing::AssertionResult SameText(const std::string& a, const std::string& b) {
  if (a == b) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  size_t lineStart = 0;
  if (at > 0 && a.rfind('\n', at - 1) != std::string::npos) lineStart = a.rfind('\n', at - 1) + 1;
  size_t line = 1;
  for (size_t i = 0; i < lineStart; ++i) line += a[i] == '\n';
  auto excerpt = [&](const std::string& s) {
    const size_t from = std::max(lineStart, at > 40 ? at - 40 : size_t{0});
    const size_t end = std::min(s.find('\n', at), from + 120);
    return "\"" + s.substr(from, end == std::string::npos ? std::string::npos : end - from) + "\"";
  };
  return ::testing::AssertionFailure() << "first difference at byte " << at << " (line " << line << ", column "
                                       << at - lineStart + 1 << ") of " << a.size() << " and " << b.size()
                                       << " bytes:\n  " << excerpt(a) << "\n  " << excerpt(b);
}

// A file against the file that it must equal.
inline ::testing::AssertionResult SameFile(const std::string& path, const std::string& expectedPath) {
  if (!FileExists(path)) return ::testing::AssertionFailure() << path << " does not exist";
  if (!FileExists(expectedPath)) return ::testing::AssertionFailure() << expectedPath << " does not exist";
  ::testing::AssertionResult same = SameText(ReadFile(path), ReadFile(expectedPath));
  if (!same) return ::testing::AssertionFailure() << path << " differs from " << expectedPath << ": " << same.message();
  return same;
}

}  // namespace gstest

#endif
