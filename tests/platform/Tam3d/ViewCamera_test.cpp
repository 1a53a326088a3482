// The 3-D view's camera as a user moves it: perspective and orthographic
// projection, framing everything, turning about the rotation point, and the
// picks that reach a view tool.
#include "tests/support/RenderScene.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"
#include "TamLib/UIDispatcher.h"

#include <opencv2/calib3d.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace {

// Scan points at known places, one colour each.
SmartPtr<PtSetObject> pointsScan(const std::vector<cv::Vec3d>& points)
{
    // The scan is one row with a column per point, so a point's index is its column. The cast to
    // uchar wraps: point 216 gets red-slot value 0 and point 256 gets 40 again, so larger clouds
    // repeat colours. The tests here judge pixels by alpha, not by colour.
    return render_test::scanObject(
        1, static_cast<int>(points.size()), [&](int, int c) { return points[static_cast<std::size_t>(c)]; },
        [](int, int c) { return cv::Vec3b(static_cast<uchar>(40 + c), 200, 100); });
}

// The pixels (column, row from the top) drawn in the view's picture.
std::vector<cv::Point> drawnPixels(OglViewer& viewer)
{
    // A pixel counts as drawn when its alpha, the fourth byte, is not zero, so the background must
    // stay fully transparent for any count taken here to mean something.
    const SmartPtr<Image> image = viewer.renderToImage();
    std::vector<cv::Point> drawn;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x)
            if (image->rgba()[(static_cast<std::size_t>(y) * image->width() + x) * 4 + 3] != 0)
                drawn.emplace_back(x, image->height() - 1 - y);
    // The image stores its bottom row first, hence the flip above: in a picture 484 high, stored
    // row 0 becomes row 483. The result then uses the same top-down rows as opencvProjection and
    // Camera::project.
    return drawn;
}

// The pixel of a point through the camera, by OpenCV's pinhole projection.
cv::Point2d opencvProjection(const Camera::State& s, const cv::Vec3d& x, int width, int height)
{
    // OpenCV's camera looks along +z with y pointing down, so the view direction becomes z and the
    // negated up vector becomes y. The rows of R form a rotation only while direction and up are
    // unit length and perpendicular. For direction (0, 0, 1) and up (0, -1, 0), R is the identity.
    const cv::Vec3d z(s.direction.x, s.direction.y, s.direction.z), y(-s.up.x, -s.up.y, -s.up.z);
    const cv::Vec3d xAxis = y.cross(z);
    const cv::Matx33d R(xAxis[0], xAxis[1], xAxis[2], y[0], y[1], y[2], z[0], z[1], z[2]);
    cv::Mat rvec;
    cv::Rodrigues(R, rvec);
    // OpenCV wants the translation applied after the rotation, so the camera position C enters as
    // -R*C; a point at C then maps to the camera's origin.
    const cv::Vec3d tvec = -(R * cv::Vec3d(s.position.x, s.position.y, s.position.z));
    // The focal length is scaled from the units of focalWidth to pixels. The same f serves both
    // axes because pixels are square, and the optical axis meets the picture at half its size,
    // (322, 242) for 644 by 484.
    const double f = s.focal * width / s.focalWidth;
    const cv::Matx33d K(f, 0, width / 2, 0, f, height / 2, 0, 0, 1);
    std::vector<cv::Point2d> out;
    cv::projectPoints(std::vector<cv::Point3d>{cv::Point3d(x)}, rvec, cv::Mat(tvec), K, cv::noArray(), out);
    return out[0];
}

// Fixture that hangs one empty container under the shared model root for each test. Tests add
// their scans or meshes to it and then open a Base3dViewer on it.
class ViewCamera : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test thread is registered as the main thread before any view or model is touched.
        MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        Base3dViewer::installHostViews();
        shown = SmartPtr<Object>(new Container());
        shown->init();
        Models::instance().theRoot()->addChild(shown, ChildFlag::Quiet);
    }
    // Models is a singleton that outlives the test, so the container has to come off its root
    // again or the next test would start with this one's geometry still attached.
    void TearDown() override { Models::instance().theRoot()->rmChild(shown.get(), ChildFlag::Quiet); }

    // Runs a command by its token, as the user interface would, with the given view as the target.
    // The viewer is passed by address, so it must live until execute returns.
    int run(const wchar_t* token, Base3dViewer& view)
    {
        StateContext context;
        context.viewer = &view;
        return UIDispatcher::execute(String(token), context);
    }

    SmartPtr<Object> shown;
};

