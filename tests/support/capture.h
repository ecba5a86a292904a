// Capturing what code under test writes to std::cout and std::cerr, by
// swapping their stream buffers while a Capture lives (or until End). The
// one way the tests look at, or keep out of the test log, the output of
// code that runs in the test process.
#ifndef GAUGE_SIM_TEST_CAPTURE_H
#define GAUGE_SIM_TEST_CAPTURE_H

#include <iostream>
#include <sstream>
#include <string>
#include <utility>

namespace gstest {

class Capture {
 public:
  Capture() : oldOut_(std::cout.rdbuf(out_.rdbuf())), oldErr_(std::cerr.rdbuf(err_.rdbuf())) {}
  ~Capture() { End(); }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::string Out() const { return out_.str(); }
  std::string Err() const { return err_.str(); }

  // Gives the streams back before the end of the scope; returns what went
  // to standard output.
  std::string End() {
    if (oldOut_ != nullptr) {
      std::cout.rdbuf(oldOut_);
      std::cerr.rdbuf(oldErr_);
      oldOut_ = oldErr_ = nullptr;
    }
    return Out();
  }

 private:
  std::ostringstream out_, err_;
  std::streambuf* oldOut_;
  std::streambuf* oldErr_;
};

// What f writes to standard output.
template <class F>
std::string StdoutOf(F&& f) {
  Capture capture;
  std::forward<F>(f)();
  return capture.Out();
}

// The value of f, its output kept out of the test log.
template <class F>
auto Quietly(F&& f) {
  Capture capture;
  return std::forward<F>(f)();
}

}  // namespace gstest

#endif
