#include "gamma.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>

namespace analysis {

namespace {

// In-place iterative radix-2 FFT; a.size() must be a power of two.
// sign = -1 forward, +1 inverse (unscaled).
void fft(std::vector<std::complex<double>>& a, int sign) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  const double pi = std::acos(-1.0);
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double ang = sign * 2 * pi / static_cast<double>(len);
    const std::size_t half = len / 2;
    // Twiddle factors from cos/sin directly (not by repeated multiplication)
    // so that the rounding error does not grow with the length.
    std::vector<std::complex<double>> w(half);
    for (std::size_t k = 0; k < half; ++k) w[k] = std::polar(1.0, ang * static_cast<double>(k));
    for (std::size_t i = 0; i < n; i += len) {
      for (std::size_t k = 0; k < half; ++k) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + half] * w[k];
        a[i + k] = u + v;
        a[i + k + half] = u - v;
      }
    }
  }
}

double mean(const std::vector<double>& x) {
  double s = 0;
  for (double v : x) s += v;
  return s / static_cast<double>(x.size());
}

// The windowing and error formulas, given the autocovariance of the
// (projected) fluctuations.
GammaResult windowed(std::vector<double> gamma, std::size_t n, double stau, std::size_t acfLags) {
  GammaResult r;
  r.n = n;
  const std::size_t wmax = n / 2;
  if (!(gamma[0] > 0)) {
    // No fluctuations at all (e.g. a constant column): the mean is exact.
    r.error = 0;
    r.errorOfError = 0;
    r.tauInt = 0.5;
    r.tauIntError = 0;
    r.window = 0;
    if (acfLags > 0) {
      r.rho.assign(1, 1.0);
      r.rhoError.assign(1, 0.0);
    }
    return r;
  }
  const double dn = static_cast<double>(n);
  std::size_t w = 0;
  double tint = 0.5;
  bool found = false;
  for (std::size_t t = 1; t <= wmax; ++t) {
    tint += gamma[t] / gamma[0];
    // tau_int <= 1/2 means no positive autocorrelation left: stop at once.
    double tau = std::numeric_limits<double>::min();
    if (tint > 0.5) tau = stau / std::log((2 * tint + 1) / (2 * tint - 1));
    const double g = std::exp(-static_cast<double>(t) / tau) - tau / std::sqrt(static_cast<double>(t) * dn);
    if (g < 0) {
      w = t;
      found = true;
      break;
    }
  }
  if (!found) w = wmax;
  r.window = w;
  r.windowFound = found;

  auto integrated = [&] {
    double c = gamma[0];
    for (std::size_t t = 1; t <= w; ++t) c += 2 * gamma[t];
    return c;
  };
  // Bias correction of the autocovariance for the subtracted mean (Wolff eq. 49).
  double cf = integrated();
  for (double& g : gamma) g += cf / dn;
  cf = integrated();
  if (!(cf > 0)) cf = gamma[0];  // anticorrelated beyond reason: fall back to the naive variance
  r.error = std::sqrt(cf / dn);
  r.errorOfError = r.error * std::sqrt((static_cast<double>(w) + 0.5) / dn);
  r.tauInt = cf / (2 * gamma[0]);
  r.tauIntError = 2 * r.tauInt * std::sqrt(std::max(0.0, static_cast<double>(w) + 0.5 - r.tauInt) / dn);

  if (acfLags > 0) {
    const std::size_t avail = gamma.size();
    auto rho = [&](std::size_t t) { return t < avail ? gamma[t] / gamma[0] : 0.0; };
    const std::size_t lags = std::min(acfLags, avail);
    r.rho.resize(lags);
    r.rhoError.resize(lags);
    for (std::size_t t = 0; t < lags; ++t) {
      r.rho[t] = rho(t);
      // Error of rho(t), Wolff eq. (E.11), summed over k up to t + W.
      double s = 0;
      for (std::size_t k = std::max<std::size_t>(1, t > w ? t - w : 1); k <= t + w; ++k) {
        const std::size_t d = k > t ? k - t : t - k;
        const double term = rho(k + t) + rho(d) - 2 * rho(k) * rho(t);
        s += term * term;
      }
      r.rhoError[t] = std::sqrt(s / dn);
    }
  }
  return r;
}

}  // namespace

