// The refinement of a 3-D line against its observed end points: the analytic
// Jacobian, robust weights against a gross outlier, the failure for a line
// that images to a point, and a comparison with a Ceres fit of the same
// four-parameter model.
#include "src/DataStructures/LineFeature.h"
#include "src/Tracking/NonLinearLineOpt.h"
#include "src/Tracking/VggLinearLineReconstr.h"
#include "tests/src/Tracking/LineScene.h"

#include <gtest/gtest.h>

#ifdef KYR_HAVE_CERES
#include "tests/src/Tracking/LineCeresModel.h"
#endif

#include <random>

using namespace Kyr::Edges;
using line_test::LineScene;
using line_test::lineDistance;
namespace Tam = Tamv6m2p4i30t0;

namespace {

// The true line runs through these two points. The scenes below are observed from them, and
// results are measured against them.
const cv::Vec3d kA(-0.3, 0.1, 0.2), kB(0.4, -0.05, 0.35);

// Features, projections and segments all run in frame order, so index i means the same view in
// each list.
struct Noisy {
    LineScene scene;
    std::vector<Tam::LineFeature*> features;
    LineFrameList frames;
    // 20 frames, end points moved across their lines by N(0, sigma); the
    // observation `outlier` (if any) 15 pixels off at both ends.
    Noisy(double sigma, int outlier)
    {
        scene.addArc(20, 80.0);
        // The seed is fixed, so every run with the same library draws the same noise. The outlier
        // frame draws none, which shifts the draws of the frames after it.
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, sigma);
        for (std::size_t i = 0; i < 20; ++i) {
            // Passing -1 gives no outlier, since i never goes below 0.
            const bool off = static_cast<int>(i) == outlier;
            features.push_back(scene.observe(i, kA, kB, off ? 15.0 : noise(rng), off ? -15.0 : noise(rng)));
        }
        frames.assign(scene.frames.begin(), scene.frames.end());
    }
    // EXPECT_TRUE is used because ASSERT_TRUE cannot return from a non-void function. After a
    // failure the test therefore goes on with whatever line holds.
    Line3d linear(const ReconstructionParams& p) const
    {
        Line3d line;
        unsigned status = 0;
        EXPECT_TRUE(VggLinearLineReconstr(p).reconstruct(features, frames, scene.sequence->camera(), line, status));
        return line;
    }
    ProjectionList projections() const
    {
        ProjectionList out;
        for (const auto& f : frames) out.push_back(Geometry::egFullProjectionMat3x4(f.get(), scene.sequence->camera()));
        return out;
    }
    std::vector<LineSeg2d> segments() const
    {
        std::vector<LineSeg2d> out;
        for (const auto* f : features) out.push_back({f->segment()[0], f->segment()[1], f->segment()[2], f->segment()[3], 1});
        return out;
    }
};

// Measures how far the true points lie from the line, since the point stored on a line may slide
// along it and the direction may flip. Taking the larger distance means a line that meets just one
// of the points still counts as wrong.
double lineError(const Line3d& l)
{
    return std::max(lineDistance(l.point, l.direction, kA), lineDistance(l.point, l.direction, kB));
}

Eigen::Vector3d vec(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }

} // namespace

TEST(NonLinearLineOpt, JacobianMatchesFiniteDifferences)
{
    Noisy data(0.5, -1);
    ReconstructionParams p;
    const ProjectionList P = data.projections();
    const std::vector<LineSeg2d> segs = data.segments();
    Eigen::VectorXd x;
    // The constructor has to size x, because the comma initialiser on the next line needs a vector
    // that already holds four entries.
    LineErrorFunction_4params f(P, segs, vec(data.linear(p).direction), vec(data.linear(p).point), x, p);
    x << 0.01, -0.02, 1.55, 0.03;
    // Weights are calculated once, at x, before the Jacobian and the shifted residuals, and not
    // again for xp or xm.
    f.calcWeights(x);
    Eigen::MatrixXd J;
    ASSERT_EQ(f.df(x, J), 0);
    for (int k = 0; k < 4; ++k) {
        const double h = 1e-6;
        Eigen::VectorXd xp = x, xm = x, rp, rm;
        xp[k] += h;
        xm[k] -= h;
        f(xp, rp);
        f(xm, rm);
        // The tolerance grows with the column: a largest entry of 499 allows a difference of 0.05,
        // while a column near zero still gets 1e-4.
        EXPECT_LT(((rp - rm) / (2 * h) - J.col(k)).cwiseAbs().maxCoeff(), 1e-4 * (1.0 + J.col(k).cwiseAbs().maxCoeff()))
            << "parameter " << k;
    }
}

