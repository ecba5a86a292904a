// The halo exchange of the update: between two steps of the checkerboard
// sweep only the links just updated (one direction, one parity) change, so
// only those are sent. For a field with halos of width 1 (the staples of a
// link reach one site out in every direction, diagonals included), Start
// posts the non-blocking sends of the owned mu-links of global parity p that
// lie in some process's halo and the receives of the halo copies; Finish
// waits for them. Between the two the caller updates the interior, whose
// staples reach no halo site.
#ifndef GAUGE_SIM_MPI_LINKHALO_H
#define GAUGE_SIM_MPI_LINKHALO_H

#include <array>
#include <vector>

#include "../SU2.h"
#include "sitefield.h"

using SiteLinks = std::array<SU2, 4>;  // the four forward links of a site
using LinkField = SiteField<SiteLinks>;

class LinkHalo {
 public:
  // Plans the eight exchanges (four directions, two parities) of field,
  // which must have halos of width at least 1 in every spatial direction.
  explicit LinkHalo(LinkField& field);
  ~LinkHalo();
  void Start(int mu, int parity);
  void Finish();
  // Start and Finish for every direction and parity: the whole halo.
  void All();
};

#endif
