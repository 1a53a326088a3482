#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include <opencv2/flann.hpp>
#include <tbb/global_control.h>

#include "tests/support/ReconstructionFixture.h"
#include "src/Reconstruction/laserdot_detector_2d.h"

using recon_test::correctFraction;
using recon_test::planeAt;
using recon_test::world;

namespace {

ReconstructorSettings noCompensation()
{
    ReconstructorSettings s;
    s.projectorAutoCompensation = 0;
    return s;
}

double rmsToPlane(const std::vector<cv::Point3f>& pts, double z)
{
    double sum = 0;
    for (const auto& p : pts)
        sum += (p.z - z) * (p.z - z);
    return std::sqrt(sum / std::max<std::size_t>(pts.size(), 1));
}

} // namespace

TEST(ReconstructorSetup, RectifiesAllThreePairsAndTakesThePattern)
{
    const auto r = world().makeReconstructor();
    EXPECT_EQ(r.getNumBeams(), world().pattern.size());
    EXPECT_EQ(r.view(0).horizontal[1], 1);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            if (a != b) {
                EXPECT_FALSE(r.view(a).rectP[b].empty()) << a << "," << b;
            }
    const cv::Point2f far(FLT_MAX, FLT_MAX);
    EXPECT_EQ(r.getProjectorCoordinate(-1), far);
    EXPECT_EQ(r.getProjectorCoordinate(r.getNumBeams()), far);
    EXPECT_EQ(r.getProjectorCoordinate(0), cv::Point2f(world().pattern.coordinate(0)));
    // Every beam list starts with its 8 nearest other beams; bright beams add 8 bright ones.
    const auto& nb = r.getBeamNeighbours();
    ASSERT_EQ(static_cast<int>(nb.size()), world().pattern.size());
    for (int i = 0; i < world().pattern.size(); i += 97)
        EXPECT_EQ(nb[i].size(), world().pattern.isBright(i) ? 16u : 8u) << i;
}

TEST(ReconstructorSetup, MissingChannelKeepsTheOldSensors)
{
    auto r = world().makeReconstructor();
    const auto before = r.view(2).sensor;
    VgCaptureCalibration partial = world().calibration;
    partial.setCameraCalibration(VgCaptureCalibration::kProjector, nullptr);
    r.setCalibrationAndPrepare(partial);
    EXPECT_EQ(r.view(2).sensor, before);
}

TEST(ReconstructorSetup, RefusesBeamTablesOfTheWrongShapeOrSize)
{
    auto r = world().makeReconstructor();
    const int beams = r.getNumBeams();
    EXPECT_FALSE(r.set_LaserBeamsFromCalib(cv::Mat::zeros(10, 2, CV_64F)));
    EXPECT_FALSE(r.set_LaserBeamsFromCalib(cv::Mat::zeros(65536, 3, CV_64F)));
    EXPECT_EQ(r.getNumBeams(), beams);
    // The projector calibration's tables carry a fourth column (the design point's depth).
    cv::Mat wide;
    cv::hconcat(world().pattern.beams, cv::Mat(world().pattern.beams.rows, 1, CV_64F, cv::Scalar(1000.0)), wide);
    ASSERT_TRUE(r.set_LaserBeamsFromCalib(wide));
    EXPECT_EQ(r.getNumBeams(), beams);
    // No bright beam: bright-only mode has no projector coordinates.
    cv::Mat dim = world().pattern.beams.clone();
    dim.col(0).setTo(0.5);
    ASSERT_TRUE(r.set_LaserBeamsFromCalib(dim));
    r.useBrightOnly(true);
    EXPECT_EQ(r.getNumBeams(), 0);
}

TEST(ReconstructorSetup, UncertaintiesLastUntilTheNextPatternReset)
{
    auto r = world().makeReconstructor();
    r.setUncertainties(0.5, 0.6, 0.7);
    EXPECT_DOUBLE_EQ(r.view(2).uncertainty, 0.7);
    r.resetPattern();
    EXPECT_DOUBLE_EQ(r.view(0).uncertainty, 0.2);
    EXPECT_DOUBLE_EQ(r.view(2).uncertainty, 0.2);
    r.useBrightOnly(true);
    EXPECT_DOUBLE_EQ(r.view(0).uncertainty, 1.0);
    EXPECT_DOUBLE_EQ(r.view(2).uncertainty, 2.0);
}

