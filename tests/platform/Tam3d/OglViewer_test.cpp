// The offscreen 3-D viewer: depth and colour of rendered point sets and
// meshes against the truth of the scene, the buffer conventions (bottom row
// first, far distance where nothing is drawn), what is drawn and what not,
// and the refusals of the view and its grabbers.
#include "tests/support/RenderScene.h"

#include "Tam3d/CanvasViewer.h"
#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

using namespace render_test;
using Tam::CanvasViewer;
using Tam::OglViewer;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr double kFocal = 1000.0;

// A container of scene objects and an offscreen view of it, set up like the
// colouriser's virtual camera: 1280 x 1024, f = 1000, clipping 0.3 .. 5.
struct ViewOf {
    SmartPtr<Tam::Object> scene;
    SmartPtr<CanvasViewer> view;
    SmartPtr<OglViewer> viewer;
    SmartPtr<Tam::Camera> camera;

    explicit ViewOf(std::vector<SmartPtr<Tam::Object>> objects, int width = kWidth, int height = kHeight)
        : scene(new Tam::Container())
    {
        scene->init();
        for (auto& o : objects) scene->addChild(o);
        view = CanvasViewer::createOffscreen(width, height, scene);
        viewer = view->getOglViewer();
        camera = viewer->getCamera();
        camera->setFovFromFocalLength(static_cast<float>(kFocal), static_cast<float>(kWidth));
        camera->setClippingDistances(0.3f, 5.0f);
    }

    // Distances along the optical axis, row 0 at the top.
    cv::Mat depth(const Pose& pose)
    {
        placeCamera(*camera, pose);
        EXPECT_TRUE(viewer->startDepthBufferGrabber(viewer->getViewSizeX(), viewer->getViewSizeY(), true));
        viewer->update(true);
        const int w = viewer->getViewSizeX(), h = viewer->getViewSizeY();
        cv::Mat out(h, w, CV_64F);
        std::lock_guard lock(OglViewer::csDepthGrabber);
        const std::vector<float>& buffer = viewer->depthBuffer();
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                out.at<double>(h - 1 - r, c) = -camera->depthToViewAxis(buffer[static_cast<std::size_t>(r) * w + c]);
        return out;
    }

    // Red, green, blue, alpha at (column, image row from the top).
    cv::Vec4b pixel(const Tam::Image& image, int column, int row) const
    {
        std::uint8_t r = 0, g = 0, b = 0;
        image.getColor(column, image.height() - 1 - row, r, g, b);
        return {r, g, b, image.getAlpha(column, image.height() - 1 - row)};
    }
};

struct DepthScore {
    double maxError = 0.0;
    int drawn = 0;
    int expected = 0;
    int farOk = 0;
    int empty = 0;
};

// Compares a rendered depth with the plane's depth at every pixel centre
// whose ray meets the plane inside its square (half side `half`).
DepthScore score(const cv::Mat& depth, const Plane& plane, double half, const Pose& pose)
{
    DepthScore s;
    for (int v = 0; v < depth.rows; ++v)
        for (int u = 0; u < depth.cols; ++u) {
            const double truth = planeDepth(plane, pose, kFocal, kWidth / 2, kHeight / 2, u, v);
            const cv::Vec3d rayCam((u - kWidth / 2.0) / kFocal, (v - kHeight / 2.0) / kFocal, 1.0);
            const cv::Vec3d hit = pose.centre() + pose.R.t() * rayCam * truth;
            const cv::Vec3d local = hit - plane.point;
            // Pixels well inside the square (one sample spacing off its edges).
            const bool inside = std::isfinite(truth) && std::abs(local.dot(plane.axisU())) < half - 0.004 &&
                                std::abs(local.dot(plane.axisV())) < half - 0.004 && truth > 0.3 && truth < 5.0;
            const double d = depth.at<double>(v, u);
            if (inside) {
                ++s.expected;
                if (d < 4.999) {
                    ++s.drawn;
                    s.maxError = std::max(s.maxError, std::abs(d - truth));
                }
            } else if (!std::isfinite(truth) || truth > 5.5) {
                ++s.empty;
                s.farOk += std::abs(d - 5.0) < 1e-6;
            }
        }
    return s;
}

} // namespace

