// The local bundle adjustment of a key frame at the sizes of the live loop:
// the frames since the previous key frame adjusted against four fixed key
// frames, with the few hundred targets they track. The live budget is 125 ms
// per frame (8 frames per second) and the adjustment runs on every key frame.
// Ceres solves the same problem (dense Schur) for comparison.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "src/Bundler/Estimator.h"
#include "src/Bundler/LocalBundler.h"
#include "src/Bundler/ProjectionModel.h"
#include "src/DataStructures/FrameFlag.h"
#include "tests/src/Bundler/CeresReference.h"
#include "tests/src/Bundler/SyntheticSequence.h"

using namespace Tamv6m2p4i30t0;

namespace {

// Two benchmark families, the second built only with KYR_HAVE_CERES, run the same adjustment over
// the same grid of sizes. Each builds one synthetic sequence per row with window(), and
// startState() puts it back to the same perturbed start before every iteration, with the clock
// paused. The solved poses and targets end up in that sequence, so reprojectionRms() judges both
// solvers by the same measure. The counters hold the values of the last iteration.
constexpr int FixedKeyFrames = 4;

// The live window: fixed key frames first, then the free frames; every
// frame sees most of the targets, half of the features carry a depth.
kyrtest::SequenceOptions window(int freeFrames, int targets)
{
    kyrtest::SequenceOptions o;
    o.frames = FixedKeyFrames + freeFrames;
    o.targets = targets;
    o.noise = 0.5 / 500.0;
    o.fraction3d = 0.5;
    o.depthNoise = 0.002;
    o.seed = 23;
    // A fixed pattern instead of a random draw, so each run gets the same gaps: one target in ten
    // is missing per frame. Frame 0 misses targets 0, 10, 20; frame 1 misses 7, 17, 27, since 31 +
    // 7 * 17 = 150.
    o.sees = [](int i, int j) { return (i * 31 + j * 17) % 10 != 0; };
    return o;
}

// Must run before each solve: the previous one left its result in the sequence, and without the
// reset the next would start from solved values.
void startState(kyrtest::SyntheticSequence& s)
{
    s.reset();
    s.perturbAll(FixedKeyFrames, 0.004, 0.01, 0.01, 5);
    for (int i = 0; i < s.opt.frames; ++i) {
        // The flag word is replaced as a whole, so nothing a previous solve set in it survives.
        // Frames 0 to 3 also become anchors.
        std::uint32_t flags = PoseValid | BundleSelected;
        if (i < FixedKeyFrames) flags |= BundleAnchor | KeyFrame;
        s.frames[i]->flags(flags);
    }
    // The bit is added to the existing ones because others carry meaning, such as 0x4, which the
    // Ceres row tests. Unseen pairs give a null feature.
    for (int i = 0; i < s.opt.frames; ++i)
        for (int j = 0; j < s.opt.targets; ++j)
            if (Feature* f = s.feature(i, j)) f->flags(f->flags() | 0x1);
}

void BM_LocalBundler(benchmark::State& state)
{
    kyrtest::SyntheticSequence s(window(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    // The cap holds as long as this object lives, so it covers the whole measuring loop.
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(2)));
    unsigned iterations = 0;
    double rms = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        startState(s);
        state.ResumeTiming();
        // The settings of the live loop's key-frame adjustment.
        LocalBundler b;
        b.robustAdjustments(true);
        b.robustCutoff(2.5);
        // Computed with the clock running, so this estimate is part of the measured time, as are
        // the setup and the destruction of b.
        b.expectedAccuracy(Estimator::expectedAccuracy(&s.seq));
        b.maxIterations(100);
        b.markOutlier(false);
        b.updateTargetAccuracy(true);
        b.setup(&s.seq);
        b.bundle();
        iterations = b.iterations();
        state.PauseTiming();
        rms = s.reprojectionRms();
        state.ResumeTiming();
    }
    state.counters["iterations"] = iterations;
    // The rms is in units of the focal length; multiplying by it gives pixels.
    state.counters["rms_px"] = rms * s.opt.focal;
}

