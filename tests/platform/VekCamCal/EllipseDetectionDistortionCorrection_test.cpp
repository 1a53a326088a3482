// The centre correction of circles seen in perspective, against the simulated
// world's truth: for every marker in view along the scanning path the
// ellipse fitted to the image of its dot, moved by the correction, must land
// on the image of the dot's centre.
#include "VekCamCal/EllipseDetectionDistortionCorrection.h"

#include "sim/world/GroundTruth.h"
#include "tests/support/SimWorldFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using Tamv6m2p4i30t0::EllipseDetectionDistortionCorrection;

class EllipseCorrection : public SimWorldTest {};

TEST_F(EllipseCorrection, MovesDotEllipseCentresOntoTheImagesOfTheMarkerCentres)
{
    // Rig coordinates are the colour sensor's world coordinates.
    const EllipseDetectionDistortionCorrection correction(cv::Mat(), cv::Mat(), world.rig.color);
    double worstBefore = 0.0, worstAfter = 0.0;
    int views = 0;
    for (int frame = 0; frame < SimWorld::kPathFrames; frame += 10) {
        const sim::Pose pose = world.pose(frame);
        for (const sim::MarkerView& v : sim::visibleMarkers(world.scene, world.colour.camera(), pose)) {
            if (!v.complete)
                continue;
            const sim::RingMarker& m = world.scene.markers().at(static_cast<std::size_t>(v.marker));
            EllipseDetectionDistortionCorrection::Circle c;
            c.centre = pose.apply(m.centre);
            c.normal = pose.R * m.normal;
            c.radius = static_cast<float>(m.dotRadius);
            const cv::Vec2d shift = correction.getCorrections({c})[0];
            const cv::Point2d corrected = cv::Point2d(v.dot.center) + cv::Point2d(shift[0], shift[1]);
            worstBefore = std::max(worstBefore, cv::norm(cv::Point2d(v.dot.center) - v.image));
            worstAfter = std::max(worstAfter, cv::norm(corrected - v.image));
            ++views;
            // Unit-depth size from the major axis: the dot's diameter over its
            // depth, up to the magnification of views off the optical axis
            // (up to a fifth here; the correction hardly depends on the radius).
            const double normed = correction.getNormedRealWorldDiameters({v.dot})[0];
            EXPECT_NEAR(normed * c.centre[2], 2 * m.dotRadius, 0.2 * 2 * m.dotRadius) << "frame " << frame;
        }
    }
    ASSERT_GT(views, 20);
    // The truth's ellipse is a fit to sampled outline points (about 0.01 px);
    // the bias it removes is several times larger on the tilted markers.
    EXPECT_LT(worstAfter, 0.02);
    EXPECT_GT(worstBefore, 2 * worstAfter);
    RecordProperty("bias_max_px", std::to_string(worstBefore));
    RecordProperty("corrected_max_px", std::to_string(worstAfter));
}

TEST_F(EllipseCorrection, DegenerateCirclesGetNoCorrection)
{
    const EllipseDetectionDistortionCorrection correction(cv::Mat(), cv::Mat(), world.rig.color);
    EllipseDetectionDistortionCorrection::Circle noRadius, noNormal, behind;
    noRadius.centre = noNormal.centre = {0, 0, 1};
    noNormal.radius = behind.radius = 0.01f;
    noNormal.normal = {0, 0, 0};
    behind.centre = {0, 0, -1};
    for (const cv::Vec2d& v : correction.getCorrections({noRadius, noNormal, behind}))
        EXPECT_EQ(v, cv::Vec2d(0, 0));
    EXPECT_EQ(correction.getNormedRealWorldDiameters({cv::RotatedRect()})[0], 0.0);
    EXPECT_THROW(EllipseDetectionDistortionCorrection(cv::Mat(), cv::Mat(), nullptr), std::invalid_argument);
    EXPECT_THROW(EllipseDetectionDistortionCorrection(cv::Mat::zeros(2, 2, CV_64F), cv::Mat(), world.rig.color),
                 std::invalid_argument);
}
