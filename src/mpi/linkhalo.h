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
  // which must have halos of width at least 1 in every spatial direction
  // (all of its halo is kept current, whatever its width). Collective.
  explicit LinkHalo(LinkField& field);
  ~LinkHalo();
  LinkHalo(const LinkHalo&) = delete;
  LinkHalo& operator=(const LinkHalo&) = delete;
  // The mu-links of the halo sites of global parity parity, from their
  // owners: Start posts the exchange (and makes the copies within this
  // process), Finish waits for it and stores what arrived. One exchange at
  // a time; both collective.
  void Start(int mu, int parity);
  void Finish();
  // Start and Finish for every direction and parity: the whole halo.
  void All();

 private:
  LinkField& field_;
  HaloPlan plans_[2];  // the halo sites of each parity (the same for every direction)
  std::vector<SU2> sendBuf_, recvBuf_;
  std::vector<MPI_Request> requests_;
  int mu_ = -1, parity_ = -1;  // the exchange in flight (−1: none)
};

#endif
