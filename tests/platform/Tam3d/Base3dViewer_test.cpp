// The on-screen 3-D view stand-in: framing a box, the host's view commands,
// drawing distances from the visibility and the point-drawing record.
#include "tests/support/RenderScene.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"
#include "TamLib/UIDispatcher.h"
#include "TamLib/ViewHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace {

// Pixel of a world point in a view of width x height through the camera.
cv::Point2d project(const Camera::State& s, const cv::Vec3d& x, int width)
{
    // The camera's axes are z along the view, y down the image and x = y cross z. Looking along
    // (0, 0, 1) with up (0, -1, 0), x comes out as (1, 0, 0).
    const cv::Vec3d z(s.direction.x, s.direction.y, s.direction.z);
    const cv::Vec3d y = -cv::Vec3d(s.up.x, s.up.y, s.up.z);
    const cv::Vec3d xAxis = y.cross(z);
    const cv::Vec3d d = x - cv::Vec3d(s.position.x, s.position.y, s.position.z);
    // The focal length is stored for an image focalWidth wide, so it is scaled to the width of
    // this view. The returned pixel counts from the image centre, which is why callers compare it
    // with half the width and height.
    const double f = s.focal * width / s.focalWidth;
    return {f * d.dot(xAxis) / d.dot(z), f * d.dot(y) / d.dot(z)};
}

TEST(Base3dViewerCamera, ViewBoxKeepsTheDirectionAndBringsEveryCornerIntoTheView)
{
    struct Case {
        Vec3d<float> direction, up;
        int width, height;
        Box box;
    };
    Box flat;
    flat.extend({-2, -0.1, 3});
    flat.extend({2, 0.1, 3.5});
    Box point;
    point.extend({1, 1, 1});
    // The cases pair a wide, flat box with a wide view, a slanted direction and a tall 300 x 900
    // view, then take a box that is a single point and so has no size to frame.
    for (const Case& c : {Case{{0, 0, 1}, {0, -1, 0}, 1920, 1080, flat}, Case{{1, 1, -1}, {0, 0, 1}, 640, 480, flat},
                          Case{{0, 0, 1}, {0, -1, 0}, 300, 900, flat}, Case{{0, 1, 0}, {0, 0, 1}, 644, 484, point}}) {
        Camera camera;
        ASSERT_TRUE(camera.setCamDir(c.direction, c.up));
        // The direction is read back because {1, 1, -1} is not of unit length and the camera need
        // not store it as given.
        const Vec3d<float> before = camera.getCamDir();
        ASSERT_TRUE(camera.viewBox(c.box, 1, c.width, c.height));
        const Camera::State s = camera.state();
        EXPECT_EQ(camera.getCamDir(), before);
        for (int corner = 0; corner < 8; ++corner) {
            // The three bits of `corner` choose max or min for x, y and z: corner 5 (binary 101)
            // is max.x, min.y, max.z.
            const cv::Vec3d x(corner & 1 ? c.box.max.x : c.box.min.x, corner & 2 ? c.box.max.y : c.box.min.y,
                              corner & 4 ? c.box.max.z : c.box.min.z);
            const cv::Point2d p = project(s, x, c.width);
            EXPECT_LE(std::abs(p.x), c.width / 2.0) << corner;
            EXPECT_LE(std::abs(p.y), c.height / 2.0) << corner;
            const cv::Vec3d d = x - cv::Vec3d(s.position.x, s.position.y, s.position.z);
            const double along = d.dot(cv::Vec3d(s.direction.x, s.direction.y, s.direction.z));
            // The pixel test alone is not enough: a point behind the camera can also project into
            // the image, as both divisions change sign. The depth must lie strictly between the
            // clipping distances as well.
            EXPECT_GT(along, s.nearDistance);
            EXPECT_LT(along, s.farDistance);
        }
    }
    Camera camera;
    // An empty box is refused, unlike the box of one point above.
    EXPECT_FALSE(camera.viewBox(Box(), 1, 640, 480));
    EXPECT_FALSE(camera.viewBox(flat, 1, 0, 480));
}

class Base3dViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        ViewHost::instance().reset();
        Base3dViewer::installHostViews();
        shown = SmartPtr<Object>(new Container());
        shown->init();
        // The model root is shared by the whole process, so TearDown has to take this container
        // out again, after resetting the view host.
        Models::instance().theRoot()->addChild(shown, ChildFlag::Quiet);
        const render_test::Plane plane{{0.5, 0.2, 2.0}, cv::normalize(cv::Vec3d(0, 0.3, -1))};
        // The patch has 21 x 21 points 0.02 apart, which makes 441 points over a square of 0.4 by
        // 0.4.
        shown->addChild(render_test::planeScan(plane, 21, 0.02, {200, 100, 50}), ChildFlag::Quiet);
    }
    void TearDown() override
    {
        ViewHost::instance().reset();
        Models::instance().theRoot()->rmChild(shown.get(), ChildFlag::Quiet);
    }
    static int drawn(OglViewer& viewer)
    {
        const SmartPtr<Image> image = viewer.renderToImage();
        int n = 0;
        // Each pixel takes four bytes with alpha last, so the count starts at byte 3 and steps by
        // 4. A pixel counts as drawn when its alpha is not zero.
        for (std::size_t i = 3; i < image->rgba().size(); i += 4) n += image->rgba()[i] != 0;
        return n;
    }

    SmartPtr<Object> shown;
};