// The main path: a plane at 1 m, every visible dot detected with 0.05 px noise.
TEST(ReconstructorTriangulation, PlaneAtOneMetreGivesCorrectTriplesNearTheNoiseFloor)
{
    const double noise = 0.05;
    const auto frame = world().project(planeAt(1.0), {}, noise);
    ASSERT_GT(frame.dots0.size(), 9000u);
    auto r = world().makeReconstructor(noCompensation());
    std::vector<cv::Point3f> pts;
    std::vector<std::int32_t> flags;
    const int n = r.triangulatePoints(frame.dots0, frame.dots1, pts, flags, false);
    int correct = 0;
    EXPECT_GT(correctFraction(r, frame, &correct), 0.999);
    RecordProperty("visible_dots", static_cast<int>(frame.dots0.size()));
    RecordProperty("correct_points", correct);
    ASSERT_EQ(static_cast<int>(flags.size()), n);

    // The search finds the true triple of (nearly) every visible dot; the
    // ones it loses go in the resolution of shared points.
    std::vector<char> found(frame.dots0.size(), 0);
    {
        auto all = world().makeReconstructor(noCompensation());
        all.settings().resolveAmbiguities = false;
        all.set_coordinates(frame.dots0, frame.dots1);
        all.calculate_3D_data();
        for (const auto& t : all.getTripleCorrespondences())
            found[t.idx0] |= frame.beam0[t.idx0] == t.idx2 && frame.beam1[t.idx1] == t.idx2;
    }
    EXPECT_GE(std::count(found.begin(), found.end(), 1), static_cast<long>(0.95 * frame.dots0.size()));

    // Noise floor: the same dots triangulated with their true pairs.
    auto given = world().makeReconstructor(noCompensation(), false);
    given.set_coordinates(frame.dots0, frame.dots1);
    const double floor = rmsToPlane(given.calculate_3D_data_correspondences_given(), 1.0);
    const double rms = rmsToPlane(pts, 1.0);
    EXPECT_LT(rms, 1.1 * floor + 1e-5);
    EXPECT_LT(rms, 1e-3);

    // Flags: beam index in the low bits, bright bit from the beam table.
    for (int i = 0; i < n; ++i) {
        const auto& t = r.getTripleCorrespondences()[r.getUsedCorrespondence(i)];
        ASSERT_EQ(flags[i] & Reconstructor_laserdots_3D::kBeamMask, t.idx2);
        ASSERT_EQ((flags[i] & Reconstructor_laserdots_3D::kBrightBeam) != 0, world().pattern.isBright(t.idx2));
    }
}

// Share of visible dots that give a correct point on the pseudo-random
// pattern. A wrong triple that shares each of its points with a true one is
// removed together with those (counters 2-2-2), so the yield falls about
// three times as fast as the rate of wrong triples, which grows with the
// cube of the matching tolerance (a band in camera 1, a window in the
// projector).
TEST(ReconstructorTriangulation, YieldAgainstTheMatchingTolerance)
{
    struct Case {
        double uncertainty;
        double minYield;
    };
    const Case cases[] = {{0.2, 0.80}, {0.15, 0.90}, {0.1, 0.95}};
    const auto frame = world().project(planeAt(1.0), {}, 0.05);
    for (const Case& c : cases) {
        ReconstructorSettings s = noCompensation();
        s.uncertainty = c.uncertainty;
        auto r = world().makeReconstructor(s);
        std::vector<cv::Point3f> pts;
        std::vector<std::int32_t> flags;
        r.triangulatePoints(frame.dots0, frame.dots1, pts, flags, false);
        int correct = 0;
        EXPECT_GT(correctFraction(r, frame, &correct), 0.999) << c.uncertainty;
        const double yield = static_cast<double>(correct) / static_cast<double>(frame.dots0.size());
        RecordProperty("yield_permille_u" + std::to_string(std::lround(c.uncertainty * 100)),
                       static_cast<int>(yield * 1000));
        EXPECT_GE(yield, c.minYield) << c.uncertainty;
    }
}

