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

  // The next two draws, the same as two calls of Uniform, formed side by
  // side. The two table entries they read are untouched by either (the lags
  // are 97 and 33), and the sequence after one and after two steps is
  // Seq − step resp. Seq − 2·step, plus SeqMod where negative: all of it
  // exact in multiples of 2^-24, so the values are those of the one-by-one
  // recursion. Where the two table slots are not adjacent (two calls in 97)
  // the draws are made one by one.
  void Uniform2(double& first, double& second) {
#if defined(__SSE2__)
    const int a = IndexA - 1, b = IndexB - 1;
    if (__builtin_expect(a >= 1 && b >= 1, 1)) {
      // lane 0: the second draw, lane 1: the first (slots a − 1 and a)
      const __m128d zero = _mm_setzero_pd();
      const __m128d one = _mm_set1_pd(1.0);
      __m128d x = _mm_sub_pd(_mm_loadu_pd(&Table[a - 1]), _mm_loadu_pd(&Table[b - 1]));
      x = _mm_add_pd(x, _mm_and_pd(_mm_cmplt_pd(x, zero), one));
      _mm_storeu_pd(&Table[a - 1], x);
      IndexA -= 2;
      if (IndexA == 0) IndexA = 97;
      IndexB -= 2;
      if (IndexB == 0) IndexB = 97;
      __m128d seq = _mm_sub_pd(_mm_set1_pd(Seq), _mm_set_pd(SeqStep, 2.0 * SeqStep));
      seq = _mm_add_pd(seq, _mm_and_pd(_mm_cmplt_pd(seq, zero), _mm_set1_pd(SeqMod)));
      Seq = _mm_cvtsd_f64(seq);
      __m128d r = _mm_sub_pd(x, seq);
      r = _mm_add_pd(r, _mm_and_pd(_mm_cmplt_pd(r, zero), one));
      second = _mm_cvtsd_f64(r);
      first = _mm_cvtsd_f64(_mm_unpackhi_pd(r, r));
      return;
    }
#endif
    first = Uniform();
    second = Uniform();
  }

  // The next four draws, the same as four calls of Uniform, formed in two
  // pairs side by side like those of Uniform2; the sequence after k steps is
  // Seq − k·step plus SeqMod once or twice where negative. One pass through
  // the state instead of four: the chain of a draw's dependence on the one
  // before is what limits a sampler that needs several draws at once.
  void Uniform4(double& r1, double& r2, double& r3, double& r4) {
#if defined(__SSE2__)
    const int a = IndexA - 1, b = IndexB - 1;
    if (__builtin_expect(a >= 3 && b >= 3, 1)) {
      // lanes (second, first) and (fourth, third): slots a − 1, a and a − 3, a − 2
      const __m128d zero = _mm_setzero_pd();
      const __m128d one = _mm_set1_pd(1.0);
      __m128d x12 = _mm_sub_pd(_mm_loadu_pd(&Table[a - 1]), _mm_loadu_pd(&Table[b - 1]));
      __m128d x34 = _mm_sub_pd(_mm_loadu_pd(&Table[a - 3]), _mm_loadu_pd(&Table[b - 3]));
      x12 = _mm_add_pd(x12, _mm_and_pd(_mm_cmplt_pd(x12, zero), one));
      x34 = _mm_add_pd(x34, _mm_and_pd(_mm_cmplt_pd(x34, zero), one));
      _mm_storeu_pd(&Table[a - 1], x12);
      _mm_storeu_pd(&Table[a - 3], x34);
      IndexA -= 4;
      if (IndexA == 0) IndexA = 97;
      IndexB -= 4;
      if (IndexB == 0) IndexB = 97;
      const __m128d seq = _mm_set1_pd(Seq), step = _mm_set1_pd(SeqStep), mod = _mm_set1_pd(SeqMod);
      __m128d s12 = _mm_sub_pd(seq, _mm_mul_pd(step, _mm_set_pd(1.0, 2.0)));
      __m128d s34 = _mm_sub_pd(seq, _mm_mul_pd(step, _mm_set_pd(3.0, 4.0)));
      s12 = _mm_add_pd(s12, _mm_and_pd(_mm_cmplt_pd(s12, zero), mod));
      s34 = _mm_add_pd(s34, _mm_and_pd(_mm_cmplt_pd(s34, zero), mod));
      s34 = _mm_add_pd(s34, _mm_and_pd(_mm_cmplt_pd(s34, zero), mod));
      Seq = _mm_cvtsd_f64(s34);
      __m128d u12 = _mm_sub_pd(x12, s12), u34 = _mm_sub_pd(x34, s34);
      u12 = _mm_add_pd(u12, _mm_and_pd(_mm_cmplt_pd(u12, zero), one));
      u34 = _mm_add_pd(u34, _mm_and_pd(_mm_cmplt_pd(u34, zero), one));
      r1 = _mm_cvtsd_f64(_mm_unpackhi_pd(u12, u12));
      r2 = _mm_cvtsd_f64(u12);
      r3 = _mm_cvtsd_f64(_mm_unpackhi_pd(u34, u34));
      r4 = _mm_cvtsd_f64(u34);
      return;
    }
#endif
    Uniform2(r1, r2);
    Uniform2(r3, r4);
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
