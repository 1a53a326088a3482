#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "tests/support/ReconstructionFixture.h"

using recon_test::planeAt;
using recon_test::world;

namespace {

struct Triangulated {
    Reconstructor_laserdots_3D r;
    recon_test::Frame frame;
    std::vector<cv::Point3f> pts;
    std::vector<std::int32_t> flags;
};

Triangulated triangulate(const sim::Scene& scene, ReconstructorSettings s = {})
{
    s.projectorAutoCompensation = 0;
    Triangulated t{world().makeReconstructor(s), world().project(scene, {}, 0.05), {}, {}};
    t.r.triangulatePoints(t.frame.dots0, t.frame.dots1, t.pts, t.flags, false);
    return t;
}

} // namespace

TEST(UnsafePoints, PeakRatioTable)
{
    auto t = triangulate(planeAt(1.0));
    ASSERT_FALSE(t.pts.empty());
    struct Row {
        float peak0, peak1;
        bool marked;
    };
    for (const Row row : {Row{100, 201, true}, Row{100, 200, false}, Row{201, 100, true}, Row{200, 100, false},
                          Row{0, 0, true}}) {
        Reconstructor_laserdots_3D::DotValues v0(t.frame.dots0.size(), cv::Vec6f(row.peak0, 0, 0, 0, 0, 0));
        Reconstructor_laserdots_3D::DotValues v1(t.frame.dots1.size(), cv::Vec6f(row.peak1, 0, 0, 0, 0, 0));
        std::vector<std::int32_t> flags(t.pts.size(), 0);
        const int n = t.r.markUnsafeByPeakValue(flags, v0, v1);
        EXPECT_EQ(n, row.marked ? static_cast<int>(t.pts.size()) : 0) << row.peak0 << "/" << row.peak1;
        EXPECT_EQ((flags[0] & Reconstructor_laserdots_3D::kUnsafe) != 0, row.marked);
    }
    // Dots without values are left alone.
    std::vector<std::int32_t> flags(t.pts.size(), 0);
    EXPECT_EQ(t.r.markUnsafeByPeakValue(flags, {}, {}), 0);
}

TEST(UnsafePoints, RadiusFloorAndFactor)
{
    // A small box: only the pattern's middle is used, all within radius 250.
    sim::Scene centre;
    centre.addBox({0, -0.04, 1.0}, {0.09, 0.09, 0.01}, 0.8);
    auto small = triangulate(centre);
    ASSERT_GT(small.pts.size(), 50u);
    std::vector<cv::Vec4f> e;
    small.r.getProjectionError(e, 2);
    double rMax = 0;
    for (const auto& v : e)
        rMax = std::max(rMax, static_cast<double>(std::hypot(v[0], v[1])));
    ASSERT_LT(rMax, 250.0);
    EXPECT_EQ(small.r.markUnsafeByRadius(small.flags), 0);

    // The whole pattern: beyond 90 % of the largest radius in use is unsafe.
    auto full = triangulate(planeAt(1.0));
    full.r.getProjectionError(e, 2);
    rMax = 0;
    for (const auto& v : e)
        rMax = std::max(rMax, static_cast<double>(std::hypot(v[0], v[1])));
    ASSERT_GT(0.9 * rMax, 250.0);
    const int marked = full.r.markUnsafeByRadius(full.flags);
    int expected = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        const bool outside = std::hypot(e[i][0], e[i][1]) > 0.9 * rMax;
        expected += outside;
        ASSERT_EQ((full.flags[i] & Reconstructor_laserdots_3D::kUnsafe) != 0, outside);
    }
    EXPECT_EQ(marked, expected);
    EXPECT_GT(marked, 0);
}