// Two points at the same side offset, one twice as far: one column in an
// orthographic picture, the far one nearer the centre in perspective.
TEST_F(ViewCamera, OrthographicDrawsDepthWithoutShrinkingAndTheToggleSwitchesBack)
{
    shown->addChild(pointsScan({{0.4, 0.0, 2.0}, {0.4, 0.0, 4.0}}), ChildFlag::Quiet);
    Base3dViewer view(shown, nullptr);
    const SmartPtr<OglViewer> viewer = view.getOglViewer();
    const SmartPtr<Camera> camera = viewer->getCamera();
    // The near point at depth 2 lies in the plane through the rotation point, which makes its
    // pixel comparable between the two projections further down.
    camera->setRotationPoint({0.0, 0.0, 2.0});
    ASSERT_EQ(viewer->getRoot()->getCameraType(), 1);

    // In perspective the side offset is divided by depth: 0.4 / 2 = 0.2 for the near point and 0.4
    // / 4 = 0.1 for the far one. After sorting by column, entry 0 is therefore the far point and
    // entry 1 the near point.
    std::vector<cv::Point> perspective = drawnPixels(*viewer);
    ASSERT_EQ(perspective.size(), 2u);
    std::sort(perspective.begin(), perspective.end(), [](auto a, auto b) { return a.x < b.x; });
    EXPECT_LT(perspective[0].x, perspective[1].x - 20);
    EXPECT_EQ(perspective[0].y, perspective[1].y);

    // The command has to change both the root's camera type (1 is perspective, 0 orthographic) and
    // the camera's own state, so both are checked after each toggle.
    ASSERT_EQ(run(L"Camera3d:ToggleCameraPerspOrtho", view), CommandResult::Done);
    EXPECT_EQ(viewer->getRoot()->getCameraType(), 0);
    EXPECT_TRUE(camera->isOrthographic());
    const std::vector<cv::Point> orthographic = drawnPixels(*viewer);
    ASSERT_EQ(orthographic.size(), 1u) << "the far point hides behind the near one";
    // The plane through the rotation point keeps its scale.
    EXPECT_EQ(orthographic[0], perspective[1]);

    ASSERT_EQ(run(L"Camera3d:ToggleCameraPerspOrtho", view), CommandResult::Done);
    EXPECT_EQ(viewer->getRoot()->getCameraType(), 1);
    EXPECT_FALSE(camera->isOrthographic());
    // A camera type the toggle does not know becomes perspective.
    viewer->getRoot()->setCameraType(5);
    ASSERT_EQ(run(L"Camera3d:ToggleCameraPerspOrtho", view), CommandResult::Done);
    EXPECT_EQ(viewer->getRoot()->getCameraType(), 1);
}

// "Camera3d:ViewAll" brings every point of the clouds into the picture
// (each drawn on its own pixel, where OpenCV projects it), in both
// projections and from any direction; a moved camera loses some of them.
TEST_F(ViewCamera, ViewAllShowsEveryPointInEitherProjection)
{
    // The fixed seed gives the same 300 points on every run, which keeps the pixel-count
    // thresholds below repeatable.
    cv::RNG rng(7);
    std::vector<cv::Vec3d> cloud;
    for (int i = 0; i < 300; ++i)
        cloud.emplace_back(rng.uniform(-1.5, 2.5), rng.uniform(-0.3, 0.4), rng.uniform(3.0, 9.0));
    shown->addChild(pointsScan(cloud), ChildFlag::Quiet);
    // A starting pose and projection. The up vector need not be perpendicular to the direction,
    // nor the direction of unit length: the second case has a dot product of 0.5, and setCamDir
    // must still accept it.
    struct Case {
        Vec3d<float> direction, up;
        bool orthographic;
    };
    for (const Case& c : {Case{{0, 0, 1}, {0, -1, 0}, false}, Case{{1, -1, 0.5f}, {0, 0, 1}, false},
                          Case{{0, 0, 1}, {0, -1, 0}, true}, Case{{-1, 0.3f, -1}, {0, 1, 0}, true}}) {
        SCOPED_TRACE(c.orthographic ? "orthographic" : "perspective");
        Base3dViewer view(shown, nullptr);
        const SmartPtr<OglViewer> viewer = view.getOglViewer();
        const SmartPtr<Camera> camera = viewer->getCamera();
        ASSERT_TRUE(camera->setCamDir(c.direction, c.up));
        // The camera starts far from the cloud, so the points can only fill the picture if ViewAll
        // really moves it.
        camera->setCamPos({50, 50, 50});
        if (c.orthographic) viewer->getRoot()->setCameraType(0);
        ASSERT_EQ(run(L"Camera3d:ViewAll", view), CommandResult::Done);
        const int w = viewer->getViewSizeX(), h = viewer->getViewSizeY();
        const std::vector<cv::Point> drawn = drawnPixels(*viewer);
        // Two points falling on one pixel count once, so 285 of 300 is enough here. The loops
        // below check every point by its projection, which such overlaps do not affect.
        EXPECT_GE(drawn.size(), cloud.size() * 95 / 100) << "a few points may share a pixel";
        // A pinhole model cannot describe parallel rays, so the independent OpenCV check covers
        // the perspective cases only; Camera::project covers both kinds.
        if (!c.orthographic)
            for (const cv::Vec3d& x : cloud) {
                const cv::Point2d p = opencvProjection(camera->state(), x, w, h);
                EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x < w && p.y < h) << p;
            }
        for (const cv::Vec3d& x : cloud) {
            const std::optional<Camera::Pixel> p = camera->project({x[0], x[1], x[2]}, w, h);
            ASSERT_TRUE(p);
            EXPECT_TRUE(p->u >= 0 && p->v >= 0 && p->u < w && p->v < h) << p->u << " " << p->v;
        }
        // Closer in: part of the cloud leaves the picture.
        const Camera::State s = camera->state();
        // Steps back from the rotation point by 0.6 of the view direction, which keeps that point
        // on the optical axis while bringing the camera close. Fewer than 270 drawn pixels shows
        // that the earlier full count was due to the framing.
        camera->setCamPos(Vec3d<float>(static_cast<float>(s.rotationPoint.x), static_cast<float>(s.rotationPoint.y),
                                       static_cast<float>(s.rotationPoint.z)) -
                          camera->getCamDir() * 0.6f);
        EXPECT_LT(drawnPixels(*viewer).size(), cloud.size() * 9 / 10);
    }
}

