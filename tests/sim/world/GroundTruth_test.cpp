// Ground truth of views: box edges, marker views and flow, checked against
// the rendered truth maps and against each other.
#include "sim/world/GroundTruth.h"

#include "sim/world/RingMarker.h"
#include "tests/support/SimWorldFixture.h"

#include <cmath>

namespace {

// A box in front of a wall, seen straight on by the VGA camera from 1 m.
struct BoxView {
    sim::Scene scene;
    sim::Pose pose; // the rig at the world origin, looking along +z
    BoxView()
    {
        scene.addPlane({0, 0, 1.2}, {0, 0, -1}, 0.8);
        scene.addBox({0.03, 0.02, 1.0}, {0.15, 0.1, 0.1}, 0.6);
    }
};

} // namespace

class ViewTruth : public SimWorldTest {};

TEST_F(ViewTruth, VisibleEdgesSeparateTheirFacesInTheRenderedTruth)
{
    const BoxView v;
    const auto& camera = world.vga.camera();
    const std::vector<sim::EdgeView> edges = sim::visibleEdges(v.scene, camera, v.pose);
    // Straight on: the four edges round the front face, all silhouettes; the back edges are hidden.
    ASSERT_EQ(edges.size(), 4u);
    const sim::ViewTruth truth = world.vga.truth(v.scene, v.pose);
    for (const sim::EdgeView& e : edges) {
        EXPECT_TRUE(e.silhouette);
        EXPECT_NEAR(e.a[2], 0.9, 1e-12) << "on the front face";
        EXPECT_NEAR(cv::norm(e.b - e.a), cv::norm(e.edge.b - e.edge.a), 1e-9) << "whole edge";
        EXPECT_LT(cv::norm(*sim::projectWorld(camera, v.pose, e.a) - e.imageA), 1e-9);
        // Two pixels to either side of the edge's middle: the box, then the wall.
        const cv::Point2d mid = (e.imageA + e.imageB) * 0.5, along = e.imageB - e.imageA;
        const cv::Point2d normal = cv::Point2d(-along.y, along.x) * (2.0 / cv::norm(along));
        const auto surfaceAt = [&](cv::Point2d p) {
            return truth.surfaces.at<int>(static_cast<int>(std::lround(p.y)), static_cast<int>(std::lround(p.x)));
        };
        EXPECT_NE(surfaceAt(mid + normal), surfaceAt(mid - normal));
        EXPECT_EQ(std::min(surfaceAt(mid + normal), surfaceAt(mid - normal)), 0); // one side is the wall
    }
    // A post in front of the box hides the middle of its top and bottom edges: each splits in two.
    sim::Scene occluded = v.scene;
    occluded.addBox({0.03, 0.02, 0.6}, {0.01, 0.3, 0.01}, 0.5);
    const auto parts = sim::visibleEdges(occluded, camera, v.pose);
    int ofFirstBox = 0;
    for (const sim::EdgeView& e : parts)
        ofFirstBox += e.edge.surface == 1;
    EXPECT_EQ(ofFirstBox, 6);
}

TEST_F(ViewTruth, EdgesAlongThePathAreStraightSegmentsOfBoxes)
{
    std::size_t total = 0;
    for (int frame : {0, 100, 200}) {
        const sim::Pose pose = world.pose(frame);
        const auto edges = sim::visibleEdges(world.scene, world.colour.camera(), pose);
        EXPECT_GT(edges.size(), 8u) << frame;
        for (const sim::EdgeView& e : edges) {
            EXPECT_LT(world.scene.distance(e.a), 1e-9);
            EXPECT_TRUE(sim::visible(world.scene, world.colour.camera(), pose, (e.a + e.b) * 0.5) ||
                        cv::norm(e.imageA - e.imageB) < 50)
                << "a long visible part is visible in its middle, unless something crosses it";
        }
        total += edges.size();
    }
    RecordProperty("edge_parts", static_cast<int>(total));
}

