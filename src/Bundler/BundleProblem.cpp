/*
 * Translates a BundleProblem into the solver's flat arrays and equation tables, runs the solver
 * and copies the result back. solveBundle picks the table and solver types, and solveWith does the
 * same work for either pair. The position of an observation in its list is its equation number,
 * which lets readWeights return each weight to its origin. The problem is changed only after a
 * solved run, and fixed frames and targets keep their values.
 */
#include "src/Bundler/BundleProblem.h"

#include <cstring>

#include "src/Bundler/AlignedArray.h"
#include "src/Bundler/LevenbergMarquardt.h"
#include "src/Bundler/ProjectionModel.h"
#include "src/Bundler/Variables.h"

namespace Tamv6m2p4i30t0 {

namespace {

constexpr double SparseFill = 0.06;
constexpr int MaxSparseFrames = 10000;
constexpr double Intrinsics[5] = {10.0, 0.0, 0.0, 1.0, 0.0};

// Copies only as many values as the table's dimension, so the third value of an image observation
// is ignored. Changing the numbering here means changing readWeights too.
template <typename Table>
void enter(Table& table, const std::vector<BundleObservation>& obs)
{
    const int d = table.dimension();
    for (std::size_t e = 0; e < obs.size(); ++e) {
        const BundleObservation& o = obs[e];
        table.eqn(o.frame, o.target, static_cast<int>(e));
        std::memcpy(table.values() + d * e, o.value, sizeof(double) * static_cast<std::size_t>(d));
        table.weights()[e] = o.weight;
    }
}

void readWeights(const EquationsBase& table, std::vector<BundleObservation>& obs)
{
    for (std::size_t e = 0; e < obs.size(); ++e) obs[e].weight = table.weights()[e];
}

// Costs are half of the recorded errors: an error of 8 is reported as cost 4.
LeastSquares::Summary summaryOf(const double* info)
{
    LeastSquares::Summary s;
    s.termination = terminationOf(static_cast<int>(info[InfoStopCode]));
    s.iterations = static_cast<int>(info[InfoIterations]);
    s.initialCost = 0.5 * info[InfoInitialError];
    s.finalCost = 0.5 * info[InfoFinalError];
    return s;
}

template <typename Table, typename Solver>
BundleOutcome solveWith(BundleProblem& p, const LevenbergMarquardtParameter& parameter, BundleTables kind)
{
    BundleOutcome out;
    out.tables = kind;
    const int F = static_cast<int>(p.frames.size());
    const int T = static_cast<int>(p.targets.size());
    // Six values per frame come first, then three per target: 2 frames and 5 targets take 27
    // values, with targets starting at index 12.
    AlignedArray<double> parameters(static_cast<std::size_t>(3 * (2 * F + T)));
    AlignedArray<double> quaternions(static_cast<std::size_t>(4 * F));
    // AlignedArray does not initialise its memory. The zeros also matter as start values: each
    // frame's three rotation parameters begin at 0, and its start rotation goes into the
    // quaternion array instead.
    std::memset(parameters.data(), 0, sizeof(double) * parameters.size());
    std::memset(quaternions.data(), 0, sizeof(double) * quaternions.size());
    Variables variables(parameters.data(), quaternions.data(), Intrinsics);
    for (int i = 0; i < F; ++i) {
        std::memcpy(parameters.data() + 6 * i + 3, p.frames[static_cast<std::size_t>(i)].position, 3 * sizeof(double));
        variables.setQuaternion(i, p.frames[static_cast<std::size_t>(i)].quaternion);
    }
    for (int j = 0; j < T; ++j)
        std::memcpy(parameters.data() + 6 * F + 3 * j, p.targets[static_cast<std::size_t>(j)].position,
                    3 * sizeof(double));

    Table image(F, p.fixedFrames, T, p.fixedTargets, static_cast<int>(p.image.size()), 2);
    Table points(F, p.fixedFrames, T, p.fixedTargets, static_cast<int>(p.points.size()), 3);
    if (image.valid()) enter(image, p.image);
    if (points.valid()) enter(points, p.points);

    Solver solver;
    solver.parameter(parameter);
    out.solverResult = solver.calcStructure(&image, &points, &variables, out.info);
    out.summary = summaryOf(out.info);
    // Leaves before anything is written back, so the caller still has its start values and
    // weights; the outcome carries the solver's record.
    if (!out.solved()) return out;

    if (image.valid()) readWeights(image, p.image);
    if (points.valid()) readWeights(points, p.points);
    for (int j = p.fixedTargets; j < T; ++j)
        std::memcpy(p.targets[static_cast<std::size_t>(j)].position, parameters.data() + 6 * F + 3 * j,
                    3 * sizeof(double));
    for (int i = p.fixedFrames; i < F; ++i) {
        BundleFrame& f = p.frames[static_cast<std::size_t>(i)];
        std::memcpy(f.position, parameters.data() + 6 * i + 3, 3 * sizeof(double));
        // The solver's rotation parameters are relative to the start quaternion, so the two must
        // be composed to get the final rotation.
        ProjectionModel::composeRotation(quaternions.data() + 4 * i, parameters.data() + 6 * i, f.quaternion);
    }
    return out;
}

} // namespace

// For 20 frames and 100 targets the threshold is about 120 equations: 100 in each table choose
// sparse, 150 in either choose dense. Without frames or targets the threshold is 0 and the choice
// is dense.
BundleTables chooseTables(int frames, int targets, long long imageEquations, long long pointEquations)
{
    const double threshold = SparseFill * static_cast<double>(frames) * static_cast<double>(targets);
    return static_cast<double>(imageEquations) < threshold && static_cast<double>(pointEquations) < threshold
               ? BundleTables::Sparse
               : BundleTables::Dense;
}

BundleOutcome solveBundle(BundleProblem& problem, const LevenbergMarquardtParameter& parameter, BundleTables tables)
{
    // The limit is exclusive: 10000 frames already go to the dense tables, and the outcome then
    // names Dense, whatever was asked for.
    if (tables == BundleTables::Sparse && static_cast<int>(problem.frames.size()) < MaxSparseFrames)
        return solveWith<SparseEquations, SparseLevenbergMarquardt>(problem, parameter, BundleTables::Sparse);
    return solveWith<DenseEquations, DenseLevenbergMarquardt>(problem, parameter, BundleTables::Dense);
}

} // namespace Tamv6m2p4i30t0
