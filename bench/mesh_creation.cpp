// Mesh creation ("Selected3d:CreateMeshFromSelection") on clouds of 10^5 and
// 10^6 points: a wavy wall 1 m x 1 m with 0.3 mm noise, as a scanner's
// clipped cloud, normals unknown (the mesh estimates and orients them).
// Counters: the share of normals ("normals s") and of Open3D's Poisson
// reconstruction ("surface s"), the rest being the trim and the report;
// the mesh's triangles and depth; the machine's 1-minute load average.
#include "VekLib2/MeshCreation.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace {

std::vector<Tamv6m2p4i30t0::MeshPoint> wall(std::size_t count)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.0003);
    std::vector<Tamv6m2p4i30t0::MeshPoint> points(count);
    for (auto& p : points) {
        const double x = uniform(random), y = uniform(random);
        p.position = {x, y, 0.02 * std::sin(6.0 * x) * std::cos(4.0 * y) + noise(random)};
    }
    return points;
}

void BM_CreateMesh(benchmark::State& state)
{
    const auto points = wall(static_cast<std::size_t>(state.range(0)));
    Tamv6m2p4i30t0::MeshReport report;
    for (auto _ : state) {
        Tamv6m2p4i30t0::TriangleMesh mesh;
        if (Tamv6m2p4i30t0::createMesh(points, {}, mesh, report) != Tamv6m2p4i30t0::MeshResult::Ok)
            state.SkipWithError("no mesh");
        benchmark::DoNotOptimize(mesh.triangles.data());
    }
    state.counters["normals s"] = report.normalSeconds;
    state.counters["surface s"] = report.surfaceSeconds;
    state.counters["triangles"] = static_cast<double>(report.triangles);
    state.counters["depth"] = report.depth;
    double load[1] = {0.0};
    if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
}

} // namespace

BENCHMARK(BM_CreateMesh)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
