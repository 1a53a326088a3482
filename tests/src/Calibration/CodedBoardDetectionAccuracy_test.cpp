// The coded boards' ring markers as the colour camera sees them, found with
// the coded-board search's detector (the in-field board and the projector
// board runs both detect through it, at half scale) and scored against the
// simulator's truth: each found centre, moved by the ellipse correction of
// its circle (from the true board pose), against the exact image of the
// circle's centre. The in-field run takes the board's pose from these
// centres, so a bias common to a view's markers moves the board it fits the
// laser dots to.
#include "src/Calibration/CodedBoardSearch.h"

#include "VekCamCal/EllipseDetectionDistortionCorrection.h"
#include "VekCamCal/VgOrvandineBlobDetector.h"

#include "sim/calibration/BoardScene.h"
#include "sim/calibration/Captures.h"
#include "sim/calibration/PoseTools.h"
#include "sim/calibration/ProjectorBoardLive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using namespace sim;

constexpr double kDeg = std::numbers::pi / 180.0;

struct ViewScore {
    int seen = 0, found = 0;
    double sumSquares = 0.0;
    cv::Point2d mean{0, 0}; // the error common to the view's markers
    double worst = 0.0;
};

// Found centres plus their ellipse corrections against the true centre images.
ViewScore scoreView(const BoardScene& scene, const BoardLayout& board, const Pose& boardToWorld, const BoardFrame& frame,
                    const Pose& worldToRig)
{
    const RigTruth& truth = scene.truth();
    std::vector<Tam::CircularMarker> found;
    Tam::VgOrvandineBlobDetector(CodedBoardSearch::blobParams()).detect(frame.colour, found);
    const Pose boardToRig = compose(worldToRig, boardToWorld);
    const Tam::EllipseDetectionDistortionCorrection correction(cv::Mat(boardToRig.R), cv::Mat(boardToRig.t), truth.rig.color);
    ViewScore s;
    for (const MarkImage& m : observeMarks(*truth.rig.color, {&board, boardToWorld}, worldToRig)) {
        if (!m.seen)
            continue;
        ++s.seen;
        const BoardMark* mark = board.find(m.role, m.id);
        Tam::EllipseDetectionDistortionCorrection::Circle circle;
        circle.centre = cv::Vec3d(mark->centre.x, mark->centre.y, 0);
        circle.radius = static_cast<float>(mark->radius);
        const cv::Vec2d shift = correction.getCorrections({circle}, nullptr)[0];
        const Tam::CircularMarker* near = nullptr;
        for (const Tam::CircularMarker& f : found)
            if (cv::norm(cv::Point2d(f.ellipse.center) - m.pixel) < 2.0)
                near = &f;
        if (!near)
            continue;
        const cv::Point2d e = cv::Point2d(near->ellipse.center) + cv::Point2d(shift[0], shift[1]) - m.pixel;
        ++s.found;
        s.sumSquares += e.dot(e);
        s.mean += e;
        s.worst = std::max(s.worst, cv::norm(e));
    }
    if (s.found > 0)
        s.mean *= 1.0 / s.found;
    return s;
}

struct Totals {
    int views = 0, seen = 0, found = 0;
    double sumSquares = 0.0, worstMean = 0.0, worst = 0.0;

    void add(const ViewScore& v)
    {
        ++views;
        seen += v.seen;
        found += v.found;
        sumSquares += v.sumSquares;
        worstMean = std::max(worstMean, cv::norm(v.mean));
        worst = std::max(worst, v.worst);
    }
    double rms() const { return found > 0 ? std::sqrt(sumSquares / found) : HUGE_VAL; }
    void print(const char* what) const
    {
        std::printf("%s: %d views, %d of %d markers found, RMS %.4f px, worst %.4f px, worst view mean %.4f px\n", what,
                    views, found, seen, rms(), worst, worstMean);
    }
};

