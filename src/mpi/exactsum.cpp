#include "exactsum.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// a += b on 192-bit unsigned integers; returns the carry out of the top.
std::uint64_t AddLimbs(std::uint64_t a[3], const std::uint64_t b[3]) {
  std::uint64_t carry = 0;
  for (int k = 0; k < 3; ++k) {
    const std::uint64_t s = a[k] + b[k];
    const std::uint64_t t = s + carry;
    carry = (s < a[k]) | (t < s);
    a[k] = t;
  }
  return carry;
}

void Negate(std::uint64_t a[3]) {
  std::uint64_t carry = 1;
  for (int k = 0; k < 3; ++k) {
    a[k] = ~a[k] + carry;
    carry = carry && a[k] == 0;
  }
}

bool Bit(const std::uint64_t a[3], int i) { return (a[i / 64] >> (i % 64)) & 1; }

// Whether any of the bits 0 … n−1 of a is set.
bool AnyBelow(const std::uint64_t a[3], int n) {
  for (int k = 0; k < 3 && n > 0; ++k, n -= 64) {
    const std::uint64_t mask = n >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
    if (a[k] & mask) return true;
  }
  return false;
}

// The 64 bits of a from bit s up.
std::uint64_t BitsFrom(const std::uint64_t a[3], int s) {
  const int k = s / 64, b = s % 64;
  std::uint64_t r = a[k] >> b;
  if (b != 0 && k + 1 < 3) r |= a[k + 1] << (64 - b);
  return r;
}

// The wire form of a sum: the three limbs, the wrap count and the number of
// invalid parts, all added exactly (modulo 2^64 each, with the carries of
// the limbs passed on), so the reduction is associative and commutative.
struct Wire {
  std::uint64_t limb[3];
  std::uint64_t wrap;
  std::uint64_t invalid;
};

void AddWire(void* in, void* inout, int* len, MPI_Datatype*) {
  const Wire* a = static_cast<const Wire*>(in);
  Wire* b = static_cast<Wire*>(inout);
  for (int i = 0; i < *len; ++i) {
    const std::uint64_t carry = AddLimbs(b[i].limb, a[i].limb);
    b[i].wrap += a[i].wrap + carry;
    b[i].invalid += a[i].invalid;
  }
}

}  // namespace

void ExactSum::Add(double x) {
  if (!std::isfinite(x) || std::fabs(x) >= 0x1p62) {
    valid_ = false;
    return;
  }
  if (x == 0.0) return;
  int e = 0;
  const double f = std::frexp(x, &e);                           // x = f·2^e, 1/2 ≤ |f| < 1
  const auto m = static_cast<std::int64_t>(std::ldexp(f, 53));  // exact: x = m·2^(e−53)
  const int shift = e - 53 + 128;                               // the term in units of 2^-128 is m·2^shift
  std::uint64_t t[3] = {0, 0, 0};
  if (shift >= 0) {
    const std::uint64_t mag = m < 0 ? std::uint64_t(-m) : std::uint64_t(m);
    const int k = shift / 64, b = shift % 64;
    t[k] = mag << b;
    if (b != 0 && k + 1 < 3) t[k + 1] = mag >> (64 - b);
    if (m < 0) Negate(t);
  } else {
    // Below 2^-128: the floor of m / 2^s, toward minus infinity for either sign.
    const int s = -shift;
    std::int64_t q;
    if (m >= 0)
      q = s >= 63 ? 0 : m >> s;
    else
      q = s >= 62 ? -1 : -((-m + ((std::int64_t(1) << s) - 1)) >> s);
    const std::uint64_t fill = q < 0 ? ~std::uint64_t(0) : 0;
    t[0] = std::uint64_t(q);
    t[1] = fill;
    t[2] = fill;
  }
  const bool negative = t[2] >> 63;
  wrap_ += std::int64_t(AddLimbs(limb_, t)) - (negative ? 1 : 0);
}

ExactSum& ExactSum::operator+=(const ExactSum& other) {
  wrap_ += other.wrap_ + std::int64_t(AddLimbs(limb_, other.limb_));
  valid_ = valid_ && other.valid_;
  return *this;
}

bool ExactSum::Valid() const {
  const bool negative = limb_[2] >> 63;
  return valid_ && wrap_ == (negative ? -1 : 0);
}

double ExactSum::Value() const {
  if (!Valid()) return std::numeric_limits<double>::quiet_NaN();
  const bool negative = limb_[2] >> 63;
  std::uint64_t mag[3] = {limb_[0], limb_[1], limb_[2]};
  if (negative) Negate(mag);
  int top = 191;
  while (top >= 0 && !Bit(mag, top)) --top;
  if (top < 0) return 0.0;
  // Keep the 53 leading bits, round the rest to nearest, ties to even.
  const int low = top > 52 ? top - 52 : 0;
  std::uint64_t q = BitsFrom(mag, low) & ((std::uint64_t(1) << 53) - 1);
  if (low > 0 && Bit(mag, low - 1) && (AnyBelow(mag, low - 1) || (q & 1))) ++q;
  const double v = std::ldexp(static_cast<double>(q), low - 128);
  return negative ? -v : v;
}

std::vector<ExactSum> ExactSum::ReduceExact(MPI_Comm comm, const std::vector<ExactSum>& partial) {
  static MPI_Datatype wireType = MPI_DATATYPE_NULL;
  static MPI_Op addOp = MPI_OP_NULL;
  if (wireType == MPI_DATATYPE_NULL) {
    MPI_Type_contiguous(5, MPI_UINT64_T, &wireType);
    MPI_Type_commit(&wireType);
    MPI_Op_create(&AddWire, 1, &addOp);
  }
  std::vector<Wire> mine(partial.size()), total(partial.size());
  for (std::size_t i = 0; i < partial.size(); ++i) {
    std::memcpy(mine[i].limb, partial[i].limb_, sizeof mine[i].limb);
    mine[i].wrap = std::uint64_t(partial[i].wrap_);
    mine[i].invalid = partial[i].valid_ ? 0 : 1;
  }
  MPI_Allreduce(mine.data(), total.data(), static_cast<int>(mine.size()), wireType, addOp, comm);
  std::vector<ExactSum> sums(partial.size());
  for (std::size_t i = 0; i < partial.size(); ++i) {
    std::memcpy(sums[i].limb_, total[i].limb, sizeof total[i].limb);
    sums[i].wrap_ = std::int64_t(total[i].wrap);
    sums[i].valid_ = total[i].invalid == 0;
  }
  return sums;
}

std::vector<double> ExactSum::Reduce(MPI_Comm comm, const std::vector<ExactSum>& partial) {
  std::vector<double> values;
  for (const ExactSum& s : ReduceExact(comm, partial)) values.push_back(s.Value());
  return values;
}

double ExactSum::Reduce(MPI_Comm comm, const ExactSum& partial) {
  return Reduce(comm, std::vector<ExactSum>{partial})[0];
}