// Orbits one camera several times in a row and compares each result with the state before the
// first turn, so drift that builds up over the turns would show. Distance and pixel of the pivot
// must hold, while the camera itself must really move.
TEST_F(ViewCamera, OrbitTurnsAboutTheRotationPointWhichKeepsItsPixel)
{
    Camera camera;
    camera.setCamPos({1, 2, 3});
    ASSERT_TRUE(camera.setCamDir({0, 0, 1}, {0, -1, 0}));
    // The pivot lies off the optical axis, at (0.2, -0.1, 3) from the camera. An orbit that merely
    // aimed the camera at the pivot would move it to the picture's centre and fail.
    const Vec3d<double> pivot{1.2, 1.9, 6.0};
    camera.setRotationPoint(pivot);
    const std::optional<Camera::Pixel> before = camera.project(pivot, 640, 480);
    ASSERT_TRUE(before);
    const double distance = (pivot - camera.state().position).length();
    for (const auto& [yaw, pitch] : {std::pair{0.5, 0.0}, {0.0, -0.4}, {1.2, 0.3}}) {
        const Vec3d<double> positionBefore = camera.state().position;
        camera.orbit(yaw, pitch);
        const Camera::State s = camera.state();
        // Without this check an orbit that did nothing would satisfy all the others.
        EXPECT_GT((s.position - positionBefore).length(), 0.1);
        EXPECT_NEAR((pivot - s.position).length(), distance, 1e-9);
        const std::optional<Camera::Pixel> after = camera.project(pivot, 640, 480);
        ASSERT_TRUE(after);
        EXPECT_NEAR(after->u, before->u, 1e-6);
        EXPECT_NEAR(after->v, before->v, 1e-6);
        EXPECT_NEAR(s.up.dot(s.direction), 0.0, 1e-9);
    }
    // A positive pitch looks further down: the camera rises (up is -y) and looks down at the point.
    Camera level;
    level.setRotationPoint({0, 0, 5});
    // The distance and pixel checks above hold for either sign of pitch, so the direction of the
    // turn needs a test of its own; yaw is zero to isolate it.
    level.orbit(0.0, 0.3);
    EXPECT_LT(level.state().position.y, 0.0) << "up is -y: the camera went up";
    EXPECT_GT(level.state().direction.y, 0.0) << "and looks down";
}

// Input tool that stores each pick and ends its mode after a set number of them. The test keeps
// its own SmartPtr, so the picks can still be read once the view has dropped the tool.
class PickRecorder : public ViewInputHandler {
public:
    explicit PickRecorder(int picksWanted) : m_left(picksWanted) {}
    int mode() const override { return 9; }
    bool picked(Base3dViewer&, const ViewPick& pick) override
    {
        picks.push_back(pick);
        // True asks for another pick, false ends the mode. With two picks wanted, the first leaves
        // 1 and returns true, the second leaves 0 and returns false.
        return --m_left > 0;
    }
    std::vector<ViewPick> picks;

private:
    int m_left;
};

