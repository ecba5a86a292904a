#include "runstate.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "fatal.h"

namespace {

constexpr const char* kMagic = "gauge-sim-checkpoint";
constexpr int kVersion = 1;

// FNV-1a over the bytes of a file; 0 if it cannot be read.
std::uint64_t HashFile(const char* name, bool& ok) {
  std::ifstream in(name, std::ios::binary);
  ok = in.is_open();
  std::uint64_t h = 1469598103934665603ULL;
  char buf[1 << 16];
  while (in) {
    in.read(buf, sizeof buf);
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      h ^= static_cast<unsigned char>(buf[i]);
      h *= 1099511628211ULL;
    }
  }
  return h;
}

[[noreturn]] void Reject(const std::string& what) {
  Fatal(kStderr, std::string("Cannot continue: ") + what);
}

}  // namespace

void RunState::Write(const Lattice& lat, const Demon& demon, int nextSweep, const std::vector<std::string>& files) {
  const std::string configTmp = std::string(kConfigFile) + ".tmp";
  const std::string stateTmp = std::string(kStateFile) + ".tmp";
  lat.Unload(configTmp.c_str());
  bool ok = false;
  const std::uint64_t hash = HashFile(configTmp.c_str(), ok);
  if (!ok) Fatal(kStderr, "Cannot write checkpoint: " + configTmp + " cannot be read back");

  std::ofstream out(stateTmp, std::ios::trunc);
  if (!out.is_open()) Fatal(kStderr, "Cannot write checkpoint: cannot open " + stateTmp);
  out << kMagic << ' ' << kVersion << '\n';
  out << "sweep " << nextSweep << '\n';
  out << "config " << std::hex << hash << std::dec << '\n';
  out << "random ";
  lat.Rand->Save(out);
  out << '\n' << "demon ";
  demon.Save(out);
  out << '\n' << "files " << files.size();
  for (const std::string& f : files) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(f, ec);
    if (ec) Fatal(kStderr, "Cannot write checkpoint: cannot read the size of result file " + f);
    out << ' ' << size;
  }
  out << '\n';
  out.close();
  if (out.fail()) Fatal(kStderr, "Cannot write checkpoint: writing " + stateTmp + " failed");
  // The state names the hash of the new configuration before the
  // configuration itself is renamed: a kill between the two renames leaves
  // the new configuration complete under its temporary name, and Read
  // completes the checkpoint from it.
  if (std::rename(stateTmp.c_str(), kStateFile) != 0)
    Fatal(kStderr, "Cannot write checkpoint: cannot rename " + stateTmp + " to " + kStateFile);
  if (std::rename(configTmp.c_str(), kConfigFile) != 0)
    Fatal(kStderr, "Cannot write checkpoint: cannot rename " + configTmp + " to " + kConfigFile);
}

RunState RunState::Read() {
  std::ifstream in(kStateFile);
  if (!in.is_open()) Reject(std::string("there is no checkpoint \"") + kStateFile + "\" in the working directory");
  RunState st;
  std::string magic, key, line;
  int version = 0;
  std::uint64_t hash = 0;
  if (!(in >> magic >> version) || magic != kMagic || version != kVersion)
    Reject(std::string("\"") + kStateFile + "\" is not a checkpoint of this program");
  if (!(in >> key >> st.NextSweep) || key != "sweep" || st.NextSweep < 0)
    Reject(std::string("\"") + kStateFile + "\" has no valid sweep line");
  if (!(in >> key >> std::hex >> hash >> std::dec) || key != "config")
    Reject(std::string("\"") + kStateFile + "\" has no valid config line");
  in >> std::ws;
  if (!(in >> key) || key != "random" || !std::getline(in, st.RandomState))
    Reject(std::string("\"") + kStateFile + "\" has no valid random line");
  if (!(in >> key) || key != "demon" || !std::getline(in, st.DemonState))
    Reject(std::string("\"") + kStateFile + "\" has no valid demon line");
  size_t n = 0;
  if (!(in >> key >> n) || key != "files") Reject(std::string("\"") + kStateFile + "\" has no valid files line");
  st.FileSizes.resize(n);
  for (auto& size : st.FileSizes)
    if (!(in >> size)) Reject(std::string("\"") + kStateFile + "\" has no valid files line");

  bool ok = false;
  if (HashFile(kConfigFile, ok) != hash || !ok) {
    // A checkpoint killed between its two renames: the configuration it
    // belongs to is complete under its temporary name.
    const std::string configTmp = std::string(kConfigFile) + ".tmp";
    bool tmpOk = false;
    if (HashFile(configTmp.c_str(), tmpOk) == hash && tmpOk && std::rename(configTmp.c_str(), kConfigFile) == 0) {
      std::cout << "Completed the interrupted checkpoint: " << configTmp << " renamed to " << kConfigFile
                << std::endl;
    } else {
      Reject(std::string("\"") + kConfigFile + "\" is not the configuration that \"" + kStateFile +
             "\" was written with");
    }
  }
  return st;
}

void RunState::Restore(Lattice& lat, Demon& demon) const {
  std::istringstream r(RandomState);
  if (!lat.Rand->Restore(r)) Reject(std::string("the generator state in \"") + kStateFile + "\" is damaged");
  std::istringstream d(DemonState);
  if (!demon.Restore(d)) Reject(std::string("the demon state in \"") + kStateFile + "\" is damaged");
}
