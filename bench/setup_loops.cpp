// The device test loops' per-frame work on the test scene (a wall at 0.6 m
// and two 7 cm spheres at 0.55 m, 1280 x 1024 infrared images):
//  - TestLoopPass: frames per second of the test loop's measurement pass
//    (dots of both images, triangulation, three reprojection-error images,
//    the beam-window plane, the colour overlay and the display) on a
//    replayed recording of the scene, counted as items per second.
//  - FindSpheres: the set-up loops' sphere search (a radius search and a
//    sphere fit per point) on the points the scanner triangulates there.
//  - EigenRansacSpheres: the peer on the same points, a RANSAC sphere
//    detection written with Eigen (PCL is not packaged here and Open3D 0.16
//    has no sphere model): 4-point samples (a random point and three of its
//    neighbours within 5 cm), 1 mm inlier band, radius 0.06 to 0.08, 2000
//    samples per sphere, two spheres taken one after the other, each refitted
//    by least squares over its inliers. The samples are drawn in an OpenMP
//    loop, each from a generator of its own, so the row's result does not
//    depend on the thread count.
//  - RobustPlane and Open3DSegmentPlane: the beam-window plane's two-pass
//    rejection beside Open3D's RANSAC plane segmentation (1 mm, 3 points,
//    1000 iterations) on the wall between the spheres; both rows select the
//    window's points from the frame's in their timed loop.
// Each sphere row reports the worst radius error ("radius_err_mm") and the
// worst centre error ("centre_err_mm") against the scene's truth; the plane
// rows the plane's distance error ("dist_err_mm"). The sphere and plane rows
// run on 1 and 8 threads (the robust plane itself runs on one).
#include "TamLib/AttrContainer.h"
#include "sim/calibration/Captures.h"
#include "src/Base/AttrAccess.h"
#include "src/Devices/VgOrvandine.h"
#include "src/Projector/ProjectorDeviceAccess.h"
#include "src/Projector/SetupFits.h"
#include "src/Projector/SetupLoops.h"
#include "src/Projector/TestLoopPass.h"
#include "tests/support/ScratchFolder.h"

#include "bench/ThreadLimit.h"

#include <benchmark/benchmark.h>

#ifdef KYR_BENCH_OPEN3D
#include <open3d/geometry/PointCloud.h>
#endif

#include <cmath>
#include <memory>
#include <random>
#include <tuple>

namespace fs = std::filesystem;
using Vek_1_1::String;
using namespace Kyr::Projector;

namespace {

struct Scene {
    scratch_test::ScratchFolder scratch{"bench-setup-loops"};
    sim::CaptureFiles files;
    std::unique_ptr<VgOrvandine> device;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> options{new Tamv6m2p4i30t0::AttrContainer()};
    std::vector<cv::Point3f> points; // the first frame's triangulated points
    std::vector<std::int32_t> flags;
    cv::Mat beams;
    cv::Vec3d sphere[2];
    double wall = 0.0;