TEST_F(ViewCamera, PicksReachTheActiveToolWhichEndsItsMode)
{
    const std::vector<cv::Vec3d> points{{0.3, -0.2, 3.0}, {-0.5, 0.1, 4.0}};
    shown->addChild(pointsScan(points), ChildFlag::Quiet);
    Base3dViewer view(shown, nullptr);
    const SmartPtr<OglViewer> viewer = view.getOglViewer();
    // Splats five pixels wide reach two pixels to each side of their centre, which the off-centre
    // pick below depends on.
    viewer->getRenderer3D()->setPointSize(5);
    const SmartPtr<Camera> camera = viewer->getCamera();
    const int w = viewer->getViewSizeX(), h = viewer->getViewSizeY();
    const cv::Point2d first = opencvProjection(camera->state(), points[0], w, h);

    // No tool: picks go nowhere.
    EXPECT_FALSE(view.pickPixel(static_cast<int>(std::lround(first.x)), static_cast<int>(std::lround(first.y))));
    SmartPtr<PickRecorder> tool(new PickRecorder(2));
    view.pushInputHandler(tool);
    EXPECT_EQ(view.getTopInputMode(), 9);

    struct Miss {
        const char* what;
        Vec3d<double> point;
    };
    // A world point that does not land in the picture must be refused before it reaches the tool;
    // the empty pick list below confirms this for all the misses together.
    for (const Miss& m : {Miss{"behind the camera", {0, 0, -2}}, Miss{"beyond the far distance", {0, 0, 500}},
                          Miss{"beside the picture", {30, 0, 3}}})
        EXPECT_FALSE(view.pickPoint(m.point)) << m.what;
    EXPECT_FALSE(view.pickPixel(3, 3)) << "background";
    EXPECT_FALSE(view.pickPixel(-1, 10));
    // Valid columns run from 0 to w - 1, so w is the first one outside.
    EXPECT_FALSE(view.pickPixel(w, 10));
    EXPECT_TRUE(tool->picks.empty());

    // Off the splat centre by two pixels: still the point itself.
    ASSERT_TRUE(view.pickPixel(static_cast<int>(std::lround(first.x)) + 2, static_cast<int>(std::lround(first.y)) - 2));
    ASSERT_EQ(tool->picks.size(), 1u);
    // The tolerance is far smaller than two pixels' worth of distance at depth 3, so the pick must
    // return the stored scan point and not a position computed from the clicked pixel.
    EXPECT_NEAR(tool->picks[0].position.x, points[0][0], 1e-6);
    EXPECT_NEAR(tool->picks[0].position.y, points[0][1], 1e-6);
    EXPECT_NEAR(tool->picks[0].position.z, points[0][2], 1e-6);
    EXPECT_EQ(view.getTopInputMode(), 9) << "the tool wants a second pick";

    ASSERT_TRUE(view.pickPoint({points[1][0], points[1][1], points[1][2]}));
    ASSERT_EQ(tool->picks.size(), 2u);
    const cv::Point2d second = opencvProjection(camera->state(), points[1], w, h);
    // A pick given as a world point still reports a pixel, rounded to the nearest whole one.
    EXPECT_EQ(tool->picks[1].u, std::lround(second.x));
    EXPECT_EQ(tool->picks[1].v, std::lround(second.y));
    EXPECT_EQ(view.getTopInputMode(), -1) << "done: back to navigation";
    EXPECT_FALSE(view.pickPoint({points[1][0], points[1][1], points[1][2]}));
}

// A surface pick lands on the surface, in either projection.
TEST_F(ViewCamera, PickingAMeshGivesTheSurfacePointUnderThePixel)
{
    // The plane is tilted, so depth changes from pixel to pixel and a pick returning one constant
    // depth would fail. The normal is unit length, which makes the dot product below a distance.
    const render_test::Plane plane{{0.0, 0.0, 3.0}, cv::normalize(cv::Vec3d(0.2, 0.1, -1))};
    shown->addChild(render_test::planeMesh(plane, 1.0, {90, 90, 90}), ChildFlag::Quiet);
    for (const int type : {1, 0}) {
        Base3dViewer view(shown, nullptr);
        const SmartPtr<OglViewer> viewer = view.getOglViewer();
        viewer->getCamera()->setRotationPoint({0, 0, 3});
        viewer->getRoot()->setCameraType(type);
        for (const cv::Point pixel : {cv::Point(322, 242), cv::Point(350, 200), cv::Point(290, 280)}) {
            const std::optional<OglViewer::Hit> hit = viewer->pickAt(pixel.x, pixel.y);
            ASSERT_TRUE(hit);
            const cv::Vec3d x(hit->position.x, hit->position.y, hit->position.z);
            EXPECT_NEAR((x - plane.point).dot(plane.normal), 0.0, 2e-3) << type;
            // Projecting the hit back must return the pixel that was picked. The size given here
            // has to equal the view's own, 644 by 484, or the pixels would not correspond.
            const std::optional<Camera::Pixel> back = viewer->getCamera()->project(hit->position, 644, 484);
            ASSERT_TRUE(back);
            EXPECT_NEAR(back->u, pixel.x, 0.05);
            EXPECT_NEAR(back->v, pixel.y, 0.05);
        }
    }
}

} // namespace
