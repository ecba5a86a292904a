// RANMAR: Marsaglia and Zaman's lagged-Fibonacci generator with lags 97 and
// 33, combined with an arithmetic sequence (G. Marsaglia, A. Zaman,
// W. W. Tsang, Stat. Prob. Lett. 9 (1990) 35; F. James, Comput. Phys.
// Commun. 60 (1990) 329). Every table entry and sequence term is a multiple
// of 2^-24, so each draw is exact in double precision and the stream is the
// same on every IEEE machine.
#ifndef GAUGE_SIM_RANDOM_H
#define GAUGE_SIM_RANDOM_H

#include <iosfwd>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    const double x = Wrap(Table[IndexA - 1] - Table[IndexB - 1], 1.0);
    Table[IndexA - 1] = x;
    if (--IndexA == 0) IndexA = 97;
    if (--IndexB == 0) IndexB = 97;
    Seq = Wrap(Seq - SeqStep, SeqMod);
    return Wrap(x - Seq, 1.0);
  }

  // The complete state as integers (every value times 2^24) on one line, and
  // back; used by checkpoints to continue a chain exactly.
  void Save(std::ostream& out) const;
  bool Restore(std::istream& in);

 private:
  // x + period when x < 0, else x. The sign of a difference of two draws is a
  // coin toss that no branch predictor guesses, so instead of a branch the
  // period is masked by the comparison and always added: adding 0 gives x
  // back unchanged, because x is never −0 (a difference of two equal
  // non-negative numbers is +0 when rounding to nearest).
  static double Wrap(double x, double period) {
#if defined(__SSE2__)
    const __m128d v = _mm_set_sd(x);
    return x + _mm_cvtsd_f64(_mm_and_pd(_mm_cmplt_sd(v, _mm_setzero_pd()), _mm_set_sd(period)));
#else
    return x < 0.0 ? x + period : x;
#endif
  }
};

#endif