// The whole chain on rendered images: detector, then reconstructor; each
// detection takes the beam of the rendered dot within 1.5 px.
TEST(ReconstructorTriangulation, RenderedPlaneThroughTheDetector)
{
    const auto& w = world();
    const sim::Scene scene = planeAt(1.0);
    const auto beams = w.renderer.castBeams(scene, {}, {});
    struct Camera {
        sim::IrImage ir;
        std::vector<cv::Point2f> dots;
        std::vector<int> beam; // per detection, -1 without a rendered dot close by
    };
    Camera cams[2];
    for (int k = 0; k < 2; ++k) {
        Camera& cam = cams[k];
        cam.ir = w.renderer.render(k == 0 ? 20 : 21, scene, {}, {}, beams);
        laserdot_detector_2d(cam.ir.image).find_dots(cam.dots, nullptr);
        cv::Mat truth(static_cast<int>(cam.ir.dots.size()), 2, CV_32F);
        for (int i = 0; i < truth.rows; ++i) {
            truth.at<float>(i, 0) = static_cast<float>(cam.ir.dots[static_cast<std::size_t>(i)].image.x);
            truth.at<float>(i, 1) = static_cast<float>(cam.ir.dots[static_cast<std::size_t>(i)].image.y);
        }
        cv::flann::Index index(truth, cv::flann::KDTreeIndexParams(1));
        cv::Mat nearest, dist;
        index.knnSearch(cv::Mat(static_cast<int>(cam.dots.size()), 2, CV_32F, cam.dots.data()), nearest, dist, 1,
                        cv::flann::SearchParams(-1));
        for (int i = 0; i < nearest.rows; ++i)
            cam.beam.push_back(dist.at<float>(i, 0) < 1.5f * 1.5f
                                   ? cam.ir.dots[static_cast<std::size_t>(nearest.at<int>(i, 0))].beam
                                   : -1);
    }
    std::vector<int> seen(static_cast<std::size_t>(w.pattern.size()), 0);
    for (const Camera& cam : cams)
        for (const sim::DotTruth& t : cam.ir.dots)
            ++seen[static_cast<std::size_t>(t.beam)];
    const long visible = std::count(seen.begin(), seen.end(), 2);

    auto r = w.makeReconstructor(noCompensation());
    std::vector<cv::Point3f> pts;
    std::vector<std::int32_t> flags;
    r.triangulatePoints(cams[0].dots, cams[1].dots, pts, flags, false);
    int correct = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const auto& t = r.getTripleCorrespondences()[r.getUsedCorrespondence(static_cast<int>(i))];
        correct += cams[0].beam[t.idx0] == t.idx2 && cams[1].beam[t.idx1] == t.idx2;
    }
    RecordProperty("visible_in_both", static_cast<int>(visible));
    RecordProperty("points", static_cast<int>(pts.size()));
    RecordProperty("correct", correct);
    EXPECT_GT(static_cast<double>(correct), 0.995 * static_cast<double>(pts.size()));
    EXPECT_GT(static_cast<double>(correct), 0.7 * static_cast<double>(visible));
    EXPECT_LT(rmsToPlane(pts, 1.0), 1e-3);
}

TEST(ReconstructorTriangulation, BoxesAndSpheresAgainstTheTrueSurfaces)
{
    sim::Scene scene = planeAt(1.4);
    scene.addBox({-0.12, 0.0, 0.9}, {0.08, 0.1, 0.08}, 0.7);
    scene.addSphere({0.12, 0.02, 0.85}, 0.1, 0.9);
    const auto frame = world().project(scene, {}, 0.05);
    auto r = world().makeReconstructor(noCompensation());
    std::vector<cv::Point3f> pts;
    std::vector<std::int32_t> flags;
    r.triangulatePoints(frame.dots0, frame.dots1, pts, flags, false);
    ASSERT_GT(pts.size(), 0.2 * frame.dots0.size());
    std::vector<double> err;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const auto& t = r.getTripleCorrespondences()[r.getUsedCorrespondence(static_cast<int>(i))];
        err.push_back(cv::norm(cv::Point3d(pts[i]) - frame.world0[t.idx0]));
    }
    std::sort(err.begin(), err.end());
    double sum = 0;
    for (double e : err)
        sum += e * e;
    const double rms = std::sqrt(sum / err.size());
    const double p99 = err[static_cast<std::size_t>(0.99 * (err.size() - 1))];
    RecordProperty("rms_mm", std::to_string(rms * 1e3));
    RecordProperty("p99_mm", std::to_string(p99 * 1e3));
    EXPECT_LT(rms, 1.5e-3);
    EXPECT_LT(p99, 3e-3);
}

