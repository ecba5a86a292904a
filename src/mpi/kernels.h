// Elementary functions of our own for the heat bath, built from additions,
// multiplications, divisions and square roots alone (each correctly rounded
// by IEEE 754), evaluated in the same order in every lane: so the scalar,
// SSE2 and AVX versions give the same bits for every argument, on every
// machine, which no library promises. Accurate to about one unit in the
// last place (the tests measure it against the library functions).
#ifndef GAUGE_SIM_MPI_KERNELS_H
#define GAUGE_SIM_MPI_KERNELS_H

namespace kernels {

// Natural logarithm for finite x > 0.
double Log(double x);
// exp(x) for finite x (underflows to 0 below about −745).
double Exp(double x);
// cos(2πu) and sin(2πu) for u in [0, 1].
void CosSinTwoPi(double u, double* c, double* s);

}  // namespace kernels

#endif
