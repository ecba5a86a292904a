// The vector forms of the update's arithmetic give the bits of the scalar
// formulas they replace: Philox for four counters at once against
// Random123's one-block function.
#include <gtest/gtest.h>

#include <Random123/philox.h>

#include <cstdint>
#include <random>

#include "philox_simd.h"

namespace {

TEST(Philox4, EveryLaneIsRandom123sBlock) {
  std::mt19937 gen(11);
  std::uniform_int_distribution<std::uint32_t> any;
  // Edge words (0, all ones) in some rows, random ones elsewhere; each lane
  // its own counter.
  for (int trial = 0; trial < 20000; ++trial) {
    const std::uint32_t k0 = trial % 7 == 0 ? 0xffffffffu : any(gen), k1 = trial % 5 == 0 ? 0u : any(gen);
    std::uint32_t c[4][4];
    for (auto& row : c)
      for (auto& w : row) w = trial % 11 == 0 ? 0u : (trial % 13 == 0 ? 0xffffffffu : any(gen));
    std::uint32_t out[4][4];
    philox::Blocks4(k0, k1, c[0], c[1], c[2], c[3], out);
    for (int b = 0; b < 4; ++b) {
      const r123::Philox4x32_R<10>::ctr_type ctr = {{c[0][b], c[1][b], c[2][b], c[3][b]}};
      const r123::Philox4x32_R<10>::key_type key = {{k0, k1}};
      const auto want = r123::Philox4x32_R<10>()(ctr, key);
      for (int k = 0; k < 4; ++k) ASSERT_EQ(out[b][k], want[k]) << "trial " << trial << " block " << b << " word " << k;
    }
  }
}

}  // namespace
