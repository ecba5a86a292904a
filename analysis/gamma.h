// Error analysis of Monte Carlo time series by the Gamma method of U. Wolff,
// "Monte Carlo errors with less errors", Comput. Phys. Commun. 156 (2004) 143.
//
// The autocorrelation function of the series (or, for a function of several
// means, of its linearised projection) is summed up to a window W chosen
// automatically: W is the first lag at which the estimated systematic error of
// the truncated sum, ~exp(-W/tau), falls below the statistical one,
// ~sqrt(W/N); tau is the decay time estimated from tau_int itself and scaled
// by the factor S (1.5 by default; larger S means a larger window).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace analysis {

struct GammaResult {
  std::size_t n = 0;          // measurements used
  double value = 0;           // mean, or the function at the means
  double error = 0;           // statistical error including autocorrelations
  double errorOfError = 0;    // error of `error` (Wolff eq. 42)
  double tauInt = 0.5;        // integrated autocorrelation time
  double tauIntError = 0;     // its error (Madras-Sokal approximation)
  std::size_t window = 0;     // summation window W
  bool windowFound = true;    // false: no W < N/2 met the criterion; W = N/2
  bool valid = true;          // false: the function is not defined at the means
  // Normalised autocorrelation function rho(t), t = 0..(size-1), after the
  // bias correction of Gamma, and its statistical error; kept for plotting.
  std::vector<double> rho;
  std::vector<double> rhoError;
};

// Default S_tau of the automatic windowing.
constexpr double kDefaultStau = 1.5;

// Fewer measurements than this cannot give a variance.
constexpr std::size_t kMinMeasurements = 2;

// Gamma method on one series. `acfLags` > 0 keeps rho(t) for t < acfLags.
GammaResult gammaAnalyze(const std::vector<double>& series, double stau = kDefaultStau,
                         std::size_t acfLags = 0);

// Gamma method on f(<a_1>, ..., <a_k>); columns[alpha] is the series of a_alpha
// (all of the same length). The gradient of f is taken by central differences
// with steps of half the naive error of each mean, as in Wolff's UWerr.
// If f is not finite at the means (or at the difference points) the result is
// marked invalid.
using MeansFunction = std::function<double(const std::vector<double>&)>;
GammaResult gammaAnalyzeDerived(const std::vector<std::vector<double>>& columns, const MeansFunction& f,
                                double stau = kDefaultStau, std::size_t acfLags = 0);

// Unnormalised autocorrelation function Gamma(t) = 1/(N-t) sum_i d_i d_{i+t},
// d = series - mean, for t = 0..maxLag (maxLag < N), computed by FFT.
std::vector<double> autocovariance(const std::vector<double>& series, std::size_t maxLag);

// Thermalisation detection. Candidates d = 0, N/32, N/16, N/8, N/4, N/2 are
// tried in this order; the first for which, in every column, the means of the
// two halves of the remaining measurements agree within twice their combined
// error is returned. The combined error is sqrt(2) times the Gamma-method
// error of the second half: the first half's own error would be inflated by
// the very drift being looked for. If none qualifies, N/2 is returned and
// *detected (if given) is set to false.
std::size_t autoDiscard(const std::vector<std::vector<double>>& columns, double stau = kDefaultStau,
                        bool* detected = nullptr);

}  // namespace analysis
