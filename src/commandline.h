// The command line of the simulation programs.
//
// A simulation is run only without arguments: everything it needs comes
// from parameters.in in the working directory. Arguments are for asking the
// program about itself, and none of them reads or writes a file:
//
//   --help, -h   what the program reads and writes, its exit statuses and
//                where its documentation is; status 0
//   --version    version, source commit, build type and sampler; status 0
//
// Anything else (a second argument, too) is a usage error: a short note on
// standard error and status kExitUsage, so that a mistyped option can never
// start a run that empties the result files of the last one.
#ifndef GAUGE_SIM_COMMANDLINE_H
#define GAUGE_SIM_COMMANDLINE_H

#include <string>
#include <vector>

#include "fatal.h"

constexpr int kExitUsage = kExitFatal;

// Handles the arguments of a call with at least one (argc > 1) and returns
// the exit status. resultFiles names the result files for the help text.
int CommandLine(int argc, char* argv[], const std::vector<std::string>& resultFiles);

#endif