std::vector<double> autocovariance(const std::vector<double>& series, std::size_t maxLag) {
  const std::size_t n = series.size();
  if (n == 0) return {};
  maxLag = std::min(maxLag, n - 1);
  const double m = mean(series);
  std::size_t size = 1;
  while (size < 2 * n) size <<= 1;  // zero padding: no wrap-around of the lags
  std::vector<std::complex<double>> a(size);
  for (std::size_t i = 0; i < n; ++i) a[i] = series[i] - m;
  fft(a, -1);
  for (auto& z : a) z = std::norm(z);
  fft(a, +1);
  std::vector<double> g(maxLag + 1);
  for (std::size_t t = 0; t <= maxLag; ++t) g[t] = a[t].real() / static_cast<double>(size) / static_cast<double>(n - t);
  return g;
}

GammaResult gammaAnalyze(const std::vector<double>& series, double stau, std::size_t acfLags) {
  if (series.size() < kMinMeasurements) throw std::invalid_argument("too few measurements for an error estimate");
  const std::size_t n = series.size();
  const double m = mean(series);
  std::vector<double> gamma = autocovariance(series, n / 2);
  GammaResult r = windowed(std::move(gamma), n, stau, acfLags);
  r.value = m;
  return r;
}

GammaResult gammaAnalyzeDerived(const std::vector<std::vector<double>>& columns, const MeansFunction& f, double stau,
                                std::size_t acfLags) {
  if (columns.empty()) throw std::invalid_argument("no observables");
  const std::size_t n = columns[0].size();
  for (const auto& c : columns)
    if (c.size() != n) throw std::invalid_argument("observables of different lengths");
  if (n < kMinMeasurements) throw std::invalid_argument("too few measurements for an error estimate");
  const std::size_t k = columns.size();
  const double dn = static_cast<double>(n);

  std::vector<double> means(k);
  for (std::size_t a = 0; a < k; ++a) means[a] = mean(columns[a]);
  GammaResult invalid;
  invalid.n = n;
  invalid.valid = false;
  invalid.value = std::numeric_limits<double>::quiet_NaN();
  invalid.error = invalid.errorOfError = invalid.tauInt = invalid.tauIntError = invalid.value;
  const double value = f(means);
  if (!std::isfinite(value)) return invalid;

  std::vector<double> grad(k, 0.0);
  for (std::size_t a = 0; a < k; ++a) {
    double var = 0;
    for (double v : columns[a]) var += (v - means[a]) * (v - means[a]);
    const double h = std::sqrt(var / dn / dn) / 2;
    if (!(h > 0)) continue;  // a constant observable does not fluctuate
    std::vector<double> p = means, q = means;
    p[a] += h;
    q[a] -= h;
    const double fp = f(p), fq = f(q);
    if (!std::isfinite(fp) || !std::isfinite(fq)) return invalid;
    grad[a] = (fp - fq) / (2 * h);
  }
  // Linearised fluctuations of f around the means.
  std::vector<double> proj(n, 0.0);
  for (std::size_t a = 0; a < k; ++a) {
    if (grad[a] == 0) continue;
    for (std::size_t i = 0; i < n; ++i) proj[i] += grad[a] * (columns[a][i] - means[a]);
  }
  std::vector<double> gamma = autocovariance(proj, n / 2);
  GammaResult r = windowed(std::move(gamma), n, stau, acfLags);
  r.value = value;
  return r;
}

std::size_t autoDiscard(const std::vector<std::vector<double>>& columns, double stau, bool* detected) {
  const std::size_t n = columns.empty() ? 0 : columns[0].size();
  const std::size_t candidates[] = {0, n / 32, n / 16, n / 8, n / 4, n / 2};
  for (std::size_t d : candidates) {
    const std::size_t rest = n - d;
    const std::size_t half = rest / 2;
    if (half < kMinMeasurements) break;
    bool agree = true;
    for (const auto& c : columns) {
      const std::vector<double> first(c.begin() + static_cast<std::ptrdiff_t>(d),
                                      c.begin() + static_cast<std::ptrdiff_t>(d + half));
      const std::vector<double> second(c.begin() + static_cast<std::ptrdiff_t>(d + half), c.end());
      const GammaResult a = gammaAnalyze(first, stau), b = gammaAnalyze(second, stau);
      // The combined error is taken as sqrt(2) times that of the second half:
      // a drift still present in the first half inflates its own error (it
      // looks like a slow mode) and would hide itself.
      if (std::fabs(a.value - b.value) > 2 * std::sqrt(2.0) * b.error) {
        agree = false;
        break;
      }
    }
    if (agree) {
      if (detected) *detected = true;
      return d;
    }
  }
  if (detected) *detected = false;
  return n / 2;
}

}  // namespace analysis
