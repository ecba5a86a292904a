// Running the real programs in scratch directories, for tests of whole runs
// and of the fatal paths.
#ifndef GAUGE_SIM_TEST_RUN_H
#define GAUGE_SIM_TEST_RUN_H

#include <string>
#include <vector>

namespace gstest {

struct RunResult {
  int status = -1;     // exit status, or 128 + signal number
  std::string out;     // standard output
  std::string err;     // standard error
};

// Paths of the programs under test and of the source tree.
inline const char* kKpProgram = GAUGE_SIM_KP;
inline const char* kCreutzProgram = GAUGE_SIM_CREUTZ;
inline const char* kSourceDir = GAUGE_SIM_SOURCE_DIR;

// A fresh, empty directory below the build's scratch area (removed first if
// it exists).
std::string ScratchDir(const std::string& name);

// Runs program with args in dir, standard input empty, and waits for it;
// its standard output and error are collected in files of dir, removed
// afterwards. timeoutSeconds > 0 kills it with SIGKILL after that long
// (status 128+9). env, if not empty, replaces the environment (entries
// "NAME=value").
RunResult Run(const std::string& program, const std::string& dir, const std::vector<std::string>& args = {},
              int timeoutSeconds = 600, const std::vector<std::string>& env = {});

// The same in two steps, for tests that signal a running program: Spawn
// starts it and returns its process id, Finish waits for it.
int Spawn(const std::string& program, const std::string& dir, const std::vector<std::string>& args = {},
          const std::vector<std::string>& env = {});
RunResult Finish(int pid, const std::string& dir, int timeoutSeconds = 600);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
std::vector<std::string> Lines(const std::string& text);

// Standard error without the reader's warnings ("FILE:LINE: warning: …"),
// for tests of other messages on inputs that are warned about (small
// lattices whose Wilson loops wind around them).
std::string WithoutWarnings(const std::string& err);

}  // namespace gstest

#endif