TEST_F(ViewTruth, MarkerViewsAndTheirDots)
{
    int views = 0;
    for (int frame = 0; frame < SimWorld::kPathFrames; frame += 30) {
        const sim::Pose pose = world.pose(frame);
        for (const sim::MarkerView& m : sim::visibleMarkers(world.scene, world.colour.camera(), pose)) {
            ++views;
            const sim::RingMarker& marker = world.scene.markers()[static_cast<std::size_t>(m.marker)];
            EXPECT_EQ(m.code, marker.code);
            // The image of the dot's centre and the centre of its image ellipse differ by the perspective only.
            EXPECT_LT(cv::norm(m.image - cv::Point2d(m.dot.center)), 0.5);
            // The dot's centre is the projected marker centre; its far edge lies on the ellipse.
            const auto edge = sim::projectWorld(world.colour.camera(), pose, marker.world({1.0, 0.0}));
            ASSERT_TRUE(edge);
            const double t = m.dot.angle * CV_PI / 180.0;
            const cv::Point2d d = *edge - cv::Point2d(m.dot.center);
            const double u = (d.x * std::cos(t) + d.y * std::sin(t)) / (m.dot.size.width / 2.0);
            const double w = (-d.x * std::sin(t) + d.y * std::cos(t)) / (m.dot.size.height / 2.0);
            EXPECT_NEAR(u * u + w * w, 1.0, 0.02);
        }
    }
    EXPECT_GT(views, 10);
    // From behind the wall a wall marker is not in view.
    sim::Pose behind;
    behind.t = cv::Vec3d(0, 0, -1.0); // rig at z = 1, looking along +z, away from the wall's printed side
    for (const sim::MarkerView& m : sim::visibleMarkers(world.scene, world.colour.camera(), behind))
        EXPECT_NE(world.scene.markers()[static_cast<std::size_t>(m.marker)].surface, 0);
}

TEST_F(ViewTruth, DenseFlowAgreesWithPointFlowAndMarksHiddenPixels)
{
    const sim::Pose a = world.pose(50), b = world.pose(51);
    const auto& camera = world.vga.camera();
    const cv::Mat flow = sim::flowField(world.scene, camera, world.vga.truth(world.scene, a), b);
    ASSERT_EQ(flow.type(), CV_32FC2);
    std::vector<cv::Point2d> pixels;
    for (int y = 5; y < 480; y += 37)
        for (int x = 3; x < 640; x += 41)
            pixels.emplace_back(x, y);
    const auto exact = sim::pointFlow(world.scene, camera, a, b, pixels);
    int agree = 0, valid = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const cv::Vec2f f = flow.at<cv::Vec2f>(static_cast<int>(pixels[i].y), static_cast<int>(pixels[i].x));
        if (!exact[i]) {
            EXPECT_TRUE(std::isnan(f[0])) << pixels[i];
            continue;
        }
        ++valid;
        agree += cv::norm(pixels[i] + cv::Point2d(f[0], f[1]) - *exact[i]) < 1e-3;
    }
    EXPECT_GT(valid, 150);
    EXPECT_EQ(agree, valid);

    // A pixel of A whose point a box hides from B has no flow.
    const BoxView v;
    sim::Pose left = v.pose, right = v.pose;
    left.t = cv::Vec3d(0.4, 0, 0);   // the rig 0.4 m to the left
    right.t = cv::Vec3d(-0.4, 0, 0); // and 0.4 m to the right
    const auto wallBehind = sim::surfacePoint(v.scene, camera, left, cv::Point2d(320, 240));
    ASSERT_TRUE(wallBehind);
    const auto moved = sim::pointFlow(v.scene, camera, left, right, {cv::Point2d(320, 240)});
    EXPECT_EQ(moved[0].has_value(), sim::visible(v.scene, camera, right, *wallBehind));
    EXPECT_FALSE(sim::projectWorld(camera, v.pose, {0, 0, -1})); // behind the camera
}
