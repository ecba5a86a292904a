// RANMAR: Marsaglia and Zaman's lagged-Fibonacci generator with lags 97 and
// 33, combined with an arithmetic sequence (G. Marsaglia, A. Zaman,
// W. W. Tsang, Stat. Prob. Lett. 9 (1990) 35; F. James, Comput. Phys.
// Commun. 60 (1990) 329). Every table entry and sequence term is a multiple
// of 2^-24, so each draw is exact in double precision and the stream is the
// same on every IEEE machine.
#ifndef GAUGE_SIM_RANDOM_H
#define GAUGE_SIM_RANDOM_H

#include <iosfwd>

class Random {
 public:
  double Table[97];  // entry n of the published algorithm is Table[n - 1]
  double Seq;
  double SeqStep;
  double SeqMod;
  int IndexA;  // 1 … 97
  int IndexB;  // 1 … 97

  Random(int seed1, int seed2) { rmaset(seed1, seed2); }

  // Sets the whole state from the two seeds; may be called again to restart.
  void rmaset(int seed1, int seed2);

  // The next number of the sequence, a multiple of 2^-24 in [0, 1).
  double Uniform() {
    double x = Table[IndexA - 1] - Table[IndexB - 1];
    if (x < 0.0) x += 1.0;
    Table[IndexA - 1] = x;
    if (--IndexA == 0) IndexA = 97;
    if (--IndexB == 0) IndexB = 97;
    Seq -= SeqStep;
    if (Seq < 0.0) Seq += SeqMod;
    x -= Seq;
    if (x < 0.0) x += 1.0;
    return x;
  }

  // The complete state as integers (every value times 2^24) on one line, and
  // back; used by checkpoints to continue a chain exactly.
  void Save(std::ostream& out) const;
  bool Restore(std::istream& in);
};

#endif
