// Time per call of the extended calibration's camera-model functions, the
// closed forms beside Ceres's automatic differentiation of the same model
// templates (AutoDiffCostFunction over the pose and target blocks, with the
// intrinsic set and reference quaternions held in the functor). Calls cycle
// through 4096 random inputs of the ordinary domain, so that the figures are
// those of varying data in the cache. The extended bundle adjustment calls
// imagePointExtJacobian for every image equation and pointInCameraExt for
// every 3-D equation, once per iteration.
#include <benchmark/benchmark.h>

#include "tests/src/ProjectionDerivatives/ModelHarness.h"

#ifdef KYR_HAVE_CERES
#include <ceres/ceres.h>
#endif

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace kyrtest::projection;

namespace {

constexpr std::size_t kPool = 4096;

const std::vector<Inputs>& pool()
{
    static const std::vector<Inputs> inputs = [] {
        std::mt19937_64 rng(52);
        std::vector<Inputs> v;
        for (std::size_t i = 0; i < kPool; ++i) v.push_back(randomInputs(rng, true));
        return v;
    }();
    return inputs;
}

template <Fn fn>
void BM_ClosedForm(benchmark::State& state)
{
    const std::vector<Inputs>& inputs = pool();
    double out[45];
    std::size_t i = 0;
    for (auto _ : state) {
        evaluate(fn, inputs[i++ % kPool], out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

BENCHMARK_TEMPLATE(BM_ClosedForm, Fn::PointInCamera);
BENCHMARK_TEMPLATE(BM_ClosedForm, Fn::ImagePoint);
BENCHMARK_TEMPLATE(BM_ClosedForm, Fn::PointInCameraExt);
BENCHMARK_TEMPLATE(BM_ClosedForm, Fn::ImagePointExt);
BENCHMARK_TEMPLATE(BM_ClosedForm, Fn::PointInCameraJacobian);
BENCHMARK_TEMPLATE(BM_ClosedForm, Fn::ImagePointJacobian);
BENCHMARK_TEMPLATE(BM_ClosedForm, Fn::PointInCameraExtJacobian);
BENCHMARK_TEMPLATE(BM_ClosedForm, Fn::ImagePointExtJacobian);

#ifdef KYR_HAVE_CERES

// One model as a Ceres cost: blocks (vf, tf, P), or (ve, te, vf, tf, P) for
// the extended models; the residual is the model's value.
template <Fn model>
struct CeresModel {
    Inputs fixed; // the intrinsic set and the reference quaternions

    template <class T>
    bool operator()(const T* vf, const T* tf, const T* P, T* residual) const
    {
        ModelInputs<T> in = convert<T>(static_cast<const ModelInputs<double>&>(fixed));
        return run(in, vf, tf, P, residual);
    }

    template <class T>
    bool operator()(const T* ve, const T* te, const T* vf, const T* tf, const T* P, T* residual) const
    {
        ModelInputs<T> in = convert<T>(static_cast<const ModelInputs<double>&>(fixed));
        std::copy(ve, ve + 3, in.ve.begin());
        std::copy(te, te + 3, in.te.begin());
        return run(in, vf, tf, P, residual);
    }

    template <class T>
    static bool run(ModelInputs<T>& in, const T* vf, const T* tf, const T* P, T* residual)
    {
        std::copy(vf, vf + 3, in.vf.begin());
        std::copy(tf, tf + 3, in.tf.begin());
        std::copy(P, P + 3, in.P.begin());
        evaluate(model, in, residual);
        return true;
    }
};

template <Fn model>
ceres::CostFunction* ceresCost()
{
    auto* functor = new CeresModel<model>{pool()[0]};
    if constexpr (isExtended(model))
        return new ceres::AutoDiffCostFunction<CeresModel<model>, rows(model), 3, 3, 3, 3, 3>(functor);
    else
        return new ceres::AutoDiffCostFunction<CeresModel<model>, rows(model), 3, 3, 3>(functor);
}

// The value and (with `derivatives`) the Jacobian blocks of one model.
template <Fn model, bool derivatives>
void BM_Ceres(benchmark::State& state)
{
    const std::unique_ptr<ceres::CostFunction> cost(ceresCost<model>());
    std::vector<Inputs> inputs = pool();
    constexpr bool extended = isExtended(model);
    double residual[3];
    double blocks[5][9];
    double* jacobians[5] = {blocks[0], blocks[1], blocks[2], blocks[3], blocks[4]};
    std::size_t i = 0;
    for (auto _ : state) {
        Inputs& in = inputs[i++ % kPool];
        const double* extendedBlocks[5] = {in.ve.data(), in.te.data(), in.vf.data(), in.tf.data(), in.P.data()};
        const double* const* parameters = extended ? extendedBlocks : extendedBlocks + 2;
        cost->Evaluate(parameters, residual, derivatives ? jacobians : nullptr);
        benchmark::DoNotOptimize(residual);
        benchmark::DoNotOptimize(blocks);
        benchmark::ClobberMemory();
    }
}

BENCHMARK_TEMPLATE(BM_Ceres, Fn::PointInCamera, false);
BENCHMARK_TEMPLATE(BM_Ceres, Fn::ImagePoint, false);
BENCHMARK_TEMPLATE(BM_Ceres, Fn::PointInCameraExt, false);
BENCHMARK_TEMPLATE(BM_Ceres, Fn::ImagePointExt, false);
BENCHMARK_TEMPLATE(BM_Ceres, Fn::PointInCamera, true);
BENCHMARK_TEMPLATE(BM_Ceres, Fn::ImagePoint, true);
BENCHMARK_TEMPLATE(BM_Ceres, Fn::PointInCameraExt, true);
BENCHMARK_TEMPLATE(BM_Ceres, Fn::ImagePointExt, true);

#endif

} // namespace