// The correlation map's values lie below the peak fit's brightness floor, so
// the displacement is the integer position of the best match.
TEST(UnsafePoints, PatchComparisonTable)
{
    cv::Mat base(200, 200, CV_32F), other(200, 200, CV_32F);
    cv::RNG rng(12345);  // own generator: the result must not depend on other tests
    rng.fill(base, cv::RNG::UNIFORM, 0, 255);
    rng.fill(other, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(base, base, cv::Size(0, 0), 2.0);
    cv::GaussianBlur(other, other, cv::Size(0, 0), 2.0);
    cv::normalize(base, base, 20, 230, cv::NORM_MINMAX);
    cv::normalize(other, other, 20, 230, cv::NORM_MINMAX);
    struct Row {
        double shift, mix;  // camera 1: shifted texture mixed with an unrelated one
        bool marked;
    };
    for (const Row row : {Row{0.0, 0.0, false}, Row{1.0, 0.0, false}, Row{2.0, 0.5, true}, Row{0.0, 0.45, false},
                          Row{3.0, 0.5, true}}) {
        cv::Mat img0, img1;
        base.convertTo(img0, CV_8U);
        cv::warpAffine(base, img1, cv::Matx23d(1, 0, row.shift, 0, 1, 0), base.size(), cv::INTER_CUBIC);
        img1 = (1 - row.mix) * img1 + row.mix * other;
        img1.convertTo(img1, CV_8U);

        // A reconstructor whose single point joins (100, 100) in both images.
        Reconstructor_laserdots_3D r = world().makeReconstructor();
        r.set_coordinates({{100.f, 100.f}}, {{100.f, 100.f}});
        ASSERT_EQ(r.calculate_3D_data_correspondences_given().size(), 1u);
        std::vector<std::int32_t> flags(1, 0);
        EXPECT_EQ(r.markUnsafeByPatchComparison(flags, img0, img1), row.marked ? 1 : 0)
            << "shift " << row.shift << " mix " << row.mix;
    }
}

TEST(UnsafePoints, ProjectionErrorCredibilityAndBrightOnly)
{
    auto t = triangulate(planeAt(1.0));
    std::vector<std::int32_t> flags(t.pts.size(), 0);
    // Clean data: no point exceeds the reprojection limits; nothing triangulated is incredible.
    EXPECT_EQ(t.r.markUnsafeByProjectionError(flags), 0);
    EXPECT_EQ(t.r.markUnsafeByCredibility(flags), 0);
    int dim = 0;
    for (int i = 0; i < static_cast<int>(t.pts.size()); ++i)
        dim += !world().pattern.isBright(t.r.getTripleCorrespondences()[t.r.getUsedCorrespondence(i)].idx2);
    EXPECT_EQ(t.r.markUnsafeByAggressiveBrightOnly(flags), dim);

    // Tighter limits catch the noise.
    ReconstructorSettings tight;
    tight.markUnsafeProjectionErrorCams = 0.01;
    auto u = triangulate(planeAt(1.0), tight);
    std::vector<std::int32_t> f2(u.pts.size(), 0);
    EXPECT_GT(u.r.markUnsafeByProjectionError(f2), 0);
}

TEST(UnsafePoints, NeighbourAnalysisAndFlagLength)
{
    auto t = triangulate(planeAt(1.0));
    std::vector<std::int32_t> flags(t.pts.size(), 0);
    // On a plane a point is isolated only when the points of its neighbouring
    // beams were lost; none of them then lies within 0.1.
    const int marked = t.r.markPlanarByNeigbourAnalysis(flags);
    EXPECT_LT(marked, static_cast<int>(t.pts.size()) / 10);
    std::vector<int> pointOfBeam(t.r.getBeamNeighbours().size(), -1);
    for (int i = 0; i < static_cast<int>(t.pts.size()); ++i)
        pointOfBeam[t.r.getTripleCorrespondences()[t.r.getUsedCorrespondence(i)].idx2] = i;
    for (int i = 0; i < static_cast<int>(t.pts.size()); ++i) {
        if (!(flags[i] & Reconstructor_laserdots_3D::kNoNeighbour))
            continue;
        for (const int nb : t.r.getBeamNeighbours()[t.r.getTripleCorrespondences()[t.r.getUsedCorrespondence(i)].idx2]) {
            if (pointOfBeam[nb] >= 0) {
                ASSERT_GT(cv::norm(t.pts[i] - t.pts[pointOfBeam[nb]]), 0.1);
            }
        }
    }
    ReconstructorSettings s;
    s.projectorNeighborDistance = 1e-4;
    auto isolated = triangulate(planeAt(1.0), s);
    std::vector<std::int32_t> f2(isolated.pts.size(), 0);
    EXPECT_EQ(isolated.r.markPlanarByNeigbourAnalysis(f2), static_cast<int>(isolated.pts.size()));
    EXPECT_EQ(f2[0], Reconstructor_laserdots_3D::kNoNeighbour);

    // A flag vector of another length makes every test a no-op.
    std::vector<std::int32_t> shorter(t.pts.size() - 1, 0);
    EXPECT_EQ(t.r.markUnsafeByRadius(shorter), 0);
    EXPECT_EQ(t.r.markUnsafeByCredibility(shorter), 0);
    EXPECT_EQ(t.r.markUnsafeByAggressiveBrightOnly(shorter), 0);
    EXPECT_EQ(t.r.markUnsafeByProjectionError(shorter), 0);
    EXPECT_EQ(t.r.markPlanarByNeigbourAnalysis(shorter), 0);
    EXPECT_EQ(std::count(shorter.begin(), shorter.end(), 0), static_cast<long>(shorter.size()));
}
