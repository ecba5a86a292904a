// The gradient (Wilson) flow of a copy of the configuration, and what is
// measured along it: the energy density from the plaquette and from the
// clover, and the clover topological charge.
//
// The flow dV/dt = Z(V)·V with Z_mu(x) = −P(V_mu(x)·S_mu(x)), where S is
// the sum of the six staples of the link (so that Tr V·S is the sum of its
// plaquettes) and P takes the anti-hermitian part (for a quaternion
// q0 + i q·σ: i q·σ). It is integrated with Lüscher's third-order
// Runge–Kutta scheme (JHEP 08 (2010) 071): with Z_i = eps·Z(W_i),
//   W1 = exp(Z0/4)·W0,
//   W2 = exp(8/9·Z1 − 17/36·Z0)·W1,
//   V(t+eps) = exp(3/4·Z2 − 8/9·Z1 + 17/36·Z0)·W2.
//
// In lattice units, per site (averaged over the lattice):
//   E_plaq   = 2 Σ_{mu<nu} Re Tr(1 − U_munu)
//   E_clover = −Σ_{mu<nu} Tr(G_munu²), G_munu the anti-hermitian part of
//              the four clover leaves at x divided by 4 (for SU(2): with
//              q_munu the vector part of the leaves' sum, E = Σ |q_munu|²/8)
//   Q        = Σ_x (1/32π²) ε_munurhosigma Tr(F_munu F_rhosigma)
//            = Σ_x (1/32π²)(q01·q23 − q02·q13 + q03·q12)
#ifndef GAUGE_SIM_GRADIENTFLOW_H
#define GAUGE_SIM_GRADIENTFLOW_H

#include <string>
#include <vector>

#include "linkbox.h"

namespace gradientflow {

struct Point {
  double t = 0.0;
  double Eplaq = 0.0;    // per site
  double Eclover = 0.0;  // per site
  double Q = 0.0;        // the total charge
};

// The number of steps of size eps that reach tmax: flow times n·eps for
// n = 0 … Steps(eps, tmax).
int Steps(double eps, double tmax);

// What is measured on the box as it is (its halo filled), at flow time t.
Point Measure(const LinkBox& box, double t);

// One Runge–Kutta step of size eps of every owned link; the halo is
// refreshed after each stage.
void Step(LinkBox& box, double eps);

// Flows the box (its halo filled) in `steps` steps of size eps and measures
// at t = 0 and after every step.
std::vector<Point> Flow(LinkBox& box, double eps, int steps);

// The lines of one measurement in the flow result file, one per flow time:
// t, E_plaq, E_clover, t²E_plaq, t²E_clover, t·d/dt(t²E) for the plaquette
// and the clover (central differences in t, one-sided at the ends), Q.
std::vector<std::vector<double>> Lines(const std::vector<Point>& points);
// The file's header line (without the newline): names of the columns.
std::string Header();

}  // namespace gradientflow

#endif
