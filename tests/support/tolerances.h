// The tolerances of the tests that compare floating-point results which may
// round differently (two formulations of the same quantity, an identity
// evaluated in finite precision). Exact reproductions are compared bit for
// bit instead (compare.h). Each bound is chosen once here, with its reason;
// all are far below any fault the tests look for.
#ifndef GAUGE_SIM_TEST_TOLERANCES_H
#define GAUGE_SIM_TEST_TOLERANCES_H

namespace gstest {

// One product or adjoint of unit-size quaternions, or one mean of
// unit-size numbers: a few roundings, a few ulps (1 ulp of 1 is 2.2e-16).
constexpr double kOneProduct = 1e-15;

// A few products in a row, a low character through sines, a special
// function of the standard library: tens of ulps.
constexpr double kFewProducts = 1e-14;

// A chain of a dozen products and a division of unit-size numbers (a
// heat-bath candidate, a reflection, a 2x2 complex view): about 500 ulps.
constexpr double kProductChain = 1e-13;

// Sums over a lattice of products of unit quaternions (staples, loops,
// characters of higher order, actions), or the statistics of a series
// (means, errors, their ratios): errors of a few ulps per term.
constexpr double kRoundoff = 1e-12;

}  // namespace gstest

#endif