#ifdef KYR_HAVE_CERES
// The same window for Ceres: poses as rotation increments on the start
// quaternions plus positions, image residuals ×10 and 3-D residuals.
void BM_CeresLocalWindow(benchmark::State& state)
{
    kyrtest::SyntheticSequence s(window(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    int iterations = 0;
    double rms = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        startState(s);
        state.ResumeTiming();
        const int F = s.opt.frames, T = s.opt.targets;
        // One flat array: six values per frame (rotation increment, then position), then three per
        // target. With 8 frames and 150 targets it holds 48 + 450 = 498 values, and target 0
        // starts at 48. Ceres keeps pointers into it, so it must not be resized while the problem
        // exists.
        std::vector<double> quaternions(4 * F), parameters(6 * F + 3 * T, 0.0);
        for (int i = 0; i < F; ++i) {
            const Vek_1_1::Vec4d<double> q = s.frames[i]->quaternion();
            // q and -q are the same rotation; the sign makes x non-negative.
            const double sign = q.x < 0 ? -1.0 : 1.0;
            quaternions[4 * i] = sign * q.x;
            quaternions[4 * i + 1] = sign * q.y;
            quaternions[4 * i + 2] = sign * q.z;
            quaternions[4 * i + 3] = sign * q.w;
            const Vek_1_1::Vec3d<double> t = s.frames[i]->position();
            parameters[6 * i + 3] = t.x;
            parameters[6 * i + 4] = t.y;
            parameters[6 * i + 5] = t.z;
        }
        for (int j = 0; j < T; ++j) {
            const Vek_1_1::Vec3d<double> p = s.targets[j]->position();
            parameters[6 * F + 3 * j] = p.x;
            parameters[6 * F + 3 * j + 1] = p.y;
            parameters[6 * F + 3 * j + 2] = p.z;
        }
        ceres::Problem problem;
        for (int j = 0; j < T; ++j)
            for (int i = 0; i < F; ++i) {
                const Feature* f = s.feature(i, j);
                if (!f) continue;
                double* pose = &parameters[6 * i];
                double* X = &parameters[6 * F + 3 * j];
                const double image[3] = {10.0 * f->positionLin().x, 10.0 * f->positionLin().y, 0.0};
                problem.AddResidualBlock(
                    new ceres::AutoDiffCostFunction<kyrtest::CeresObservation, 2, 6, 3>(
                        new kyrtest::CeresObservation(&quaternions[4 * i], image, false)),
                    nullptr, pose, X);
                // A feature with a depth adds a second block on the same pose and target, giving 2
                // + 3 = 5 residuals instead of 2.
                if (!(f->flags() & 0x4)) continue;
                const double point[3] = {f->position3D().x, f->position3D().y, f->position3D().z};
                // Taken once at the measured point, so the weight stays constant during the solve.
                // ScaledLoss with a null inner loss multiplies the squared residual by it.
                const double w = Estimator::featureWeight(f, f->position3D());
                problem.AddResidualBlock(
                    new ceres::AutoDiffCostFunction<kyrtest::CeresObservation, 3, 6, 3>(
                        new kyrtest::CeresObservation(&quaternions[4 * i], point, true)),
                    new ceres::ScaledLoss(nullptr, w, ceres::TAKE_OWNERSHIP), pose, X);
            }
        // Has to follow the residual blocks, because Ceres accepts this call only for parameter
        // blocks it already knows.
        for (int i = 0; i < FixedKeyFrames; ++i) problem.SetParameterBlockConstant(&parameters[6 * i]);
        ceres::Solver::Options options;
        options.linear_solver_type = ceres::DENSE_SCHUR;
        options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
        options.max_num_iterations = 100;
        options.num_threads = static_cast<int>(state.range(2));
        options.logging_type = ceres::SILENT;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        iterations = static_cast<int>(summary.iterations.size());
        state.PauseTiming();
        // Fixed frames are skipped since their parameters did not move. For the others the solved
        // increment is composed with the start quaternion to give the full rotation.
        for (int i = FixedKeyFrames; i < F; ++i) {
            double q[4];
            ProjectionModel::composeRotation(&quaternions[4 * i], &parameters[6 * i], q);
            s.frames[i]->quaternion(Vek_1_1::Vec4d<double>(q[0], q[1], q[2], q[3]));
            s.frames[i]->position(Vek_1_1::Vec3d<double>(parameters[6 * i + 3], parameters[6 * i + 4], parameters[6 * i + 5]));
        }
        for (int j = 0; j < T; ++j)
            s.targets[j]->position({parameters[6 * F + 3 * j], parameters[6 * F + 3 * j + 1], parameters[6 * F + 3 * j + 2]});
        rms = s.reprojectionRms();
        state.ResumeTiming();
    }
    state.counters["iterations"] = iterations;
    state.counters["rms_px"] = rms * s.opt.focal;
}
#endif

void liveSizes(benchmark::internal::Benchmark* b)
{
    // Three sizes at two thread counts give six rows. The order in Args is what range(0), range(1)
    // and range(2) read.
    for (const auto& [freeFrames, targets] : {std::pair{4, 150}, {8, 300}, {16, 600}})
        for (const int threads : {1, 8}) b->Args({freeFrames, targets, threads});
    // Wall time is reported because the work is spread over worker threads, which the main
    // thread's CPU time would leave out.
    b->ArgNames({"free", "targets", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_LocalBundler)->Apply(liveSizes);
#ifdef KYR_HAVE_CERES
BENCHMARK(BM_CeresLocalWindow)->Apply(liveSizes);
#endif
