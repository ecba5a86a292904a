// The tests' independent reference: a second, deliberately plain
// implementation of the simulation, written from the physics and the
// documented operation order alone and sharing no code with the programs
// (no source or header of src/). Every formula is evaluated with the same
// floating-point operations in the same order as the programs', so a
// reproduction must agree to the last bit.
//
// It serves twice: RunSimulation recomputes every number of the checked-in
// regression fixtures from their parameter file, and the building blocks
// below (site arithmetic, the samplers' trials, staples, the heat bath,
// over-relaxation, loops, the multilevel correlator) are compared bit for
// bit with the programs' optimised parts on the programs' own links.
//
// It favours obviousness over speed: links in one flat vector, neighbours
// from decoded coordinates, no caching.
#ifndef GAUGE_SIM_TEST_REFERENCE_H
#define GAUGE_SIM_TEST_REFERENCE_H

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace reference {

enum class Sampler { KennedyPendleton, Creutz };

// Runs the simulation that `parameters` (the text of a parameter file)
// describes with the given heat-bath sampler and returns the contents of
// every file the run leaves in its directory: the ten result files and,
// when the parameters ask for a checkpoint, the final configuration
// "last.d" at full precision.
std::map<std::string, std::string> RunSimulation(const std::string& parameters, Sampler sampler);

// The first `count` numbers of the reference generator (RANMAR) seeded with
// (seed1, seed2), for checking it against the published values.
std::vector<double> Uniforms(int seed1, int seed2, int count);

// --- building blocks ----------------------------------------------------------

// An SU(2) element as the quaternion a0 + i (a1 s1 + a2 s2 + a3 s3).
struct Quaternion {
  double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
};

// The links of an array of another type, four per site (anything with the
// components a0 .. a3), for the reference to work on.
template <class Link>
std::vector<Quaternion> LinksFrom(const Link (*links)[4], int volume) {
  std::vector<Quaternion> v;
  for (int s = 0; s < volume; ++s)
    for (int mu = 0; mu < 4; ++mu) v.push_back({links[s][mu].a0, links[s][mu].a1, links[s][mu].a2, links[s][mu].a3});
  return v;
}

// One trial of a heat-bath sampler of a0 with density
// sqrt(1 - a0^2) exp(alpha a0) from its uniform draws r: the candidate and
// whether the trial accepts it. Kennedy–Pendleton (four draws): an
// exponential delta = X1 cos^2(2 pi r3) + X2 of mean 3/(2 alpha), a0 = 1 -
// delta accepted with probability sqrt(1 - delta/2); Creutz (two draws): a0
// from exp(alpha a0) by inversion, accepted with probability sqrt(1 - a0^2).
struct Trial {
  double a0;
  bool accepted;
};
int DrawsPerTrial(Sampler sampler);
Trial SamplerTrial(Sampler sampler, double alpha, const double* r);

// Site arithmetic of a periodic lattice with extents n: site s = x3 + N3 (x0
// + N0 (x1 + N1 x2)), x3 fastest, then x0, x1, x2; every coordinate is
// taken modulo its extent.
struct Geometry {
  std::array<int, 4> n;
  explicit Geometry(const std::array<int, 4>& extents) : n(extents) {}
  int Volume() const { return n[0] * n[1] * n[2] * n[3]; }
  int Site(std::array<int, 4> x) const;
  std::array<int, 4> Coords(int s) const;
  // The site reached from s by `steps` steps in direction mu.
  int Step(int s, int mu, int steps) const;
};

// Links of a periodic lattice (link (s, mu) at 4 s + mu, the identity at
// construction) and the operations of the Wilson-action updates and the
// measurements on them. Every random number is taken from `uniform`, in the
// order the programs draw them.
class Field : public Geometry {
 public:
  Field(const std::array<int, 4>& extents, double betap, Sampler sampler, std::function<double()> uniform);

  std::vector<Quaternion> links;
  double betap;  // the coupling of the heat bath
  Sampler sampler;
  std::function<double()> uniform;

  Quaternion& L(int s, int mu) { return links[4 * static_cast<size_t>(s) + mu]; }
  const Quaternion& L(int s, int mu) const { return links[4 * static_cast<size_t>(s) + mu]; }

  // Each link (1 - 2 r, a random direction of length sqrt(1 - a0^2)).
  void RandomStart();
  // A vector of length r in a uniformly random direction: cos of the polar
  // angle from the first draw, the azimuth from the second.
  void RandomDirection(double r, double& x, double& y, double& z);

  // The staple in the plane (mu, nu) on the positive (d > 0) or negative
  // side, and the sum V of the six: link (s, mu) times V is the sum of its
  // plaquettes. The second form reads the links of another array.
  Quaternion Staple(int s, int mu, int nu, int d) const;
  Quaternion StapleSum(int s, int mu) const;
  Quaternion StapleSum(const std::vector<Quaternion>& other, int s, int mu) const;

  // a0 drawn by whole trials of the sampler.
  double SampleA0(double alpha);
  // The heat-bath candidate for link (s, mu): (Y X) U with X = (U V)^dagger
  // / k, k = |U V|, Y = (a0, random direction), a0 sampled at k betap. Not
  // stored.
  Quaternion HeatBath(int s, int mu);
  // The over-relaxation candidate V U V / |V|^2, conjugated. Not stored.
  Quaternion OverRelax(int s, int mu) const;
  // One heat-bath sweep, then `overRelaxations` over-relaxation sweeps;
  // links in site order, directions 0 to 3, each stored at once.
  void Sweep(int overRelaxations);
  // Heat bath on the slab between time slices tin and tfi: all links of the
  // inner slices and the time links leaving slice tin.
  void Slab(int tin, int tfi);

  // The average over all 6 V plaquettes of the character chi_j.
  double PlaquetteCharacter(int j) const;
  // The average of 2 a0 = Tr over all size x size Wilson loops.
  double WilsonLoop(int size) const;
  // The two-level Polyakov-loop correlator for separations 0 .. n along
  // direction 0, over slabs two slices thick with 100 refreshes each
  // (`refresh(tin, tin + 2)` between measurements), added to cor; with
  // loops, the large r x N3 Wilson loops added to them.
  void MultilevelCorrelator(int n, const std::function<void(int, int)>& refresh, std::vector<double>& cor,
                            std::vector<double>* loops);
};

// The links of the lattice of half the extents (its site y at site 2y of
// f), from the links of f: type 1 Swendsen decimation, the product of two
// links plus w times the six detours around them; type 2 double smeared
// blocking, two smearing steps U -> (1 - 6w) U + w V^dagger over the whole
// lattice, then the product of two smeared links. Each normalised.
std::vector<Quaternion> Block(const Field& f, int type, double w);

// Microcanonical demons, one energy per representation, each kept within
// (-5, 5), on their own copy of the first lattice they are given (which
// keeps that lattice's generator).
class Demons {
 public:
  Demons(int count, int representations);
  std::vector<double> energy;
  int nRep;  // representations of the local action
  std::unique_ptr<Field> own;

  // The first call copies f, later ones only its links.
  void Take(const Field& f);
  // -sum over the six plaquettes of link (s, mu) = cand of chi_r / (r + 1),
  // r = 1 .. nRep.
  std::vector<double> LocalAction(const Quaternion& cand, int s, int mu) const;
  // `count` passes over every link (one for count 0, which changes no link;
  // none below): a random change of the link, taken if every demon can pay
  // for it. Returns the energies averaged over the visits.
  std::vector<double> Run(int count);
};

}  // namespace reference

#endif