// The colour camera `distance` before the board plane, tilted `tilt` towards `azimuth`.
Pose colourView(double distance, double tilt, double azimuth, double roll)
{
    const cv::Vec3d axis(std::tan(tilt) * std::cos(azimuth), std::tan(tilt) * std::sin(azimuth), 1.0);
    const cv::Vec3d eye(0.0, 0.0, -distance);
    const Pose look = lookAt(eye, eye + axis);
    const cv::Matx33d turn = axisAngle({0, 0, 1}, roll);
    return {turn * look.R, turn * look.t};
}

} // namespace

// Measured with the outline's intensity fit: RMS 0.0066 px (in-field board,
// dots of 12-20 px radius) and 0.0084 px (projector board, 6-24 px), the
// largest common error of a view 0.0022 and 0.0019 px; the midway-crossing
// edge points alone gave 0.020 and 0.027 px RMS, 0.0054 and 0.0053 px. The colour image's read noise and the
// renderer's eight samples a pixel side leave about 0.005-0.006 px for any
// detector, so the limits (0.012 px RMS, 0.004 px for a view's common
// error) stand above the fit's figures with room for the noise of other
// seeds and well below the old edge points' RMS. One marker may be off by
// more: the projector board's smallest dots (5-6 px radius, under 3 px in
// the half-scale working image) reach 0.042 px (edge points: 0.062 px), the
// in-field board's 0.018 px (0.045 px); 0.06 px bounds both.
TEST(CodedBoardDetectionAccuracy, RingMarkersOfTheInfieldAndProjectorBoardsOnTheirTrueCentres)
{
    const RigTruth truth = makeRigTruth();
    Totals infield;
    {
        const BoardLayout board = infieldBoard(1);
        const Pose boardPose{cv::Matx33d::eye(),
                             {-(board.outline.x + board.outline.width / 2), -(board.outline.y + board.outline.height / 2), 0}};
        const BoardScene scene(truth, {board}, {Scene::Plane{{0, 0, 0.0025}, {0, 0, -1}, 1.0}}, 0.35);
        // The in-field run's targets: 0.25 to 0.43 m, up to 5 degrees of tilt.
        for (int i = 0; i < 10; ++i) {
            const Pose colour = colourView(0.25 + 0.02 * i, uniformIn(0.3, 1.0, 7, i, 1) * 5.0 * kDeg,
                                           uniformIn(0, 2 * std::numbers::pi, 7, i, 2), uniformIn(-5, 5, 7, i, 3) * kDeg);
            const Pose rig = rigForColourView(truth, colour);
            const BoardFrame f = scene.render(rig, {boardPose}, Laser::All, {}, 0.3, hashKey(7, i, 0), true);
            infield.add(scoreView(scene, board, boardPose, f, rig));
        }
    }
    infield.print("in-field board");
    EXPECT_EQ(infield.found, infield.seen) << "every marker of the in-field board";
    EXPECT_LT(infield.rms(), 0.012);
    EXPECT_LT(infield.worstMean, 0.004);
    EXPECT_LT(infield.worst, 0.06);

    Totals projector;
    {
        const ProjectorPlan plan = ProjectorPlan::full();
        const RigTruth projectorTruth = makeRigTruth(plan.settings.rig);
        const BoardLayout board = projectorBoard(1);
        const Pose boardPose = projectorBoardPose(board);
        const BoardScene scene(projectorTruth, {board}, {projectorBoardWall()}, 0.5);
        const std::vector<ProjectorView> views = projectorViews(plan);
        // 0.35 to 1.18 m: marker dots of 24 down to 6 px radius.
        for (std::size_t k = 0; k < views.size(); k += 6) {
            const ProjectorView& v = views[k];
            const BoardFrame f = scene.render(v.rig, {boardPose}, v.laser, {}, v.distance, hashKey(7, static_cast<std::int64_t>(k), 0), true);
            projector.add(scoreView(scene, board, boardPose, f, v.rig));
        }
    }
    projector.print("projector board");
    // Markers at the image's edge lose their code ring: found, but not all.
    EXPECT_GT(projector.found, projector.seen / 2);
    EXPECT_LT(projector.rms(), 0.012);
    EXPECT_LT(projector.worstMean, 0.004);
    EXPECT_LT(projector.worst, 0.06);
}
