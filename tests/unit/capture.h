// Captures what code under test writes to std::cout and std::cerr, by
// swapping their stream buffers for the lifetime of the object.
#ifndef GAUGE_SIM_UNIT_CAPTURE_H
#define GAUGE_SIM_UNIT_CAPTURE_H

#include <iostream>
#include <sstream>
#include <string>

namespace unit {

class Capture {
 public:
  Capture() : oldOut_(std::cout.rdbuf(out_.rdbuf())), oldErr_(std::cerr.rdbuf(err_.rdbuf())) {}
  ~Capture() {
    std::cout.rdbuf(oldOut_);
    std::cerr.rdbuf(oldErr_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::string Out() const { return out_.str(); }
  std::string Err() const { return err_.str(); }

 private:
  std::ostringstream out_, err_;
  std::streambuf* oldOut_;
  std::streambuf* oldErr_;
};

}  // namespace unit

#endif
