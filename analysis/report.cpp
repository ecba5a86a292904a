#include "report.h"

#include <cmath>
#include <cstdio>

namespace analysis {

namespace {

std::string printf1(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

std::string plainNumber(double v) { return std::isfinite(v) ? printf1("%.10g", v) : "nan"; }

}  // namespace

std::string formatError(double error) {
  if (!std::isfinite(error)) return "n/a";
  if (error == 0) return "0";
  const int lastDigit = static_cast<int>(std::floor(std::log10(error))) - 1;
  if (error >= 1e-4 && error < 1e6) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", lastDigit < 0 ? -lastDigit : 0, error);
    return buf;
  }
  return printf1("%.1e", error);
}

std::string formatValue(double value, double error) {
  if (!std::isfinite(value)) return "n/a";
  if (!(error > 0) || !std::isfinite(error)) return printf1("%.10g", value);
  // Position of the error's second significant digit.
  const int lastDigit = static_cast<int>(std::floor(std::log10(error))) - 1;
  const double mag = std::fabs(value);
  if (mag < 1e6 && (mag >= 1e-4 || mag == 0 || mag < error) && lastDigit >= -15) {
    const int decimals = lastDigit < 0 ? -lastDigit : 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
  }
  const int lead = mag > 0 ? static_cast<int>(std::floor(std::log10(mag))) : 0;
  const int digits = lead - lastDigit;  // digits after the leading one
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", digits < 1 ? 1 : digits, value);
  return buf;
}

void Report::heading(const std::string& text) {
  if (plain_) return;
  out_ << "\n" << text << "\n";
}

void Report::note(const std::string& text) {
  if (plain_) return;
  out_ << "  " << text << "\n";
}

void Report::tableHeader(bool derived) {
  if (plain_) {
    if (!plainHeaderDone_)
      out_ << "# file quantity index n mean error tau_int d_tau_int window\n";
    plainHeaderDone_ = true;
    return;
  }
  char buf[200];
  std::snprintf(buf, sizeof buf, "  %-8s %9s %22s %10s %9s %10s %6s\n", "entry", "n", derived ? "value" : "mean", "error", "tau_int",
                "d(tau_int)", "W");
  out_ << buf;
}

void Report::row(const Row& r) {
  const GammaResult& g = r.result;
  if (plain_) {
    out_ << r.file << ' ' << r.quantity << ' ' << r.index << ' ' << g.n << ' ';
    if (g.valid)
      out_ << plainNumber(g.value) << ' ' << plainNumber(g.error) << ' ' << plainNumber(g.tauInt) << ' '
           << plainNumber(g.tauIntError) << ' ' << g.window << '\n';
    else
      out_ << "nan nan nan nan 0\n";
    return;
  }
  char buf[256];
  if (!g.valid) {
    std::snprintf(buf, sizeof buf, "  %-8s %9zu %22s %10s %9s %10s %6s\n", r.label.c_str(), g.n, "n/a", "", "", "",
                  "");
  } else {
    const std::string w = std::to_string(g.window) + (g.windowFound ? "" : "!");
    std::snprintf(buf, sizeof buf, "  %-8s %9zu %22s %10s %9.3f %10.3f %6s\n", r.label.c_str(), g.n,
                  formatValue(g.value, g.error).c_str(), formatError(g.error).c_str(), g.tauInt, g.tauIntError,
                  w.c_str());
  }
  out_ << buf;
}

}  // namespace analysis
