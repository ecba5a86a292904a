// Data on the sites of this process's block and on a halo around it.
//
// A SiteField<T> holds one T per site of the local block extended by
// lo[mu] sites below and hi[mu] sites above in the spatial directions
// mu = 0, 1, 2; the time direction is whole and periodic within the process
// (lo[3] = hi[3] = 0). Local coordinates y run over −lo[mu] … l[mu]+hi[mu]−1;
// y_mu in 0 … l[mu]−1 are owned, the rest are copies of the sites at the
// global coordinates (origin + y) mod N, held by whichever process owns them
// (possibly this one, possibly several times over when a halo is wider than
// a block). Time coordinates are reduced modulo N3.
//
// Storage order: y3 fastest, then y0, y1, y2 (as the global order), so the
// time neighbours of a site are adjacent.
#ifndef GAUGE_SIM_MPI_SITEFIELD_H
#define GAUGE_SIM_MPI_SITEFIELD_H

#include <cstdint>
#include <vector>

#include "grid.h"

template <class T>
class SiteField {
 public:
  SiteField(const Grid& grid, const int lo[3], const int hi[3]);

  const Grid& grid;
  int lo[4], hi[4];  // halo widths (lo[3] = hi[3] = 0)
  int ext[4];        // l + lo + hi per direction
  std::vector<T> data;

  // Offset of the local coordinates y (spatial within the extended box,
  // time any integer, reduced modulo N3).
  std::int64_t Index(const int y[4]) const;
  T& operator[](std::int64_t i) { return data[i]; }
  const T& operator[](std::int64_t i) const { return data[i]; }
  T& At(const int y[4]) { return data[Index(y)]; }
  const T& At(const int y[4]) const { return data[Index(y)]; }

  // Index distance of one step in direction mu (spatial); a time step must
  // go through Index or TimeUp/TimeDown because time wraps inside the block.
  std::int64_t Stride(int mu) const;
  std::int64_t TimeUp(std::int64_t i, int y3) const { return y3 + 1 == ext[3] ? i - (ext[3] - 1) : i + 1; }
  std::int64_t TimeDown(std::int64_t i, int y3) const { return y3 == 0 ? i + (ext[3] - 1) : i - 1; }

  // Fills every halo site from its owner (a collective call: every process
  // of the grid calls it). Blocking.
  void FillHalo();

  // Copies the owned sites of other (same grid, any halos) into this field.
  template <class U>
  void CopyOwned(const SiteField<U>& other);
};

#endif
