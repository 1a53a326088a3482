// The compensation's solver and its similarity start against the library's
// own Levenberg-Marquardt run and Umeyama solution, the projector buckets
// kept from one compensation to the next against buckets built afresh, and
// the order within the buckets.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/src/Reconstruction/LibraryCompensationSolver.h"
#include "tests/support/ReconstructionFixture.h"

using recon_test::correspondencesOf;
using recon_test::libraryFit;
using recon_test::planeAt;
using recon_test::umeyamaStart;
using recon_test::world;
using CompInfo = WavelengthCompensationFit::WavelengthCompInfo;

namespace {

sim::PatternState drift(double scale, double sx, double sy, double rotation)
{
    sim::PatternState s;
    s.scale = scale;
    s.shift = {sx, sy};
    s.rotation = rotation;
    return s;
}

void expectSameState(const CompInfo& got, const CompInfo& want, const std::string& what)
{
    // Both solvers take the same steps, ours with R from the normal
    // equations instead of a QR of the 2m x 4 Jacobian: the factors agree to
    // about cond(J)^2 * 1e-16 (cond(J) is some hundreds here: the rotation
    // and scale columns are in hundreds of pattern units, the shifts in
    // ones), so the results agree to rounding; 1e-9 is four orders above
    // what the frames show (1e-14 at most) and four below the step
    // tolerance at which both stop.
    EXPECT_NEAR(got.translation[0], want.translation[0], 1e-9) << what;
    EXPECT_NEAR(got.translation[1], want.translation[1], 1e-9) << what;
    EXPECT_NEAR(got.rotation, want.rotation, 1e-11) << what;
    EXPECT_NEAR(got.scale, want.scale, 1e-11) << what;
}

} // namespace

// Simulated frames with the pattern drifted, the solver's settings varied:
// the result is the library's.
TEST(CompensationSolver, AgreesWithTheLibrarySolverOnSimulatedFrames)
{
    struct Drift {
        double scale, sx, sy, rotation, noise;
    };
    struct Settings {
        double numDiffDelta;
        int maxFev;
        double xtol;
    };
    const Drift drifts[] = {{1.0, 0, 0, 0, 0.05}, {1.003, 0.15, -0.1, 0, 0.05}, {0.997, -0.2, 0.1, 4e-4, 0.3}};
    const Settings settings[] = {{1e-5, 500, 1e-5}, {1e-8, 500, 1e-12}, {1e-5, 3, 1e-5}, {1e-3, 500, 1e-5}};
    for (const Drift& d : drifts) {
        const auto frame = world().project(planeAt(1.0), drift(d.scale, d.sx, d.sy, d.rotation), d.noise);
        const recon_test::Correspondences c = correspondencesOf(frame);
        ASSERT_GT(c.beams.size(), 5000u);
        const WavelengthCompensationFit model(WavelengthCompensationFit(c.uncompensated), c.beams);
        const CompInfo start = umeyamaStart(model, c.targets);
        for (const Settings& s : settings) {
            WavelengthCompensationFit::FitParams params;
            params.numDiffDelta = s.numDiffDelta;
            params.maxFev = s.maxFev;
            params.xtol = s.xtol;
            const std::string what = "scale " + std::to_string(d.scale) + " delta " + std::to_string(s.numDiffDelta) +
                                     " maxFev " + std::to_string(s.maxFev) + " xtol " + std::to_string(s.xtol);
            expectSameState(model.fit(c.targets, start, params), libraryFit(model, c.targets, start, params), what);
        }
        // From the uncompensated state as well (more steps).
        expectSameState(model.fit(c.targets, CompInfo::identity(), {}),
                        libraryFit(model, c.targets, CompInfo::identity(), {}), "from identity");
    }
}

// The closed-form start against Eigen's Umeyama solution on simulated
// frames, and the refinement from either start; then a known similarity
// and the inputs that give the identity.
TEST(CompensationSolver, SimilarityStartIsUmeyamasSolution)
{
    const double drifts[][4] = {{1.0, 0, 0, 0}, {1.003, 0.15, -0.1, 0}, {0.997, -0.2, 0.1, 4e-4}};
    for (const auto& d : drifts) {
        const auto frame = world().project(planeAt(1.0), drift(d[0], d[1], d[2], d[3]), 0.05);
        const recon_test::Correspondences c = correspondencesOf(frame);
        ASSERT_GT(c.beams.size(), 5000u);
        const WavelengthCompensationFit model(WavelengthCompensationFit(c.uncompensated), c.beams);
        const CompInfo closedForm = model.similarityStart(c.targets);
        const CompInfo svd = umeyamaStart(model, c.targets);
        const std::string what = "scale " + std::to_string(d[0]);
        // The same optimum by other roundings (sums of 10^4 products over
        // pattern coordinates of some hundreds, an SVD against an atan2):
        // these frames show 7e-16 in the scale, 6e-18 rad and 5e-15 pattern
        // units in the shift (the turn and scale times the mean's ~500);
        // the bounds leave a factor of 15 or more.
        EXPECT_NEAR(closedForm.scale, svd.scale, 1e-14) << what;
        EXPECT_NEAR(closedForm.rotation, svd.rotation, 1e-16) << what;
        EXPECT_NEAR(closedForm.translation[0], svd.translation[0], 1e-13) << what;
        EXPECT_NEAR(closedForm.translation[1], svd.translation[1], 1e-13) << what;
        // The refinement stops within its step tolerance of the optimum, so
        // starts this close end as close as the solvers themselves.
        expectSameState(model.fit(c.targets, closedForm, {}), model.fit(c.targets, svd, {}), what + " refined");
    }

    // Targets an exact similarity of the points (in float, so within 1e-5
    // units of it; fitted over 400 points the error averages down).
    std::vector<cv::Point2f> grid, moved;
    const double angle = 0.02, scale = 1.01;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const cv::Point2d p(10.0 * x - 95.0, 8.0 * y - 70.0);
            grid.emplace_back(p);
            moved.emplace_back(cv::Point2d(scale * (std::cos(angle) * p.x - std::sin(angle) * p.y) + 3.5,
                                           scale * (std::sin(angle) * p.x + std::cos(angle) * p.y) - 1.25));
        }
    const CompInfo known = WavelengthCompensationFit(grid).similarityStart(moved);
    EXPECT_NEAR(known.scale, scale, 1e-7);
    EXPECT_NEAR(known.rotation, angle, 1e-7);
    EXPECT_NEAR(known.translation[0], 3.5, 1e-5);
    EXPECT_NEAR(known.translation[1], -1.25, 1e-5);

    const std::vector<cv::Point2f> same(5, cv::Point2f(3.f, 4.f));
    const struct {
        const char* what;
        std::vector<cv::Point2f> points, targets;
    } identities[] = {{"wrong size", grid, same},
                      {"one point", {{1.f, 2.f}}, {{3.f, 5.f}}},
                      {"all in one place", same, {moved.begin(), moved.begin() + 5}}};
    for (const auto& c : identities) {
        const CompInfo start = WavelengthCompensationFit(c.points).similarityStart(c.targets);
        EXPECT_EQ(start.scale, 1.0) << c.what;
        EXPECT_EQ(start.rotation, 0.0) << c.what;
        EXPECT_EQ(start.translation[0], 0.0) << c.what;
        EXPECT_EQ(start.translation[1], 0.0) << c.what;
    }
}

