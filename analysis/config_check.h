// Checking a stored gauge configuration: layout, SU(2) unitarity of every
// link, and its average plaquette.
#pragma once

#include <cstddef>
#include <string>

namespace analysis {

struct ConfigReport {
  bool binary = false;  // the binary format ("GSIMCONF"), else the text one
  int extent[4] = {0, 0, 0, 0};
  std::size_t volume = 0;
  std::size_t links = 0;
  double maxDetDeviation = 0;   // max over links of |a0^2+a1^2+a2^2+a3^2 - 1|
  std::size_t beyond1e12 = 0;   // links with |det - 1| > 1e-12
  std::size_t beyond1e5 = 0;    // links with |det - 1| > 1e-5
  double averagePlaquette = 0;  // mean of 1/2 Tr U_p over sites and the six planes
};

// Tolerances: beyond kUnitarityFatal a link is not an SU(2) element and the
// configuration is rejected, as the simulation rejects it as a start
// configuration (a file printed with six significant digits is within about
// 2e-6; full precision within 1e-15); beyond kUnitarityWarn it is reported (a
// sign of printing with too few digits or of drift that needs
// reunitarisation).
constexpr double kUnitarityWarn = 1e-12;
constexpr double kUnitarityFatal = 1e-5;

// Reads and checks the file, in either format: binary if it begins with the
// magic "GSIMCONF", else text. Throws InputError (series.h) with the file
// name and the position if the file is no configuration: for the text
// format a header that is not four positive extents or a body that is not
// exactly 16 V finite numbers (line, number index, site, direction,
// component); for the binary one a bad header, a size that does not match
// it, a checksum that does not match the links, or a link component that is
// not finite.
ConfigReport checkConfiguration(const std::string& path);

}  // namespace analysis
