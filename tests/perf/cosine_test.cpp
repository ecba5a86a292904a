// The fast cosine of the Kennedy–Pendleton heat bath against its definition,
// (double) cosl((long double) 6.283185307179586 · (long double) r), for
// every value a draw r of the generator can take: the 2^24 multiples of
// 2^-24 in [0, 1). Equality is bitwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "random.h"

namespace {

uint64_t Bits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

TEST(CosTwoPi, EqualsTheLongDoubleDefinitionForEveryDraw) {
  long mismatches = 0;
  int first = -1;
  for (int k = 0; k < (1 << 24); ++k) {
    const double r = k * (1.0 / 16777216.0);
    if (Bits(CosTwoPi(r)) != Bits(CosTwoPiReference(r))) {
      if (first < 0) first = k;
      ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0) << "first mismatch at r = " << first << "/2^24";
}

TEST(CosTwoPi, DrawsTheGeneratorCanReturn) {
  // The quarter turns, where the cosine is ±1 or a tiny rounding residue.
  for (int k : {0, 1 << 22, 1 << 23, 3 << 22, (1 << 24) - 1})
    EXPECT_EQ(Bits(CosTwoPi(k / 16777216.0)), Bits(CosTwoPiReference(k / 16777216.0))) << k;
  EXPECT_EQ(CosTwoPi(0.0), 1.0);
  EXPECT_EQ(CosTwoPi(0.5), -1.0);
}

}  // namespace