// Points that all sit at the centre leave the turn and the scale without
// effect (a Jacobian of rank 2): the shift is still found, the rest kept, as
// the library does; targets of the wrong number give the start back.
TEST(CompensationSolver, RankDeficientAndMismatchedInputs)
{
    const std::vector<cv::Point2f> atCentre(6, cv::Point2f(10.f, -4.f));
    const WavelengthCompensationFit model(atCentre);
    std::vector<cv::Point2f> targets;
    for (int i = 0; i < 6; ++i)
        targets.emplace_back(10.3f + 0.01f * static_cast<float>(i % 3), -4.2f - 0.01f * static_cast<float>(i % 2));
    CompInfo start;
    start.scale = 1.001;
    start.setRotation(2e-4);
    const CompInfo fitted = model.fit(targets, start, {});
    expectSameState(fitted, libraryFit(model, targets, start, {}), "rank 2");
    EXPECT_NEAR(fitted.translation[0], 0.31, 1e-6);
    EXPECT_NEAR(fitted.translation[1], -0.205, 1e-6);
    EXPECT_EQ(fitted.scale, start.scale);
    EXPECT_EQ(fitted.rotation, start.rotation);

    const std::vector<cv::Point2f> tooFew(targets.begin(), targets.begin() + 5);
    const CompInfo unchanged = model.fit(tooFew, start, {});
    EXPECT_EQ(unchanged.scale, start.scale);
    EXPECT_EQ(unchanged.translation[0], start.translation[0]);
    const WavelengthCompensationFit single(std::vector<cv::Point2f>{{1.f, 1.f}});
    EXPECT_EQ(single.fit({{2.f, 2.f}}, start, {}).translation[0], start.translation[0]);
}

// After compensations of every size (a frame-to-frame drift, a jump, a
// change of the beam table) the projector's buckets are those a
// reconstructor given the same state builds afresh, each sorted by the
// projector's coordinate across its lines with camera 1.
TEST(CompensationSolver, KeptProjectorBucketsMatchFreshOnes)
{
    auto r = world().makeReconstructor();
    std::vector<cv::Point3f> pts;
    std::vector<std::int32_t> flags;
    const auto frame = world().project(planeAt(1.0), drift(1.001, 0.05, 0, 0), 0.05);
    const auto compare = [&](const std::string& what) {
        r.set_coordinates(frame.dots0, frame.dots1);
        auto fresh = world().makeReconstructor();
        fresh.useBrightOnly(r.getBrightOnly());
        ASSERT_TRUE(fresh.updateProjectorPtsToPatternCompensationState(r.accumulatedWavelengthCompInfo())) << what;
        fresh.set_coordinates(frame.dots0, frame.dots1);
        const auto& kept = r.view(2);
        const auto& built = fresh.view(2);
        ASSERT_EQ(kept.coordinates, built.coordinates) << what;
        EXPECT_EQ(kept.buckets.start, built.buckets.start) << what;
        EXPECT_EQ(kept.buckets.index, built.buckets.index) << what;
        for (std::size_t k = 0; k < kept.buckets.size(); ++k) {
            const auto list = kept.buckets[k];
            for (std::size_t j = 1; j < list.size(); ++j)
                ASSERT_LE(kept.across(1, list[j - 1]), kept.across(1, list[j])) << what << " bucket " << k;
        }
    };
    for (int n = 0; n < 3; ++n) {
        r.triangulatePoints(frame.dots0, frame.dots1, pts, flags, n == 0);
        compare("frame " + std::to_string(n));
    }
    CompInfo jump;
    jump.scale = 1.03;
    jump.setRotation(0.01);
    jump.translation[0] = 4.0;
    ASSERT_TRUE(r.updateProjectorPtsToPatternCompensationState(jump));
    compare("jump");
    r.useBrightOnly(true);
    compare("bright only");
    r.useBrightOnly(false);
    compare("all beams again");
}