TEST(OglViewer, RenderedPlaneDepthLiesWithinAMillimetreOfTheTruth)
{
    const struct {
        const char* name;
        Plane plane;
        Pose pose;
    } cases[] = {
        {"facing at 1 m", {{0, 0, 1.0}, {0, 0, -1}}, Pose{}},
        {"tilted 40 degrees at 1.5 m", {{0.05, -0.02, 1.5}, cv::normalize(cv::Vec3d(0.64, 0.1, -0.76))}, Pose{}},
        {"seen from the side", {{0.2, 0.1, 0.9}, cv::normalize(cv::Vec3d(-0.3, -0.2, -1))},
         lookAt({0.6, -0.3, -0.2}, {0.2, 0.1, 0.9})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double half = 0.2;
        // As a mesh: exact at every pixel centre up to float storage.
        {
            ViewOf view({planeMesh(c.plane, half, {200, 100, 50})});
            const DepthScore s = score(view.depth(c.pose), c.plane, half, c.pose);
            EXPECT_GT(s.expected, 10000);
            EXPECT_EQ(s.drawn, s.expected);
            EXPECT_LT(s.maxError, 1e-4);
            EXPECT_EQ(s.farOk, s.empty) << "nothing drawn must read as the far distance 5.0";
            std::printf("%s, mesh: %d pixels, largest depth error %.2e m\n", c.name, s.drawn, s.maxError);
        }
        // As a scan of points 0.8 mm apart: each pixel holds the depth of a point that falls on it.
        {
            ViewOf view({planeScan(c.plane, 2 * 250 + 1, 0.0008, {90, 160, 30})});
            const DepthScore s = score(view.depth(c.pose), c.plane, 0.2, c.pose);
            EXPECT_GT(s.drawn, 0.97 * s.expected);
            EXPECT_LT(s.maxError, 1e-3);
            std::printf("%s, points: %d of %d pixels drawn, largest depth error %.2e m\n", c.name, s.drawn,
                        s.expected, s.maxError);
        }
    }
}

TEST(OglViewer, BuffersHandOutTheBottomRowFirst)
{
    // A small square above the optical axis: it shows in the top rows of the image.
    const Plane plane{{0, -0.3, 1.0}, {0, 0, -1}};
    ViewOf view({planeMesh(plane, 0.05, {255, 0, 0})});
    const cv::Mat depth = view.depth(Pose{});
    const int row = kHeight / 2 - 300;  // v = cy + f * y / z
    EXPECT_NEAR(depth.at<double>(row, kWidth / 2), 1.0, 1e-5);
    EXPECT_NEAR(depth.at<double>(kHeight - 1 - row, kWidth / 2), 5.0, 1e-6);

    const SmartPtr<Tam::Image> image = view.viewer->renderToImage(false);
    const cv::Vec4b top = view.pixel(*image, kWidth / 2, row);
    EXPECT_GT(top[0], 200);
    EXPECT_EQ(top[3], 255);
    EXPECT_EQ(view.pixel(*image, kWidth / 2, kHeight - 1 - row), cv::Vec4b(0, 0, 0, 0));
    std::uint8_t r = 0, g = 0, b = 0;
    EXPECT_TRUE(image->getColor(kWidth / 2, kHeight - 1 - row, r, g, b));
    EXPECT_EQ(r, top[0]) << "host image row y counts from the bottom";

    ASSERT_TRUE(view.viewer->startRgbBufferGrabber(kWidth, kHeight));
    view.viewer->update(true);
    std::lock_guard lock(OglViewer::csRgbGrabber);
    const std::vector<std::uint8_t>& rgba = view.viewer->rgbBuffer();
    EXPECT_EQ(rgba[(static_cast<std::size_t>(kHeight - 1 - row) * kWidth + kWidth / 2) * 4], top[0]);
}

TEST(OglViewer, PointsFallOnTheirRoundedPixelAndCoverTheirSplat)
{
    const struct {
        double u, v;       // where the point projects
        int column, row;   // the pixel it must fall on (halves to even)
        int size;
    } cases[] = {
        {640.0, 512.0, 640, 512, 1}, {650.5, 512.0, 650, 512, 1}, {651.5, 512.0, 652, 512, 1},
        {640.4, 100.6, 640, 101, 1}, {0.0, 0.0, 0, 0, 1},         {1279.4, 1023.4, 1279, 1023, 1},
        {700.0, 300.0, 700, 300, 3}, {700.0, 300.0, 700, 300, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << ", " << c.v << " size " << c.size);
        const double z = 2.0;
        const cv::Vec3d p((c.u - 640.0) * z / kFocal, (c.v - 512.0) * z / kFocal, z);
        ViewOf view({scanObject(1, 1, [&](int, int) { return p; }, [](int, int) { return cv::Vec3b(10, 250, 10); })});
        view.viewer->getRenderer3D()->setPointSize(c.size);
        const cv::Mat depth = view.depth(Pose{});
        int covered = 0;
        for (int r = 0; r < kHeight; ++r)
            for (int col = 0; col < kWidth; ++col)
                if (depth.at<double>(r, col) < 4.9) {
                    ++covered;
                    const int lo = -(c.size - 1) / 2, hi = c.size / 2;
                    EXPECT_TRUE(col >= c.column + lo && col <= c.column + hi && r >= c.row + lo && r <= c.row + hi)
                        << col << "," << r;
                }
        const int inImage = c.size == 1 ? 1 : c.size * c.size;
        EXPECT_EQ(covered, inImage);
        EXPECT_NEAR(depth.at<double>(c.row, c.column), z, 1e-5);
    }

    // A width in metres gives a splat of that width at the point's distance: 4 mm at 1 m is 4 pixels.
    ViewOf view({scanObject(1, 1, [](int, int) { return cv::Vec3d(0, 0, 1); }, [](int, int) { return cv::Vec3b(1, 2, 3); })});
    view.viewer->getRenderer3D()->setPointSizeMetres(0.004);
    EXPECT_EQ(cv::countNonZero(view.depth(Pose{}) < 4.9), 16);
}

TEST(OglViewer, ShowsTheNearestSurfaceAndNothingThatIsHidden)
{
    const Plane nearPlane{{0, 0, 1.0}, {0, 0, -1}}, farPlane{{0, 0, 2.0}, {0, 0, -1}};
    const cv::Vec3b red(250, 0, 0), green(0, 250, 0);
    auto colourAtCentre = [](ViewOf& view) {
        placeCamera(*view.camera, Pose{});
        const SmartPtr<Tam::Image> image = view.viewer->renderToImage(false);
        return view.pixel(*image, kWidth / 2, kHeight / 2);
    };
    {
        ViewOf view({planeScan(farPlane, 201, 0.002, green), planeScan(nearPlane, 201, 0.001, red)});
        EXPECT_EQ(colourAtCentre(view), cv::Vec4b(250, 0, 0, 255));
    }
    {
        ViewOf view({planeMesh(nearPlane, 0.1, {250, 0, 0}), planeScan(farPlane, 201, 0.002, green)});
        const cv::Vec4b c = colourAtCentre(view);
        EXPECT_GT(c[0], 200);
        EXPECT_EQ(c[1], 0);
    }
    // Hidden by its own layer, or by a hidden transform above it: the far plane shows.
    for (const bool byLayer : {true, false}) {
        SCOPED_TRACE(byLayer ? "layer" : "transform");
        SmartPtr<Tam::PtSetObject> hidden = planeScan(nearPlane, 201, 0.001, red);
        SmartPtr<Tam::Transform> group(new Tam::Transform());
        group->init();
        group->addChild(hidden);
        ViewOf view({SmartPtr<Tam::Object>(group), planeScan(farPlane, 201, 0.002, green)});
        EXPECT_EQ(colourAtCentre(view), cv::Vec4b(250, 0, 0, 255));
        if (byLayer) {
            dynamic_cast<Tam::Attr<std::uint32_t>*>(hidden->getAttribute(Tam::BaseToken::Layer))->setValue(3);
            view.viewer->rebuildDisplayContent();
            view.viewer->getLayerVisibility()->setVisibility(3, false);  // seen by the next render
        } else {
            dynamic_cast<Tam::Attr<bool>*>(group->getAttribute(6))->setValue(false);
            view.viewer->rebuildDisplayContent();
        }
        EXPECT_EQ(colourAtCentre(view), cv::Vec4b(0, 250, 0, 255));
    }
    // A hidden layer hides the objects on it, not a scan below them on a shown layer.
    {
        SmartPtr<Tam::Transform> group(new Tam::Transform());
        group->init();
        group->addChild(planeScan(nearPlane, 201, 0.001, red));
        ViewOf view({SmartPtr<Tam::Object>(group), planeScan(farPlane, 201, 0.002, green)});
        dynamic_cast<Tam::Attr<std::uint32_t>*>(group->getAttribute(Tam::BaseToken::Layer))->setValue(3);
        view.viewer->rebuildDisplayContent();
        view.viewer->getLayerVisibility()->setVisibility(3, false);
        EXPECT_EQ(colourAtCentre(view), cv::Vec4b(250, 0, 0, 255));
    }
    // Beyond the far distance.
    {
        const Plane beyond{{0, 0, 6.0}, {0, 0, -1}};
        ViewOf view({planeMesh(beyond, 3.0, {250, 0, 0})});
        EXPECT_EQ(colourAtCentre(view), cv::Vec4b(0, 0, 0, 0));
    }
    // Filler points of organised scans (at the scan's origin) are not drawn.
    {
        SmartPtr<Tam::PtSetObject> fillers =
            scanObject(3, 3, [](int, int) { return cv::Vec3d(0, 0, 0); }, [](int, int) { return cv::Vec3b(0, 0, 255); });
        ViewOf view({fillers});
        EXPECT_EQ(cv::countNonZero(view.depth(lookAt({0, 0, -1}, {0, 0, 0})) < 4.9), 0);
    }
}

// A visitor given the point records paints every point.
class Paint : public Tam::ScanPtVisitor {
public:
    explicit Paint(cv::Vec3b colour) : Tam::ScanPtVisitor(0, -1), m_colour(colour) { setPointInfoRequested(true); }
    int visit(const Tam::ScanPoint&) override
    {
        Tam::ScanPoint* record = pointRecord();
        record->r = m_colour[0];
        record->g = m_colour[1];
        record->b = m_colour[2];
        return 0;
    }

private:
    cv::Vec3b m_colour;
};

// A rebuilt view keeps what it collected from a scan that did not change;
// it shows the scan where it moved, and what every kind of edit leaves.
TEST(OglViewer, RebuildsFollowTheScansMovesAndEdits)
{
    const Plane plane{{0, 0, 1.0}, {0, 0, -1}};
    const SmartPtr<Tam::PtSetObject> scan = planeScan(plane, 201, 0.001, {250, 0, 0});
    const SmartPtr<Tam::ScanDataInterf> data = scan->getScanDataInterf();
    ViewOf view({SmartPtr<Tam::Object>(scan)});
    const auto centre = [&view] {
        placeCamera(*view.camera, Pose{});
        const SmartPtr<Tam::Image> image = view.viewer->renderToImage(false);
        return view.pixel(*image, kWidth / 2, kHeight / 2);
    };
    const auto centreDepth = [&view] { return view.depth(Pose{}).at<double>(kHeight / 2, kWidth / 2); };
    EXPECT_EQ(centre(), cv::Vec4b(250, 0, 0, 255));
    EXPECT_NEAR(centreDepth(), 1.0, 1e-3);

    view.viewer->rebuildDisplayContent();  // nothing changed
    EXPECT_NEAR(centreDepth(), 1.0, 1e-3);

    Vek_1_1::Mat4d<double> away = Vek_1_1::Mat4d<double>::identity();
    away(2, 3) = 0.5;
    scan->setTrafoOut(away);
    view.viewer->rebuildDisplayContent();
    EXPECT_NEAR(centreDepth(), 1.5, 1e-3);
    EXPECT_EQ(centre(), cv::Vec4b(250, 0, 0, 255));

    Tam::ScanPoint p;
    ASSERT_TRUE(data->readPoint(100, 100, p));
    p.z = 0.8f;  // the centre point, 0.2 m nearer in the scan's own frame
    p.g = 250;
    ASSERT_TRUE(data->writePoint(100, 100, p));
    view.viewer->rebuildDisplayContent();
    EXPECT_NEAR(centreDepth(), 1.3, 1e-3);

    {
        const Tam::PtDataWriteLock lock(&data->ptDataAccess());
        Paint paint({0, 0, 250});
        data->runScanPtVisitor(paint, Tam::ScanDataInterf::AllPoints);
    }
    view.viewer->rebuildDisplayContent();
    EXPECT_EQ(centre(), cv::Vec4b(0, 0, 250, 255));

    data->unload();
    view.viewer->rebuildDisplayContent();
    EXPECT_EQ(centre(), cv::Vec4b(0, 0, 0, 0));
}

TEST(OglViewer, ViewsAndGrabbersRefuseWhatTheyCannotServe)
{
    SmartPtr<Tam::Object> scene(new Tam::Container());
    scene->init();
    EXPECT_FALSE(CanvasViewer::createOffscreen(640, 480, {}));
    EXPECT_FALSE(CanvasViewer::createOffscreen(0, 480, scene));
    EXPECT_FALSE(CanvasViewer::createOffscreen(640, 20000, scene));
    SmartPtr<CanvasViewer> fromWorker;
    std::thread([&] { fromWorker = CanvasViewer::createOffscreen(640, 480, scene); }).join();
    EXPECT_FALSE(fromWorker) << "views are made on the user-interface thread only";

    const int before = CanvasViewer::openOffscreenViews();
    SmartPtr<CanvasViewer> view = CanvasViewer::createOffscreen(640, 480, scene);
    ASSERT_TRUE(view);
    EXPECT_EQ(CanvasViewer::openOffscreenViews(), before + 1);
    EXPECT_FALSE(view->getOglViewer()->startDepthBufferGrabber(1280, 1024, true));
    EXPECT_FALSE(view->getOglViewer()->startRgbBufferGrabber(641, 480));
    EXPECT_TRUE(view->getOglViewer()->startDepthBufferGrabber(640, 480, true));
    bool closedFromWorker = true;
    std::thread([&] { closedFromWorker = view->destroyWindowFrame(); }).join();
    EXPECT_FALSE(closedFromWorker);
    EXPECT_TRUE(view->prepareClose());
    EXPECT_TRUE(view->destroyWindowFrame());
    EXPECT_FALSE(view->getOglViewer());
    EXPECT_EQ(CanvasViewer::openOffscreenViews(), before);
}

TEST(Camera, DepthBufferValuesAreDistancesAlongTheViewingAxis)
{
    Tam::Camera camera;
    ASSERT_TRUE(camera.setClippingDistances(0.3f, 5.0f));
    EXPECT_NEAR(camera.depthToViewAxis(0.0), -0.3, 1e-7);
    EXPECT_NEAR(camera.depthToViewAxis(1.0), -5.0, 1e-6);
    for (double z : {0.3, 0.31, 1.0, 2.5, 4.99, 5.0}) {
        const double d = camera.viewAxisToDepth(-z);
        EXPECT_GE(d, 0.0);
        EXPECT_LE(d, 1.0);
        EXPECT_NEAR(camera.depthToViewAxis(static_cast<float>(d)), -z, 3e-6 * z * z) << z;
    }
    EXPECT_LT(camera.viewAxisToDepth(-1.0), camera.viewAxisToDepth(-2.0)) << "nearer is smaller";

    // Refused settings leave the camera as it was.
    EXPECT_FALSE(camera.setClippingDistances(0.0f, 5.0f));
    EXPECT_FALSE(camera.setClippingDistances(2.0f, 1.0f));
    EXPECT_FALSE(camera.setFovFromFocalLength(0.0f, 1280.0f));
    EXPECT_FALSE(camera.setCamDir({0, 0, 0}, {0, -1, 0}));
    EXPECT_FALSE(camera.setCamDir({0, 0, 1}, {0, 0, 2}));
    const Tam::Camera::State s = camera.state();
    EXPECT_EQ(s.nearDistance, 0.3f);
    EXPECT_EQ(s.direction.z, 1.0);
    // An up vector off the orthogonal is made orthogonal.
    ASSERT_TRUE(camera.setCamDir({0, 0, 2}, {0, -1, 1}));
    EXPECT_NEAR(camera.getCamUp().y, -1.0f, 1e-6f);
    EXPECT_NEAR(camera.getCamUp().z, 0.0f, 1e-6f);
}