TEST(ReconstructorTriangulation, TwoCameraModeMatchesAlongTheEpipolarLinesOnly)
{
    // Sparse dots so that epipolar lines rarely hold two partners.
    const auto full = world().project(planeAt(1.0));
    recon_test::Frame sparse;
    for (std::size_t i = 0; i < full.dots0.size(); i += 37) {
        sparse.dots0.push_back(full.dots0[i]);
        sparse.dots1.push_back(full.dots1[i]);
        sparse.beam0.push_back(full.beam0[i]);
        sparse.beam1.push_back(full.beam1[i]);
    }
    auto r = world().makeReconstructor(noCompensation(), false);
    std::vector<cv::Point3f> pts;
    std::vector<std::int32_t> flags;
    r.triangulatePoints(sparse.dots0, sparse.dots1, pts, flags, false);
    ASSERT_GT(pts.size(), sparse.dots0.size() / 4);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const auto& t = r.getTripleCorrespondences()[r.getUsedCorrespondence(static_cast<int>(i))];
        EXPECT_EQ(t.idx2, 0);
        EXPECT_EQ(sparse.beam0[t.idx0], sparse.beam1[t.idx1]);
        EXPECT_NEAR(pts[i].z, 1.0, 1e-3);
    }

    // A second camera-1 dot on the same epipolar line makes the dot ambiguous.
    auto twin = sparse;
    twin.dots1.push_back(sparse.dots1[0] + cv::Point2f(25.f, 0.f));
    r.triangulatePoints(twin.dots0, twin.dots1, pts, flags, false);
    bool firstMatched = false;
    for (std::size_t i = 0; i < pts.size(); ++i)
        firstMatched |= r.getTripleCorrespondences()[r.getUsedCorrespondence(static_cast<int>(i))].idx0 == 0;
    EXPECT_FALSE(firstMatched);
}

