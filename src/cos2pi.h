// The cosine used by the Kennedy–Pendleton heat bath, fast and exact.
#ifndef GAUGE_SIM_COS2PI_H
#define GAUGE_SIM_COS2PI_H

#include <cmath>

namespace su2fast {

// The cosine of 2π·r, for a draw r of the generator, as the Kennedy–Pendleton
// heat bath defines it: the product 6.283185307179586·r and its cosine in
// long double precision, rounded to double,
//
//     (double) cosl((long double) 6.283185307179586 · (long double) r).
//
// The library cosl costs about 200 ns. The draws are the 2^24 multiples of
// 2^-24 in [0, 1), so the faster evaluation below is checked against that
// definition for every one of them. It reduces the same long double argument
// x by the nearest multiple jπ/128 (π/128 split in two parts, the first
// with 48 bits, so that x − j·P1 is exact), takes cos and sin of jπ/128 from
// a table and those of the remainder d (|d| ≤ π/256) from their Taylor
// series, and combines them, all in long double: relative error below 2^-60.
// When the result lies so close to the midpoint of two doubles that an error
// of 2^-59 could change its rounding, the library cosine decides (about 2.5%
// of the draws).
struct CosTwoPiTable {
  long double C[257], S[257];  // cos and sin of jπ/128
  long double P1, P2;          // π/128 = P1 + P2, P1 with 48 significant bits
  CosTwoPiTable() {
    const long double pi = 3.14159265358979323846264338327950288L;  // rounded to long double
    const long double piError = -5.01655761266833202345e-20L;        // π − pi
    const long double step = pi / 128;                               // exact
    int e;
    const long double m = std::frexp(step, &e);
    P1 = std::ldexp(std::nearbyint(std::ldexp(m, 48)), e - 48);
    P2 = (step - P1) + piError / 128;
    for (int j = 0; j <= 256; ++j) {
      const long double a = j * P1;  // exact: 56 bits at most
      const long double rest = j * P2;
      C[j] = std::cos(a) - rest * std::sin(a);
      S[j] = std::sin(a) + rest * std::cos(a);
    }
    for (int q = 0; q <= 4; ++q) {  // the quarter turns exactly
      C[64 * q] = q == 0 || q == 4 ? 1.0L : q == 2 ? -1.0L : 0.0L;
      S[64 * q] = q == 1 ? 1.0L : q == 3 ? -1.0L : 0.0L;
    }
  }
};

inline double CosTwoPiReference(double r) {
  return static_cast<double>(std::cos(static_cast<long double>(6.283185307179586) * static_cast<long double>(r)));
}

inline double CosTwoPi(double r) {
  static const CosTwoPiTable T;
  const long double x = static_cast<long double>(6.283185307179586) * static_cast<long double>(r);
  const int j = static_cast<int>(r * 256.0 + 0.5);
  const long double d = (x - j * T.P1) - j * T.P2;
  const long double d2 = d * d;
  const long double cosm1 = d2 * (-0.5L + d2 * (1.0L / 24 + d2 * (-1.0L / 720 + d2 * (1.0L / 40320))));
  const long double sind = d + d * d2 * (-1.0L / 6 + d2 * (1.0L / 120 + d2 * (-1.0L / 5040)));
  const long double y = T.C[j] + (T.C[j] * cosm1 - T.S[j] * sind);
  const long double tol = (y < 0 ? -y : y) * 0x1p-59L;
  if (static_cast<double>(y - tol) != static_cast<double>(y + tol)) return CosTwoPiReference(r);
  return static_cast<double>(y);
}

}  // namespace su2fast

#endif
