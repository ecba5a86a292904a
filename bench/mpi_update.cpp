// Costs of the parallel program's update on one process: heat-bath and
// over-relaxation sweeps of a 16^4 lattice at beta = 2.5 (after 10
// heat-bath sweeps from a random start), in ns per link update.
//
//   build/gauge-sim-bench-mpi-update [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>
#include <mpi.h>

#include <cstdlib>
#include <memory>

#include "draws.h"
#include "grid.h"
#include "heatbath.h"
#include "linkhalo.h"
#include "updater.h"

namespace {

struct Setup {
  Grid grid;
  std::unique_ptr<LinkField> field;
  Draws draws{1};
  std::unique_ptr<ParallelUpdater> updater;
  std::uint32_t step = 0;

  explicit Setup(Sampler sampler) {
    const char* e = std::getenv("GAUGE_SIM_BENCH_EXTENT");
    const int n = e ? std::atoi(e) : 16;
    const int N[4] = {n, n, n, n}, none[4] = {0, 0, 0, 0}, one[3] = {1, 1, 1};
    Grid::Make(MPI_COMM_WORLD, N, none, &grid);
    field = std::make_unique<LinkField>(grid, one, one);
    int y[4];
    for (y[2] = 0; y[2] < grid.l[2]; ++y[2])
      for (y[1] = 0; y[1] < grid.l[1]; ++y[1])
        for (y[0] = 0; y[0] < grid.l[0]; ++y[0])
          for (y[3] = 0; y[3] < grid.l[3]; ++y[3]) {
            int x[4];
            for (int mu = 0; mu < 4; ++mu) x[mu] = grid.origin[mu] + y[mu];
            const auto s = static_cast<std::uint32_t>(grid.GlobalIndex(x));
            for (int mu = 0; mu < 4; ++mu)
              field->At(y)[mu] = RandomElement(draws, Stream::kStart, {s, 0, static_cast<std::uint32_t>(mu)});
          }
    updater = std::make_unique<ParallelUpdater>(*field, sampler, draws, 2.5);
    for (int i = 0; i < 10; ++i) updater->HeatBathSweep(step++);
  }
  double Links() const { return 4.0 * static_cast<double>(grid.LocalVolume()); }
};

Setup& Lattice(Sampler s) {
  static Setup kp(Sampler::kKennedyPendleton), creutz(Sampler::kCreutz);
  return s == Sampler::kKennedyPendleton ? kp : creutz;
}

void HeatBath(benchmark::State& state, Sampler sampler) {
  Setup& s = Lattice(sampler);
  for (auto _ : state) s.updater->HeatBathSweep(s.step++);
  state.counters["ns_per_link"] = benchmark::Counter(s.Links() * static_cast<double>(state.iterations()) * 1e-9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void OverRelaxation(benchmark::State& state) {
  Setup& s = Lattice(Sampler::kKennedyPendleton);
  for (auto _ : state) s.updater->OverRelaxationSweep();
  state.counters["ns_per_link"] = benchmark::Counter(s.Links() * static_cast<double>(state.iterations()) * 1e-9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(HeatBath, KP, Sampler::kKennedyPendleton)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HeatBath, Creutz, Sampler::kCreutz)->Unit(benchmark::kMillisecond);
BENCHMARK(OverRelaxation)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  MPI_Finalize();
  return 0;
}