TEST(ReconstructorTriangulation, ProjectorRayAndFlagsKeepOldBits)
{
    const auto frame = world().project(planeAt(1.0), {}, 0.05);
    auto withProjector = world().makeReconstructor(noCompensation());
    withProjector.setTriangulateWithProjector(true);
    auto without = world().makeReconstructor(noCompensation());
    std::vector<cv::Point3f> a, b;
    std::vector<std::int32_t> fa(3, 0x40000000), fb;
    withProjector.triangulatePoints(frame.dots0, frame.dots1, a, fa, false);
    without.triangulatePoints(frame.dots0, frame.dots1, b, fb, false);
    ASSERT_EQ(a.size(), b.size());
    double moved = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        moved = std::max(moved, cv::norm(a[i] - b[i]));
    EXPECT_GT(moved, 0.0);
    EXPECT_LT(moved, 2e-3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(fa[i] & 0x40000000);
    EXPECT_EQ(fa[5] & ~0x40000000, fb[5]);
}

TEST(ReconstructorTriangulation, ProjectionErrorWithAnUnknownViewMeasuresCameraZero)
{
    const auto frame = world().project(planeAt(1.0), {}, 0.05);
    auto r = world().makeReconstructor(noCompensation());
    std::vector<cv::Vec4f> e0, e7;
    EXPECT_EQ(r.getProjectionError(e0, 0), 0.0);  // nothing triangulated yet
    r.set_coordinates(frame.dots0, frame.dots1);
    r.calculate_3D_data();
    const double rms0 = r.getProjectionError(e0, 0);
    EXPECT_EQ(r.getProjectionError(e7, 7), rms0);
    EXPECT_GT(rms0, 0.0);
    EXPECT_LT(rms0, 0.1);
}

// The scale correction counts as good with more points than a third of the
// beams: at the boundary, with frames of exactly that many points.
TEST(ReconstructorTriangulation, ScaleCorrectionIsGoodAboveAThirdOfTheBeams)
{
    const auto unique = recon_test::uniqueDots(world().project(planeAt(1.0), {}, 0.05));
    const int third = static_cast<int>(world().pattern.size()) / 3;
    ASSERT_GT(static_cast<int>(unique.dots0.size()), third + 1);
    struct Case {
        int points;
        bool good;
    };
    for (const Case c : {Case{0, false}, Case{third, false}, Case{third + 1, true}}) {
        auto r = world().makeReconstructor(noCompensation());
        r.set_coordinates({unique.dots0.begin(), unique.dots0.begin() + c.points},
                          {unique.dots1.begin(), unique.dots1.begin() + c.points});
        ASSERT_EQ(static_cast<int>(r.calculate_3D_data().size()), c.points);
        EXPECT_EQ(r.hasGoodAccumulatedScaleCorrection(), c.good) << c.points;
    }
}

// Cases of the resolution of shared points, on hand-made triples.
TEST(ReconstructorAmbiguities, ResolutionTable)
{
    using T = Reconstructor_laserdots_3D::triple_correspondence_type;
    auto make = [](int a, int b, int c) {
        T t;
        t.idx0 = a;
        t.idx1 = b;
        t.idx2 = c;
        return t;
    };
    auto usageOf = [](const std::vector<T>& ts) {
        std::array<std::vector<std::int32_t>, 3> u;
        for (auto& v : u)
            v.assign(8, 0);
        for (const T& t : ts) {
            ++u[0][t.idx0];
            ++u[1][t.idx1];
            ++u[2][t.idx2];
        }
        return u;
    };
    struct Case {
        const char* name;
        std::vector<T> triples;
        bool beams, resolve;
        std::vector<int> valid;
    };
    const Case cases[] = {
        // (a, x, p) shares each point with one other triple: removed; its
        // neighbours become unique only through the removal and are not used.
        {"2-2-2", {make(0, 0, 0), make(0, 1, 0), make(1, 0, 1)}, true, true, {0, -1, -1}},
        // Counters 1, 2, 2 are simply skipped; a lone triple is used.
        {"1-2-2", {make(0, 0, 0), make(1, 0, 0), make(2, 2, 2)}, true, true, {0, 0, 1}},
        // Without resolution only triples of points used once survive.
        {"off", {make(0, 0, 0), make(0, 1, 0), make(1, 0, 1), make(3, 3, 3)}, true, false, {0, 0, 0, 1}},
        // Two-camera mode without resolution: the projector is not counted.
        {"off two-camera", {make(0, 0, 0), make(1, 1, 0)}, false, false, {1, 1}},
        // Two-camera mode with resolution keeps what the search gave.
        {"two-camera", {make(0, 0, 0), make(1, 1, 0)}, false, true, {7, 7}},
    };
    for (const Case& c : cases) {
        std::vector<T> ts = c.triples;
        for (T& t : ts)
            t.valid = 7;
        Reconstructor_laserdots_3D::resolveAmbiguities(ts, usageOf(ts), c.beams, c.resolve);
        for (std::size_t i = 0; i < ts.size(); ++i)
            EXPECT_EQ(ts[i].valid, c.valid[i]) << c.name << " triple " << i;
    }
}

TEST(ReconstructorAmbiguities, SearchOrderAndOutOfRangeDots)
{
    const auto frame = recon_test::world().project(planeAt(1.0));
    auto r = world().makeReconstructor(noCompensation());
    auto dots0 = frame.dots0;
    dots0.push_back({1e7f, 1e7f});  // rectifies far beyond the bucket range
    r.set_coordinates(dots0, frame.dots1);
    r.calculate_3D_data();
    const auto& ts = r.getTripleCorrespondences();
    ASSERT_FALSE(ts.empty());
    for (std::size_t i = 1; i < ts.size(); ++i)
        ASSERT_LE(ts[i - 1].idx0, ts[i].idx0);
    EXPECT_NE(ts.back().idx0, static_cast<int>(dots0.size()) - 1);
}

// The buckets along the epipolar lines with camera 0: a point sits in the
// bucket nearest to it and the two beside it, and each bucket runs by the
// coordinate across the lines of the view's third pair, equal ones by index.
// Every seventh camera-1 dot is given twice, its copy after all others, so
// that camera 1's buckets hold equal coordinates.
TEST(ReconstructorBuckets, NeighboursInOrderAcrossTheThirdPair)
{
    const auto frame = world().project(planeAt(1.0), {}, 0.05);
    auto dots1 = frame.dots1;
    for (std::size_t i = 0; i < frame.dots1.size(); i += 7)
        dots1.push_back(frame.dots1[i]);
    auto r = world().makeReconstructor(noCompensation());
    r.set_coordinates(frame.dots0, dots1);
    r.calculate_3D_data(); // brings the projector's buckets up to date
    for (const auto& [view, sortPair] : {std::pair{1, 2}, std::pair{2, 1}}) {
        const auto& v = r.view(view);
        const std::string what = "view " + std::to_string(view);
        std::vector<std::vector<std::size_t>> bucketsOf(v.coordinates.size());
        std::size_t ties = 0;
        for (std::size_t k = 0; k < v.buckets.size(); ++k) {
            const auto list = v.buckets[k];
            for (std::size_t j = 0; j < list.size(); ++j) {
                bucketsOf[static_cast<std::size_t>(list[j])].push_back(k);
                if (j == 0)
                    continue;
                const float before = v.across(sortPair, list[j - 1]), after = v.across(sortPair, list[j]);
                ASSERT_TRUE(before < after || (before == after && list[j - 1] < list[j])) << what << " bucket " << k;
                ties += before == after;
            }
        }
        for (std::size_t i = 0; i < bucketsOf.size(); ++i) {
            const auto& in = bucketsOf[i];
            ASSERT_EQ(in.size(), 3u) << what << " point " << i;
            EXPECT_TRUE(in[1] == in[0] + 1 && in[2] == in[1] + 1) << what << " point " << i;
            const double centre = v.bucketMin[0] + static_cast<double>(in[1]) * v.bucketWidth[0];
            EXPECT_LE(std::abs(v.across(0, static_cast<int>(i)) - centre), 0.5 * v.bucketWidth[0] + 1e-4)
                << what << " point " << i;
        }
        if (view == 1) {
            EXPECT_GT(ties, frame.dots1.size() / 7) << "every copy shares a bucket with its original";
        }
    }
}

// The search and the triangulation run on the task pool; the result must
// not depend on how the work was split.
TEST(ReconstructorAmbiguities, SameResultWhateverTheThreadCount)
{
    const auto frame = world().project(planeAt(1.0), {}, 0.05);
    auto run = [&](std::size_t threads) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        auto r = world().makeReconstructor();
        std::vector<cv::Point3f> pts;
        std::vector<std::int32_t> flags;
        r.triangulatePoints(frame.dots0, frame.dots1, pts, flags, false);
        return std::make_tuple(r.getTripleCorrespondences(), pts, flags, r.accumulatedScaleCorrection());
    };
    const auto [serialTriples, serialPoints, serialFlags, serialScale] = run(1);
    const auto [triples, points, flags, scale] = run(8);
    ASSERT_EQ(triples.size(), serialTriples.size());
    for (std::size_t i = 0; i < triples.size(); ++i) {
        ASSERT_EQ(triples[i].idx0, serialTriples[i].idx0) << i;
        ASSERT_EQ(triples[i].idx1, serialTriples[i].idx1) << i;
        ASSERT_EQ(triples[i].idx2, serialTriples[i].idx2) << i;
        ASSERT_EQ(triples[i].valid, serialTriples[i].valid) << i;
        ASSERT_EQ(triples[i].d12, serialTriples[i].d12) << i;
    }
    EXPECT_EQ(points, serialPoints);
    EXPECT_EQ(flags, serialFlags);
    EXPECT_EQ(scale, serialScale);
}
