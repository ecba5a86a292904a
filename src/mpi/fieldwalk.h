// The staple walk of staples.h on a LinkField: the offsets of one step from
// a local site and the fetch of a link from the field's storage. Within a
// field the spatial steps are the fixed strides of the extended box (the
// halos take the place of the periodic wrap) and a time step wraps at the
// ends of the process's whole time line, so, as on a Lattice, a site
// reached from y by steps in directions other than nu has y's offsets in
// direction nu. The walk then forms every staple with the exact programs'
// operations in their order.
#ifndef GAUGE_SIM_MPI_FIELDWALK_H
#define GAUGE_SIM_MPI_FIELDWALK_H

#include <cstdint>

#include "../staples.h"
#include "linkhalo.h"

namespace fieldwalk {

// The offsets of one step forward and back in every direction from the
// local site y of f (y[3] in 0 … N3 − 1; the spatial steps must stay
// inside the extended box).
inline staples::Steps StepsAt(const LinkField& f, const int y[4]) {
  staples::Steps d;
  for (int nu = 0; nu < 3; ++nu) {
    d.up[nu] = static_cast<int>(f.Stride(nu));
    d.dn[nu] = -d.up[nu];
  }
  const int T = f.ext[3];
  d.up[3] = y[3] + 1 == T ? -(T - 1) : 1;
  d.dn[3] = y[3] == 0 ? T - 1 : -1;
  return d;
}

// The fetch of the staple walk from the storage of a field.
struct FieldLinks {
  const SiteLinks* A;
  [[gnu::always_inline]] const SU2& operator()(int s, int mu) const { return A[s][mu]; }
};

// visit(y, i) for the owned sites of f in storage order (y3 fastest, then
// y0, y1, y2), i = f.Index(y).
template <class Visit>
void ForOwned(const LinkField& f, Visit&& visit) {
  const int* l = f.grid.l;
  int y[4];
  for (y[2] = 0; y[2] < l[2]; ++y[2])
    for (y[1] = 0; y[1] < l[1]; ++y[1])
      for (y[0] = 0; y[0] < l[0]; ++y[0])
        for (y[3] = 0; y[3] < l[3]; ++y[3]) visit(y, f.Index(y));
}

// The global site number of the local site y of f.
inline std::int64_t GlobalSite(const LinkField& f, const int y[4]) {
  const Grid& g = f.grid;
  int x[4];
  for (int mu = 0; mu < 4; ++mu) x[mu] = g.origin[mu] + y[mu];
  return g.GlobalIndex(x);
}

}  // namespace fieldwalk

#endif
