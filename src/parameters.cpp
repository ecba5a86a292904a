#include "parameters.h"

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "fatal.h"

namespace {

// Where each checked value came from, for messages that point at the line.
struct Origin {
  int line = 0;
  std::string text;
};

class Reader {
 public:
  explicit Reader(const char* fileName) : file_(fileName) {}

  [[noreturn]] void Reject(const Origin& at, const std::string& what) const {
    Fatal(kStderr, file_ + ":" + std::to_string(at.line) + ": " + what + " (line: \"" + at.text + "\")");
  }
  [[noreturn]] void RejectFile(const std::string& what) const { Fatal(kStderr, file_ + ": " + what); }

  // First number of a line that needs one.
  double First(const std::vector<double>& v, const std::string& key, const Origin& at,
               const char* meaning) const {
    if (v.empty()) Reject(at, "\"" + key + "\" needs a number: " + meaning);
    return v[0];
  }

  // Truncation toward zero into an int field; a value that no int holds is
  // an error rather than an arbitrary number.
  int ToInt(double x, const std::string& key, const Origin& at) const {
    if (!(x > static_cast<double>(INT_MIN) - 1.0 && x < static_cast<double>(INT_MAX) + 1.0)) {
      std::ostringstream msg;
      msg << "\"" << key << "\" value " << x << " is outside the range of an int";
      Reject(at, msg.str());
    }
    return static_cast<int>(x);
  }

  int FirstInt(const std::vector<double>& v, const std::string& key, const Origin& at,
               const char* meaning) const {
    return ToInt(First(v, key, at, meaning), key, at);
  }

 private:
  std::string file_;
};

std::string Number(double x) {
  std::ostringstream s;
  s << x;
  return s.str();
}

}  // namespace

