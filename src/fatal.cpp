#include "fatal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {
FatalHandler g_handler = nullptr;
ExitHook g_exitHook = nullptr;
}

void SetFatalHandler(FatalHandler handler) { g_handler = handler; }
void SetExitHook(ExitHook hook) { g_exitHook = hook; }

void Fatal(FatalStream stream, const std::string& message, int status) {
  std::ostream& out = stream == kStdout ? std::cout : std::cerr;
  out << message << '\n';
  std::cout.flush();
  std::cerr.flush();
  if (g_handler != nullptr) g_handler(status);
  if (g_exitHook != nullptr) g_exitHook();
  std::_Exit(status);
}

void PreconditionFailed(const char* expr, const char* file, int line, const char* function) {
  std::cout.flush();
#ifdef __GLIBC__
  std::cerr << program_invocation_name << ": ";
#endif
  std::cerr << file << ':' << line << ": " << function << ": Assertion `"
            << expr << "' failed." << std::endl;
  std::abort();
}