TEST(NonLinearLineOpt, RefinementBeatsTheLinearLineAndMarksTheOutlier)
{
    Noisy data(0.3, 6);
    const ReconstructionParams p;
    const Line3d start = data.linear(p);
    NonLinearLineOpt opt(p, true);
    // Before any line is optimised the average must be 0, not the NaN of a division by zero.
    EXPECT_EQ(opt.avgNumIterations(), 0.0);
    // The line is both input and output of optimize, so start is kept apart for the comparison.
    Line3d refined = start;
    unsigned status = 0;
    ASSERT_TRUE(opt.optimize(data.features, data.frames, data.scene.sequence->camera(), refined, status));
    EXPECT_EQ(status, 0u);
    std::cout << "line error linear " << lineError(start) << ", refined " << lineError(refined) << ", iterations "
              << opt.avgNumIterations() << ", reprojection " << opt.avgInitialError() << " -> " << opt.avgFinalError()
              << "\n";
    // The relative bound is the stricter one for a start error below 4e-3, the absolute bound
    // above it.
    EXPECT_LT(lineError(refined), 0.5 * lineError(start));
    EXPECT_LT(lineError(refined), 2e-3);
    // Every feature is checked, so a good observation flagged by mistake fails the test too.
    for (std::size_t i = 0; i < data.features.size(); ++i)
        EXPECT_EQ((data.features[i]->flags() & Tam::LineFeatureFlag::Outlier) != 0, i == 6) << i;
    EXPECT_EQ(opt.outlierFeas(), 1u);
    // The outlier still counts in the total, hence 20 and not 19.
    EXPECT_EQ(opt.totalFeas(), 20u);
    EXPECT_GT(opt.avgNumIterations(), 0.0);
}

TEST(NonLinearLineOpt, ALineThatImagesToAPointInAllButOneFrameFails)
{
    LineScene scene;
    scene.addFrame({0.0, -2.0, 0.3});
    scene.addFrame({1.0, -2.0, 0.3});
    const auto features = scene.observeAll(kA, kB);
    // The line through the first camera's centre.
    const Eigen::Vector3d C = Geometry::egExtrinsicCameraCenter(scene.frames[0].get());
    // Joining the centre to kA makes the line a viewing ray of the first camera, which leaves only
    // the second frame to constrain it.
    const Eigen::Vector3d d = (Eigen::Vector3d(kA[0], kA[1], kA[2]) - C).normalized();
    Line3d line{{C.x(), C.y(), C.z()}, {d.x(), d.y(), d.z()}};
    const Line3d before = line;
    const ReconstructionParams p;
    NonLinearLineOpt opt(p, true);
    unsigned status = 0;
    EXPECT_FALSE(opt.optimize(features, LineFrameList(scene.frames.begin(), scene.frames.end()),
                              scene.sequence->camera(), line, status));
    // Compared exactly: a failed call must leave the caller's line untouched.
    EXPECT_EQ(line.point, before.point);
    EXPECT_EQ(line.direction, before.direction);
}

#ifdef KYR_HAVE_CERES
TEST(NonLinearLineOpt, AgreesWithACeresFitOfTheSameModel)
{
    Noisy data(0.5, -1);
    ReconstructionParams p;
    // With robust weighting off, the final error can be compared with the Ceres cost below.
    p.nonlinRobust = false;
    const Line3d start = data.linear(p);
    Line3d ours = start;
    unsigned status = 0;
    NonLinearLineOpt opt(p, true);
    ASSERT_TRUE(opt.optimize(data.features, data.frames, data.scene.sequence->camera(), ours, status));

    // The same start and the same model frame.
    const ProjectionList P = data.projections();
    const std::vector<LineSeg2d> segs = data.segments();
    Eigen::VectorXd x0;
    const LineErrorFunction_4params f(P, segs, vec(start.direction), vec(start.point), x0, p);
    Eigen::VectorXd xc = x0;
    const ceres::Solver::Summary summary = line_test::ceresFit(P, segs, f, xc);
    // The four parameters have meaning only relative to the start line f was built from, so f
    // itself must turn them back into a direction and a point.
    const Eigen::Vector3d dc = f.getDir(xc), pc = f.getX(xc);
    const Line3d theirs{{pc.x(), pc.y(), pc.z()}, {dc.x(), dc.y(), dc.z()}};
    std::cout << "line error linear " << lineError(start) << ", ours " << lineError(ours) << ", Ceres "
              << lineError(theirs) << "; Ceres cost " << summary.final_cost << " after "
              << summary.iterations.size() << " iterations\n";
    // The outer abs accepts opposite directions as the same line. For unit vectors 1e-10 allows an
    // angle of about 1.4e-5 radians.
    EXPECT_LT(std::abs(std::abs(vec(ours.direction).dot(dc)) - 1.0), 1e-10);
    EXPECT_LT(lineDistance(ours.point, ours.direction, {pc.x(), pc.y(), pc.z()}), 1e-6);
    // Ceres reports half the sum of squares, so a cost of 8 corresponds to an error of 4. Only one
    // line was optimised, so the average is that line's own value.
    EXPECT_NEAR(opt.avgFinalError(), std::sqrt(2.0 * summary.final_cost), 1e-6);
}
#endif