TEST_F(Base3dViewerTest, TheHostOpensThreeDViewsWithTheirViewCommands)
{
    auto* view = dynamic_cast<Base3dViewer*>(ViewHost::instance().openViewFor(shown));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->getViewerType(), ViewerType::View3d);
    EXPECT_EQ(view->typeNumber(), 5);
    const SmartPtr<OglViewer> viewer = view->getOglViewer();
    EXPECT_EQ(viewer->getViewSizeX(), 644);
    // Starting from a view with nothing in it shows that the first command below really moves the
    // camera.
    viewer->getCamera()->setCamDir({0, 0, -1}, {0, -1, 0});
    EXPECT_EQ(drawn(*viewer), 0);  // looking away from the patch

    StateContext context;
    context.viewer = view;
    for (const wchar_t* token : {L"Camera3d:ViewAll_NoAnimate", L"Camera3d:ViewISO_TOP_R_NO_ANIMATE"}) {
        SCOPED_TRACE(String(token).stringAnsi());
        CommandInterf* command = UIDispatcher::getCommand(String(token));
        ASSERT_TRUE(command);
        ASSERT_TRUE(command->evaluate(context));
        EXPECT_EQ(command->execute(context), CommandResult::Done);
        EXPECT_EQ(drawn(*viewer), 21 * 21);  // every point of the patch in view, one pixel each
    }
    StateContext elsewhere;  // no active 3-D view
    EXPECT_FALSE(UIDispatcher::getCommand(String(L"View3d:Fly"))->evaluate(elsewhere));
    // Starting the fly navigation is expected to drop this mode, so that the top mode reads -1
    // afterwards.
    view->pushInputMode(3);
    EXPECT_EQ(UIDispatcher::getCommand(String(L"View3d:Fly"))->execute(context), CommandResult::Done);
    EXPECT_EQ(view->navigationHandler(), Base3dViewer::kFlyNavigation);
    EXPECT_EQ(view->getTopInputMode(), -1);
}

TEST_F(Base3dViewerTest, DrawingDistancesAndPointSizesReachTheRenderer)
{
    Base3dViewer view(shown, nullptr);
    const SmartPtr<OglViewer> viewer = view.getOglViewer();
    SmartPtr<VisibilityManager> display(new VisibilityManager());
    display->setPositionsVisible(0);
    display->setMinDist(0.5);
    display->setMaxDist(40.0);
    // The viewer gets the copy, so the distances checked on its camera have also passed through
    // init().
    SmartPtr<VisibilityManager> copy(new VisibilityManager());
    copy->init(display.get());
    EXPECT_EQ(copy->positionsVisible(), 0);
    EXPECT_DOUBLE_EQ(copy->getMaxDist(), 40.0);
    viewer->setVisibilityManager(copy);
    EXPECT_FLOAT_EQ(viewer->getCamera()->getNearDistance(), 0.5f);
    EXPECT_FLOAT_EQ(viewer->getCamera()->getFarDistance(), 40.0f);
    // Distances that are not a range leave the camera's.
    SmartPtr<VisibilityManager> none(new VisibilityManager());
    none->setMinDist(5.0);
    none->setMaxDist(1.0);
    viewer->setVisibilityManager(none);
    EXPECT_FLOAT_EQ(viewer->getCamera()->getFarDistance(), 40.0f);

    ScanPointSettings settings = viewer->getScanPointSettings();
    EXPECT_EQ(settings.mode(), 2);
    // `settings` is a local copy, and the renderer sees a change once it is handed back. Word 6 is
    // the size in pixels used in mode 2; word 7 is the size in metres used in mode 3.
    settings.setFloatWord(6, 3.0f);
    viewer->setScanPointSettings(settings);
    EXPECT_EQ(viewer->getRenderer3D()->pointSize(), 3);
    settings.setMode(3);
    settings.setFloatWord(7, 0.0025f);
    viewer->setScanPointSettings(settings);
    // The setting is stored as a float, so the expected value is widened from 0.0025f. The double
    // 0.0025 differs by more than EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(viewer->getRenderer3D()->pointSizeMetres(), static_cast<double>(0.0025f));
}

} // namespace