    Scene()
    {
        sim::TestScenePlan plan;
        plan.frames = 8;
        plan.doubleModeFirst = 100;
        plan.doubleModeLast = 0;
        files = sim::writeTestSceneCapture(plan, scratch.path() / "capture");
        VgCaptureDevice::setCalibrationFolder(String(files.folder.string().c_str()));
        options->init();
        setOptionByName<int>(*options, String(L"PlaneFitWidth"), 120);
        rewind();
        Reconstructor_laserdots_3D& r = *ProjectorDeviceAccess::reconstructor(*device);
        VgCaptureCalibration calibration;
        device->getCalibration(calibration);
        beams = calibration.getCustomMatrix(String(L"laser_beams"));
        device->grab(true);
        cv::Mat ir0, ir1;
        device->retrieve(ir0, VgCaptureDevice::IrRight);
        device->retrieve(ir1, VgCaptureDevice::IrLeft);
        std::vector<cv::Point2f> d0, d1;
        VgOrvandine::findDots(ir0, ir1, d0, d1, true, nullptr, nullptr, options.get());
        r.triangulatePoints(d0, d1, points, flags, false);
        rewind();
        const sim::ScannerRig rig = sim::makeRigTruth().rig;
        const sim::Pose toColour = rig.colourToRig().inverse();
        sphere[0] = toColour.apply({0.15, 0, 0.55});
        sphere[1] = toColour.apply({-0.15, 0, 0.55});
        wall = 0.6 - rig.colourToRig().t[2];
    }
    // The device on the recording's first frame, its reconstructor set up as the test loop does.
    void rewind()
    {
        device = std::make_unique<VgOrvandine>(options);
        device->open(String(files.recording.string().c_str()), String(L""), options);
        VgCaptureCalibration calibration;
        device->getCalibration(calibration);
        prepareTestLoopReconstructor(*ProjectorDeviceAccess::reconstructor(*device), calibration, false);
    }
    void score(benchmark::State& state, const std::vector<cv::Vec4f>& spheres) const
    {
        double radius = 0, centre = 0;
        for (const auto& s : spheres) {
            radius = std::max(radius, std::abs(s[3] - 0.07));
            const cv::Vec3d c(s[0], s[1], s[2]);
            centre = std::max(centre, std::min(cv::norm(c - sphere[0]), cv::norm(c - sphere[1])));
        }
        state.counters["spheres"] = static_cast<double>(spheres.size());
        state.counters["radius_err_mm"] = radius * 1000.0;
        state.counters["centre_err_mm"] = centre * 1000.0;
        state.counters["points"] = static_cast<double>(points.size());
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_TestLoopPass(benchmark::State& state)
{
    Scene& s = scene();
    s.rewind();
    auto pass = std::make_unique<TestLoopPass>(*s.device, nullptr, *ProjectorDeviceAccess::reconstructor(*s.device),
                                               nullptr, nullptr, TestLoopPass::Variant{});
    int measured = 0;
    for (auto _ : state) {
        PassEnd end = pass->measure();
        if (end == PassEnd::Ended) { // the recording's end: from its start again
            state.PauseTiming();
            s.rewind();
            pass = std::make_unique<TestLoopPass>(*s.device, nullptr, *ProjectorDeviceAccess::reconstructor(*s.device),
                                                  nullptr, nullptr, TestLoopPass::Variant{});
            state.ResumeTiming();
            end = pass->measure();
        }
        if (end == PassEnd::Measured) {
            pass->finish();
            ++measured;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["measured"] = measured;
}
BENCHMARK(BM_TestLoopPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void threadArgs(benchmark::internal::Benchmark* b)
{
    for (long t : bench_threads::kThreadCounts)
        b->Arg(t);
}

void BM_FindSpheres(benchmark::State& state)
{
    Scene& s = scene();
    const bench_threads::ThreadLimit threads(state.range(0));
    std::vector<cv::Vec4f> spheres;
    std::vector<int> queries;
    for (auto _ : state)
        benchmark::DoNotOptimize(findSpheres(s.points, spheres, queries));
    s.score(state, spheres);
}
BENCHMARK(BM_FindSpheres)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// RANSAC: the sphere through four sampled points, the most inliers within
// 1 mm; its inliers refitted and removed, then the next sphere.
struct Hypothesis {
    std::size_t count = 0;
    int sample = 0;
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    double radius = 0;
    // More inliers, then the earlier sample: the same winner on any thread count.
    bool beats(const Hypothesis& o) const { return std::tie(count, o.sample) > std::tie(o.count, sample); }
};

Hypothesis sampleSphere(const std::vector<Eigen::Vector3d>& points, unsigned seed, int sample)
{
    std::mt19937 rng(seed * 1000003u + static_cast<unsigned>(sample));
    std::uniform_int_distribution<std::size_t> pick(0, points.size() - 1);
    const Eigen::Vector3d& first = points[pick(rng)];
    std::vector<std::size_t> near;
    for (std::size_t k = 0; k < points.size(); ++k)
        if ((points[k] - first).squaredNorm() < 0.0025)
            near.push_back(k);
    Hypothesis h;
    h.sample = sample;
    if (near.size() < 4)
        return h;
    std::uniform_int_distribution<std::size_t> local(0, near.size() - 1);
    const std::vector<Eigen::Vector3d> four{first, points[near[local(rng)]], points[near[local(rng)]],
                                            points[near[local(rng)]]};
    if (fitSphere(h.centre, h.radius, four) < 0 || !(h.radius > 0.06 && h.radius < 0.08))
        return h;
    for (const auto& p : points)
        h.count += std::abs((p - h.centre).norm() - h.radius) < 0.001 ? 1 : 0;
    return h;
}

std::vector<cv::Vec4f> ransacSpheres(const std::vector<cv::Point3f>& input, int count, unsigned seed)
{
    std::vector<Eigen::Vector3d> points;
    for (const auto& p : input)
        points.emplace_back(p.x, p.y, p.z);
    std::vector<cv::Vec4f> out;
    for (int s = 0; s < count && points.size() > 100; ++s) {
        Hypothesis best;
#pragma omp parallel
        {
            Hypothesis mine;
#pragma omp for schedule(static) nowait
            for (int it = 0; it < 2000; ++it) {
                const Hypothesis h = sampleSphere(points, seed * 7919u + static_cast<unsigned>(s), it);
                if (h.beats(mine))
                    mine = h;
            }
#pragma omp critical
            if (mine.beats(best))
                best = mine;
        }
        if (best.count < 50)
            break;
        std::vector<Eigen::Vector3d> inliers, rest;
        for (const auto& p : points)
            (std::abs((p - best.centre).norm() - best.radius) < 0.001 ? inliers : rest).push_back(p);
        fitSphere(best.centre, best.radius, inliers);
        out.emplace_back(static_cast<float>(best.centre.x()), static_cast<float>(best.centre.y()),
                         static_cast<float>(best.centre.z()), static_cast<float>(best.radius));
        points.swap(rest);
    }
    return out;
}

void BM_EigenRansacSpheres(benchmark::State& state)
{
    Scene& s = scene();
    const bench_threads::ThreadLimit threads(state.range(0));
    std::vector<cv::Vec4f> spheres;
    unsigned seed = 1;
    for (auto _ : state)
        spheres = ransacSpheres(s.points, 2, seed++);
    s.score(state, spheres);
}
BENCHMARK(BM_EigenRansacSpheres)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RobustPlane(benchmark::State& state)
{
    Scene& s = scene();
    const bench_threads::ThreadLimit threads(state.range(0));
    std::vector<int> ids;
    PlaneParam plane;
    for (auto _ : state)
        plane = fitPlaneInBeamWindow(s.points, s.flags, s.beams, *s.options, ids);
    state.counters["dist_err_mm"] = std::abs(plane.distance() - s.wall) * 1000.0;
    state.counters["rms_mm"] = plane.rms * 1000.0;
    state.counters["inliers"] = static_cast<double>(ids.size());
}
BENCHMARK(BM_RobustPlane)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KYR_BENCH_OPEN3D
void BM_Open3DSegmentPlane(benchmark::State& state)
{
    Scene& s = scene();
    const bench_threads::ThreadLimit threads(state.range(0));
    // The same window's points as the robust plane takes, selected in the
    // timed loop as the robust plane selects them.
    Eigen::Vector4d model = Eigen::Vector4d::Zero();
    std::size_t points = 0;
    for (auto _ : state) {
        open3d::geometry::PointCloud cloud;
        for (std::size_t i = 0; i < s.points.size(); ++i) {
            const int beam = s.flags[i] & 0xFFFF;
            const double x = s.beams.at<double>(beam, 1), y = s.beams.at<double>(beam, 2);
            if (std::abs(x) < 120 && std::abs(y) < 200)
                cloud.points_.emplace_back(s.points[i].x, s.points[i].y, s.points[i].z);
        }
        auto [plane, inliers] = cloud.SegmentPlane(0.001, 3, 1000);
        model = plane;
        points = cloud.points_.size();
        benchmark::DoNotOptimize(inliers.data());
    }
    state.counters["dist_err_mm"] = std::abs(std::abs(model[3]) / model.head<3>().norm() - s.wall) * 1000.0;
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_Open3DSegmentPlane)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
