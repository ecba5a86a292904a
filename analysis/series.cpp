#include "series.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace analysis {

namespace {

std::vector<std::string> splitBlanks(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

std::optional<long long> parseInteger(const std::string& token) {
  long long v = 0;
  const char* b = token.data();
  const char* e = b + token.size();
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e) return std::nullopt;
  return v;
}

}  // namespace

std::optional<double> parseNumber(const std::string& token) {
  double v = 0;
  const char* b = token.data();
  const char* e = b + token.size();
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e) return std::nullopt;
  return v;
}

ResultSeries readResultFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw InputError(path + ": cannot open for reading");
  ResultSeries s;
  s.path = path;
  std::string line;
  std::size_t lineNo = 0;
  std::size_t width = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line[0] == '#') continue;
    const auto where = path + ":" + std::to_string(lineNo) + ": ";
    const auto tokens = splitBlanks(line);
    if (tokens.empty()) throw InputError(where + "empty line");
    const auto sweep = parseInteger(tokens[0]);
    if (!sweep) throw InputError(where + "the sweep index '" + tokens[0] + "' is not an integer");
    if (tokens.size() < 2) throw InputError(where + "no numbers after the sweep index");
    if (width == 0) {
      width = tokens.size() - 1;
      s.columns.assign(width, {});
    } else if (tokens.size() - 1 != width) {
      throw InputError(where + "found " + std::to_string(tokens.size() - 1) + " numbers after the sweep index, but " +
                       std::to_string(width) + " on the first line");
    }
    for (std::size_t c = 0; c < width; ++c) {
      const auto v = parseNumber(tokens[c + 1]);
      if (!v) throw InputError(where + "entry " + std::to_string(c + 1) + " '" + tokens[c + 1] + "' is not a number");
      if (!std::isfinite(*v))
        throw InputError(where + "entry " + std::to_string(c + 1) + " is not finite (" + tokens[c + 1] + ")");
      s.columns[c].push_back(*v);
    }
    s.sweeps.push_back(*sweep);
  }
  if (in.bad()) throw InputError(path + ": read error");
  return s;
}

std::pair<ResultSeries, ResultSeries> alignBySweep(const ResultSeries& a, const ResultSeries& b) {
  if (a.sweeps == b.sweeps) return {a, b};
  auto increasing = [](const ResultSeries& s) {
    for (std::size_t i = 1; i < s.sweeps.size(); ++i)
      if (s.sweeps[i] <= s.sweeps[i - 1]) return false;
    return true;
  };
  for (const ResultSeries* s : {&a, &b})
    if (!increasing(*s))
      throw InputError(s->path + ": sweep indices do not increase, cannot match its measurements with " +
                       (s == &a ? b.path : a.path));
  ResultSeries ra, rb;
  ra.path = a.path;
  rb.path = b.path;
  ra.columns.assign(a.columnCount(), {});
  rb.columns.assign(b.columnCount(), {});
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a.sweeps[i] < b.sweeps[j]) {
      ++i;
    } else if (b.sweeps[j] < a.sweeps[i]) {
      ++j;
    } else {
      ra.sweeps.push_back(a.sweeps[i]);
      rb.sweeps.push_back(b.sweeps[j]);
      for (std::size_t c = 0; c < a.columnCount(); ++c) ra.columns[c].push_back(a.columns[c][i]);
      for (std::size_t c = 0; c < b.columnCount(); ++c) rb.columns[c].push_back(b.columns[c][j]);
      ++i;
      ++j;
    }
  }
  return {ra, rb};
}

ResultSeries dropFirst(const ResultSeries& s, std::size_t n) {
  ResultSeries r;
  r.path = s.path;
  const std::size_t k = std::min(n, s.size());
  r.sweeps.assign(s.sweeps.begin() + static_cast<std::ptrdiff_t>(k), s.sweeps.end());
  for (const auto& c : s.columns) r.columns.emplace_back(c.begin() + static_cast<std::ptrdiff_t>(k), c.end());
  return r;
}

std::optional<std::array<int, 4>> readLatticeExtents(const std::string& parametersPath) {
  std::ifstream in(parametersPath);
  if (!in) return std::nullopt;
  std::string line;
  std::size_t lineNo = 0;
  std::optional<std::array<int, 4>> extents;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line[0] == '#') continue;
    const auto tokens = splitBlanks(line);
    if (tokens.empty() || tokens[0] != "LatSize") continue;
    const auto where = parametersPath + ":" + std::to_string(lineNo) + ": ";
    if (tokens.size() != 5) throw InputError(where + "LatSize needs four extents");
    std::array<int, 4> e{};
    for (std::size_t k = 1; k < 5; ++k) {
      const auto v = parseInteger(tokens[k]);
      if (!v || *v <= 0 || *v > 1000000) throw InputError(where + "LatSize extent '" + tokens[k] + "' is not a positive integer");
      e[k - 1] = static_cast<int>(*v);
    }
    extents = e;
  }
  if (in.bad()) throw InputError(parametersPath + ": read error");
  if (!extents) throw InputError(parametersPath + ": no LatSize line, cannot tell the lattice extents (give --nt or --ns)");
  return extents;
}

std::optional<int> readTimeExtent(const std::string& parametersPath) {
  const auto e = readLatticeExtents(parametersPath);
  if (!e) return std::nullopt;
  return (*e)[3];
}

std::vector<std::string> readParameter(const std::string& parametersPath, const std::string& keyword) {
  std::ifstream in(parametersPath);
  if (!in) throw InputError(parametersPath + ": cannot open for reading");
  std::vector<std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    auto tokens = splitBlanks(line);
    if (tokens.empty() || tokens[0] != keyword) continue;
    values.assign(tokens.begin() + 1, tokens.end());
  }
  if (in.bad()) throw InputError(parametersPath + ": read error");
  return values;
}

std::string directoryOf(const std::string& path) {
  const auto p = path.rfind('/');
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string baseName(const std::string& path) {
  const auto p = path.rfind('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

}  // namespace analysis
