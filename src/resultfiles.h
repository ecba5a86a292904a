// The ten result files of a run: their names, the check that every file
// the run will write can be written before anything is emptied, opening
// them for a new chain (emptied) or a continued one (cut back to the
// checkpoint after verifying what is kept), and writing whole lines.
//
// A line is formatted into a buffer and handed to the system in one write;
// if the write fails (a full disk), the file is cut back to its last
// complete line and the run stops. So a file only ever holds complete
// lines, and the size, hash and last sweep index that the set keeps for
// each file are those of its bytes on disk.
#ifndef GAUGE_SIM_RESULTFILES_H
#define GAUGE_SIM_RESULTFILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "parameters.h"

// The result files, in the order they are opened.
enum ResultFile { kPlaq, kWloop, kPloop, kWloopLarge, kPloopCor, kDecPlaq, kDecWloop, kPloopCorB, kPloopCorA, kDemEn };
constexpr int kResultFileCount = 10;
extern const char* const kResultNames[kResultFileCount];

// What a checkpoint keeps of a result file: its size, the hash of those
// bytes, and the sweep index of its last line (−1 for an empty file).
struct KeptResult {
  std::uintmax_t size = 0;
  std::uint64_t hash = 0;
  long lastIndex = -1;
};

// Whether a run with these parameters writes lines to the file.
bool WritesTo(const Params& run, ResultFile f);

class ResultFiles {
 public:
  ResultFiles() = default;
  ResultFiles(const ResultFiles&) = delete;
  ResultFiles& operator=(const ResultFiles&) = delete;
  ~ResultFiles();

  // Checks every file against what a checkpoint kept of it, before
  // anything is cut: it holds at least `size` bytes, those bytes have the
  // recorded hash, and its last kept line has the recorded index. For a
  // checkpoint of the first format (sizes only), hash is not checked and
  // lastIndex is taken from the file (it must be below nextSweep); the
  // records are completed with the hashes. Any mismatch is fatal, naming
  // the file.
  static void CheckKept(std::vector<KeptResult>& kept, bool withHashes, long nextSweep);

  // Ends the run (status 2) if a file the run will write cannot be: every
  // result file and every name in `others` (files the run replaces or
  // creates besides the results, such as the checkpoint and its
  // temporaries) must be a writable regular file or creatable. Nothing is
  // emptied; the result files that did not exist are created (the run
  // creates them anyway) and removed again if a later check fails.
  static void Probe(const std::vector<std::string>& others);

  // Opens the ten files: emptied for a new chain (kept == nullptr), else
  // cut back to the kept sizes.
  void Open(const std::vector<KeptResult>* kept);

  // VecPrint: index, blank, each value followed by a blank, newline.
  void VecPrint(ResultFile f, int index, const std::vector<double>& values);
  // Index, blank, the value, newline (no trailing blank).
  void Print(ResultFile f, int index, double value);

  // What a checkpoint taken now keeps of the files.
  std::vector<KeptResult> Kept() const;

 private:
  void WriteLine(ResultFile f, int index, const std::string& line);

  int fd_[kResultFileCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  KeptResult state_[kResultFileCount];
};

#endif