Params::Params(const char* fileName) {
  std::ifstream in(fileName);
  // A directory opens as a stream but reads as nothing.
  std::error_code ec;
  if (!in.is_open() || std::filesystem::is_directory(fileName, ec)) Fatal(kStderr, "Cannot open parameter file");
  const Reader reader(fileName);

  Origin betaAt, latAt, skipAt, decAt, checkAt, continueAt;
  bool haveBetap = false, haveLat = false, haveSeed = false, haveDemon = false;

  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    const Origin at{lineNo, line};

    std::istringstream words(line);
    std::string key;
    words >> key;
    std::vector<double> v;
    double x;
    while (words >> x) v.push_back(x);

    std::cout << key << " ";
    for (double value : v) std::cout << value << " ";
    std::cout << "\n";

    if (key == "Beta") {
      Beta = v;
      NRep = static_cast<int>(v.size());
      betaAt = at;
      std::cout << "Number of representations: " << NRep << "\n";
    } else if (key == "Betap") {
      Betap = reader.First(v, key, at, "the coupling of the heat bath");
      haveBetap = true;
    } else if (key == "LatSize") {
      if (v.size() != 4) Fatal(kStderr, "Only 4d lattices are supported");
      for (int i = 0; i < 4; ++i) LatSize[i] = reader.ToInt(v[i], key, at);
      haveLat = true;
      latAt = at;
    } else if (key == "Start") {
      const int s = reader.FirstInt(v, key, at, "0 (ordered), 1 (random) or 2 (from \"last.d\")");
      if (s == 0) std::cout << "(Ordered start)\n";
      if (s == 1) std::cout << "(Random start)\n";
      if (s == 2) std::cout << "(Start from a file)\n";
      if (s < 0 || s > 2) Fatal(kStdout, "Wrong start parameter: " + std::to_string(s) + " (Start range 0..2)");
      Start = static_cast<State>(s);
    } else if (key == "Equil") {
      Equil = reader.FirstInt(v, key, at, "the number of equilibration sweeps");
    } else if (key == "Evol") {
      Evol = reader.FirstInt(v, key, at, "the number of sweeps");
    } else if (key == "Iseed") {
      Iseed = reader.FirstInt(v, key, at, "the seed of the random number generator");
      haveSeed = true;
    } else if (key == "MeasSkip") {
      MeasSkip = reader.FirstInt(v, key, at, "the number of sweeps between measurements");
      skipAt = at;
    } else if (key == "OverRel") {
      OverRel = reader.FirstInt(v, key, at, "the number of over-relaxation sweeps per sweep");
    } else if (key == "Plaq") {
      ObsMap.emplace(ObsPlaq, key);
    } else if (key == "Ploop") {
      ObsMap.emplace(ObsPloop, key);
    } else if (key == "Wloop") {
      WloopMax = reader.FirstInt(v, key, at, "the size of the largest Wilson loop");
      ObsMap.emplace(ObsWloop, key);
    } else if (key == "PloopCor") {
      ObsMap.emplace(ObsPloopCor, key);
    } else if (key == "WloopLarge") {
      ObsMap.emplace(ObsWloopLarge, key);
    } else if (key == "DemonEn") {
      DemonSweeps = reader.FirstInt(v, key, at, "the number of demon sweeps");
      ObsMap.emplace(ObsDemonEn, key);
      haveDemon = true;
    } else if (key == "Decimation") {
      if (v.size() < 2)
        reader.Reject(at, "\"Decimation\" needs two numbers: the blocking type (0, 1 or 2) and the staple weight");
      DecType = reader.ToInt(v[0], key, at);
      DecWeight = v[1];
      decAt = at;
    } else if (key == "Checkpoint") {
      Checkpoint = reader.FirstInt(v, key, at, "the number of sweeps between checkpoints (0: none)");
      checkAt = at;
    } else if (key == "Continue") {
      Continue = reader.FirstInt(v, key, at, "1 to continue from the checkpoint, 0 to start anew");
      continueAt = at;
    } else {
      std::cerr << "Unknown input parameter: " << key << "\n";
    }
  }

  if (in.bad()) Fatal(kStderr, std::string("Cannot read parameter file ") + fileName);

  std::cout << "Will measure: ";
  if (ObsMap.count(ObsPlaq)) std::cout << "Plaquettes";
  if (ObsMap.count(ObsWloop)) std::cout << ", Wilson loops (<=" << WloopMax << ")";
  if (ObsMap.count(ObsPloop)) std::cout << ", Polyakov loops";
  if (ObsMap.count(ObsPloopCor)) std::cout << ", Polyakov loop correlators";
  if (ObsMap.count(ObsDemonEn)) std::cout << ", Demon energies";
  if (DecType == 1) std::cout << " ... and perform Swendsen type decimation\n(with staples weight " << DecWeight << ")";
  if (DecType == 2) std::cout << " ... and perform Double Smeared Blocking(with staples weight " << DecWeight << ")";
  std::cout << ".\n";
  std::cout.flush();

  // A complete file: what the run cannot do without, and values that have
  // no meaning for it.
  if (Beta.empty())
    reader.RejectFile("no coupling given: add a \"Beta\" line with one coupling per representation");
  if (!(Beta[0] > 0.0))
    reader.Reject(betaAt, "\"Beta\" first coupling " + Number(Beta[0]) +
                              " must be positive: the heat bath draws with it");
  if (!haveBetap) reader.RejectFile("no heat-bath coupling given: add a \"Betap\" line");
  if (!haveLat) reader.RejectFile("no lattice size given: add a line \"LatSize N0 N1 N2 N3\"");
  if (!haveSeed) reader.RejectFile("no seed given: add an \"Iseed\" line");
  for (int i = 0; i < 4; ++i)
    if (LatSize[i] < 1)
      reader.Reject(latAt, "\"LatSize\" extent " + std::to_string(LatSize[i]) + " is below 1");
  double volume = 1.0;
  for (int e : LatSize) volume *= e;
  if (volume > INT_MAX / 16)
    reader.Reject(latAt, "\"LatSize\" gives " + Number(volume) + " sites, more than this program can address");
  if (MeasSkip == 0)
    reader.Reject(skipAt, "\"MeasSkip\" must not be 0: it is the number of sweeps between measurements");
  if (DecType < 0 || DecType > 2)
    reader.Reject(decAt, "\"Decimation\" type " + std::to_string(DecType) +
                             " is not 0 (none), 1 (Swendsen decimation) or 2 (double smeared blocking)");
  if (DecType > 0 && !haveDemon)
    reader.Reject(decAt, "blocking runs the demon on the blocked lattice: add a \"DemonEn\" line with the number "
                         "of demon sweeps");
  if (Checkpoint < 0)
    reader.Reject(checkAt, "\"Checkpoint\" must be 0 (none) or a positive number of sweeps");
  if (Continue != 0 && Continue != 1)
    reader.Reject(continueAt, "\"Continue\" must be 0 or 1");
  if (Continue == 1 && Start != FileStart)
    reader.Reject(continueAt, "\"Continue 1\" continues from the checkpoint \"last.d\": it needs \"Start 2\"");
}

void Params::DecReinit() {
  for (int& n : LatSize) n /= 2;
  NRep = 8;
}
