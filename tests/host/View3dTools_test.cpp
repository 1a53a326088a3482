// The plug-in's 3-D view buttons over the host's view and its tools, as a
// user presses them and picks in the view: their enabled and pressed states,
// starting and stopping a tool, and what each tool does to the camera or the
// scans; the view's picture after "View all".
#include "tests/support/RenderScene.h"
#include "tests/support/ScratchFolder.h"

#include "host/CloudPicture.h"
#include "host/View3dTools.h"

#include "src/Commands/KyrCmd.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/AppInterface.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"
#include "TamLib/UIDispatcher.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <thread>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace {

cv::Vec3d toCv(const Vec3d<double>& v) { return {v.x, v.y, v.z}; }

// The pixel of a point by OpenCV's pinhole projection through the camera.
cv::Point2d opencvProjection(const Tam::Camera::State& s, const cv::Vec3d& x, int width, int height)
{
    const cv::Vec3d z(s.direction.x, s.direction.y, s.direction.z), y(-s.up.x, -s.up.y, -s.up.z);
    const cv::Vec3d xAxis = y.cross(z);
    const cv::Matx33d R(xAxis[0], xAxis[1], xAxis[2], y[0], y[1], y[2], z[0], z[1], z[2]);
    cv::Mat rvec;
    cv::Rodrigues(R, rvec);
    const cv::Vec3d tvec = -(R * cv::Vec3d(s.position.x, s.position.y, s.position.z));
    const double f = s.focal * width / s.focalWidth;
    const cv::Matx33d K(f, 0, width / 2, 0, f, height / 2, 0, 0, 1);
    std::vector<cv::Point2d> out;
    cv::projectPoints(std::vector<cv::Point3d>{cv::Point3d(x)}, rvec, cv::Mat(tvec), K, cv::noArray(), out);
    return out[0];
}

class ViewTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        Tam::Base3dViewer::installHostViews();
        app = SmartPtr<Tam::AppInterface>(new Tam::AppInterface());
        app->init();
        Tam::Models::instance().setAppInterface(app);
        shown = SmartPtr<Tam::Object>(new Tam::Container());
        shown->init();
        Tam::Models::instance().theRoot()->addChild(shown, Tam::ChildFlag::Quiet);
        tools = std::make_unique<KyrHost::View3dTools>(said);
    }
    void TearDown() override
    {
        Tam::BaseViewer::makeActiveViewer(nullptr);
        tools.reset();
        Tam::Models::instance().theRoot()->rmChild(shown.get(), Tam::ChildFlag::Quiet);
        Tam::Models::instance().setAppInterface(nullptr);
    }

    // The view of the scans, active, looking from `eye` at `target`.
    Tam::Base3dViewer& openView(const cv::Vec3d& eye = {0, 0, 0}, const cv::Vec3d& target = {0, 0, 1},
                                const cv::Vec3d& down = {0, 1, 0})
    {
        view = SmartPtr<Tam::Base3dViewer>(new Tam::Base3dViewer(shown, nullptr, 5));
        Tam::BaseViewer::makeActiveViewer(view.get());
        render_test::placeCamera(*camera(), render_test::lookAt(eye, target, down));
        view->getOglViewer()->getRenderer3D()->setPointSize(3);
        return *view;
    }
    SmartPtr<Tam::Camera> camera() const { return view->getOglViewer()->getCamera(); }
    cv::Point pixelOf(const cv::Vec3d& x) const
    {
        const cv::Point2d p = opencvProjection(camera()->state(), x, width(), height());
        return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
    }
    bool pick(const cv::Vec3d& x) const
    {
        const cv::Point p = pixelOf(x);
        return view->pickPixel(p.x, p.y);
    }
    int width() const { return view->getOglViewer()->getViewSizeX(); }
    int height() const { return view->getOglViewer()->getViewSizeY(); }

    static Tam::CommandStatus status(const wchar_t* token)
    {
        Tam::StateContext context;
        return Tam::UIDispatcher::getCommand(String(token))->evaluateStatus(context);
    }
    static int press(const wchar_t* token)
    {
        Tam::StateContext context;
        return Tam::UIDispatcher::execute(String(token), context);
    }

    std::ostringstream said;
    SmartPtr<Tam::AppInterface> app;
    SmartPtr<Tam::Object> shown;
    SmartPtr<Tam::Base3dViewer> view;
    std::unique_ptr<KyrHost::View3dTools> tools;
};

// A grid of scan points on a plane, `n` x `n` spaced `step`, in one colour.
SmartPtr<Tam::PtSetObject> floorScan(const render_test::Plane& plane, int n = 21, double step = 0.05,
                                     cv::Vec3b colour = {180, 180, 180})
{
    return render_test::planeScan(plane, n, step, colour);
}

struct Tool {
    const wchar_t* token;
    const wchar_t* host;
    int mode;
};
constexpr Tool kTools[] = {
    {L"KyrCmd:AlignToUpside", L"View3d:AlignToUpsideOneClick", 12},
    {L"KyrCmd:MeasureBetweenPoints", L"ViewQuick:MeasureLine", 9},
    {L"KyrCmd:SetRotationPoint", L"View3d:SetRotationPoint", 12},
    {L"KyrCmd:ManualWhiteBalancing", L"View3d:ManualWhiteBalancing", 23},
};

TEST_F(ViewTools, ToolButtonsStartAndStopTheirToolAndShowItPressed)
{
    shown->addChild(floorScan({{0, 0, 3}, {0, 0, -1}}), Tam::ChildFlag::Quiet);
    // Without a 3-D view the host's tools are disabled, and a press starts nothing.
    for (const Tool& t : kTools) {
        SCOPED_TRACE(String(t.token).stringAnsi());
        const Tam::CommandStatus s = status(t.token);
        EXPECT_EQ(s.accessibility, 2);
        EXPECT_EQ(s.switchability, 2);
        EXPECT_EQ(press(t.token), Tam::CommandResult::Done);
        EXPECT_EQ(ToggleCommand_View3D::lastStartedCommand(), String(t.host));
    }
    Tam::Base3dViewer& v = openView();
    for (const Tool& t : kTools) {
        SCOPED_TRACE(String(t.token).stringAnsi());
        EXPECT_EQ(status(t.token).accessibility, 3);
        EXPECT_EQ(status(t.token).switchability, 2);
        ASSERT_EQ(press(t.token), Tam::CommandResult::Done);
        EXPECT_EQ(v.getTopInputMode(), t.mode);
        EXPECT_EQ(status(t.token).switchability, 1);
        // Pressed again while its tool runs: the tool stops, the view navigates.
        ASSERT_EQ(press(t.token), Tam::CommandResult::Done);
        EXPECT_EQ(v.getTopInputMode(), -1);
        EXPECT_EQ(v.navigationHandler(), Tam::Base3dViewer::kExamineNavigation);
        EXPECT_EQ(status(t.token).switchability, 2);
    }
    // A fly view goes back to flying.
    v.setNavigationHandler(Tam::Base3dViewer::kFlyNavigation);
    press(L"KyrCmd:MeasureBetweenPoints");
    press(L"KyrCmd:MeasureBetweenPoints");
    EXPECT_EQ(v.getTopInputMode(), -1);
    EXPECT_EQ(v.navigationHandler(), Tam::Base3dViewer::kFlyNavigation);

    // Only the tool started last shows pressed, even while the mode of another is on.
    press(L"KyrCmd:AlignToUpside");
    press(L"KyrCmd:MeasureBetweenPoints");
    EXPECT_EQ(v.getTopInputMode(), 9);
    EXPECT_EQ(status(L"KyrCmd:MeasureBetweenPoints").switchability, 1);
    EXPECT_EQ(status(L"KyrCmd:AlignToUpside").switchability, 2);
    v.pushInputMode(12);
    EXPECT_EQ(status(L"KyrCmd:AlignToUpside").switchability, 2);
    EXPECT_EQ(status(L"KyrCmd:MeasureBetweenPoints").switchability, 2);
    // Pressing a tool of the mode that is on stops that mode rather than starting its own tool.
    press(L"KyrCmd:SetRotationPoint");
    EXPECT_EQ(v.getTopInputMode(), -1);
    // A host without the tool's command: the host's answer 1, and a press does nothing.
    ASSERT_EQ(Tam::UIDispatcher::getCommand(String(L"View3d:CreateClippingBox")), nullptr);
    EXPECT_EQ(status(L"KyrCmd:CreateClippingBox").accessibility, 1);
    EXPECT_EQ(press(L"KyrCmd:CreateClippingBox"), Tam::CommandResult::Done);
    EXPECT_EQ(v.getTopInputMode(), -1);
}

TEST_F(ViewTools, RotationPointIsThePickedScanPoint)
{
    shown->addChild(floorScan({{0.2, -0.1, 3}, cv::normalize(cv::Vec3d(0.3, 0, -1))}), Tam::ChildFlag::Quiet);
    Tam::Base3dViewer& v = openView();
    ASSERT_EQ(press(L"KyrCmd:SetRotationPoint"), Tam::CommandResult::Done);
    EXPECT_FALSE(v.pickPixel(5, 5)) << "background";
    EXPECT_EQ(v.getTopInputMode(), 12);
    // The grid point at row 3, column 15 of the plane.
    const render_test::Plane plane{{0.2, -0.1, 3}, cv::normalize(cv::Vec3d(0.3, 0, -1))};
    const cv::Vec3d target = plane.at((15 - 10) * 0.05, (3 - 10) * 0.05);
    ASSERT_TRUE(pick(target));
    EXPECT_LT(cv::norm(toCv(camera()->getRotationPoint()) - target), 1e-6);
    EXPECT_EQ(v.getTopInputMode(), -1) << "one pick, then back to navigation";
    EXPECT_EQ(status(L"KyrCmd:SetRotationPoint").switchability, 2);
    // Turning the camera now keeps the point where it is in the picture.
    const cv::Point before = pixelOf(target);
    camera()->orbit(0.4, 0.2);
    const cv::Point after = pixelOf(target);
    EXPECT_LE(cv::norm(after - before), 1.0);
}

TEST_F(ViewTools, MeasuringGivesTheDistanceOfEachPairOfPicks)
{
    const std::vector<cv::Vec3d> points{{0.3, -0.2, 3.0}, {-0.5, 0.1, 4.0}, {0.0, 0.35, 2.5}};
    shown->addChild(render_test::scanObject(
                        1, 3, [&](int, int c) { return points[static_cast<std::size_t>(c)]; },
                        [](int, int) { return cv::Vec3b(200, 50, 50); }),
                    Tam::ChildFlag::Quiet);
    Tam::Base3dViewer& v = openView();
    ASSERT_EQ(press(L"KyrCmd:MeasureBetweenPoints"), Tam::CommandResult::Done);
    struct Pair {
        int a, b;
    };
    for (const Pair p : {Pair{0, 1}, Pair{1, 2}, Pair{2, 0}}) {
        ASSERT_TRUE(pick(points[p.a]));
        ASSERT_TRUE(pick(points[p.b]));
        ASSERT_TRUE(tools->results().measurement);
        EXPECT_NEAR(tools->results().measurement->distance, cv::norm(points[p.a] - points[p.b]), 1e-6);
        EXPECT_EQ(v.getTopInputMode(), 9) << "measuring goes on";
    }
    EXPECT_NE(said.str().find("Distance: 1.3153 m"), std::string::npos) << said.str();  // |p0 - p1| = sqrt(1.73)
    // The tool stops on a second press; a half-done pair is forgotten.
    ASSERT_TRUE(pick(points[0]));
    press(L"KyrCmd:MeasureBetweenPoints");
    press(L"KyrCmd:MeasureBetweenPoints");
    ASSERT_TRUE(pick(points[1]));
    EXPECT_NEAR(tools->results().measurement->distance, cv::norm(points[2] - points[0]), 1e-6) << "one pick only";
}

// A floor seen from several sides: after one pick on it the camera, in its
// place and looking where it looked, has rolled until the floor's normal (on
// the side the camera sees) points straight up in the picture.
TEST_F(ViewTools, AlignToUpsideRollsTheFloorsNormalUp)
{
    struct Case {
        const char* what;
        cv::Vec3d normal;
        cv::Vec3d eye;
        cv::Vec3d down;  // the camera's image down before the roll
    };
    const cv::Vec3d floorPoint(0.1, 0.0, 3.0);
    for (const Case& c : {Case{"tilted floor, tilted camera", {0.2, -1, 0.3}, {0, -1.5, 0}, {0.3, 1, 0}},
                          Case{"floor below a camera held sideways", {0, -1, 0}, {0, -1.5, 0}, {1, 0, 0}},
                          Case{"floor seen upside down", {0, -1, 0}, {0, -1.0, 0}, {0, -1, 0}},
                          Case{"underside of a floor", {0.1, 1, 0}, {0, 1.0, 0}, {0, 1, 0}}}) {
        SCOPED_TRACE(c.what);
        const cv::Vec3d normal = cv::normalize(c.normal);
        const render_test::Plane plane{floorPoint, normal};
        const SmartPtr<Tam::PtSetObject> scan = floorScan(plane, 31, 0.04);
        shown->addChild(scan, Tam::ChildFlag::Quiet);
        Tam::Base3dViewer& v = openView(c.eye, floorPoint, c.down);
        const Tam::Camera::State before = camera()->state();
        ASSERT_EQ(press(L"KyrCmd:AlignToUpside"), Tam::CommandResult::Done);
        ASSERT_TRUE(pick(plane.at(0.08, -0.12)));
        EXPECT_EQ(v.getTopInputMode(), -1);
        const Tam::Camera::State s = camera()->state();
        EXPECT_EQ(toCv(s.position), toCv(before.position));
        EXPECT_LT(cv::norm(toCv(s.direction) - toCv(before.direction)), 1e-6);
        const cv::Vec3d seen = normal.dot(toCv(s.position) - floorPoint) > 0 ? normal : -normal;
        const cv::Vec3d right = toCv(s.direction).cross(toCv(s.up));
        EXPECT_NEAR(right.dot(seen), 0.0, 1e-3) << "no sideways lean";
        EXPECT_GT(toCv(s.up).dot(seen), 0.1) << "the seen side is up";
        // The picture agrees: a point above the floor shows above the floor point.
        const cv::Point floorPixel = pixelOf(floorPoint), abovePixel = pixelOf(floorPoint + seen * 0.3);
        EXPECT_NEAR(abovePixel.x, floorPixel.x, 1);
        EXPECT_LT(abovePixel.y, floorPixel.y);
        shown->rmChild(scan.get(), Tam::ChildFlag::Quiet);
    }
}

TEST_F(ViewTools, AlignToUpsideLookingAlongTheNormalKeepsTheCamera)
{
    const render_test::Plane plane{{0.1, 0.0, 3.0}, {0, 0, -1}};
    shown->addChild(floorScan(plane, 21, 0.04), Tam::ChildFlag::Quiet);
    Tam::Base3dViewer& v = openView({0.1, 0.0, 1.0}, plane.point);
    const Tam::Camera::State before = camera()->state();
    press(L"KyrCmd:AlignToUpside");
    ASSERT_TRUE(pick(plane.at(0.04, 0.08)));
    EXPECT_EQ(v.getTopInputMode(), -1);
    EXPECT_EQ(toCv(camera()->state().up), toCv(before.up));
}

TEST_F(ViewTools, AlignToUpsideWaitsForAPickOnASurface)
{
    // Points on a line span no plane.
    shown->addChild(render_test::scanObject(
                        1, 40, [](int, int c) { return cv::Vec3d(-0.5 + c * 0.025, 0.1, 3.0); },
                        [](int, int) { return cv::Vec3b(90, 90, 90); }),
                    Tam::ChildFlag::Quiet);
    Tam::Base3dViewer& v = openView();
    const Tam::Camera::State before = camera()->state();
    press(L"KyrCmd:AlignToUpside");
    ASSERT_TRUE(pick({0.0, 0.1, 3.0}));
    EXPECT_EQ(v.getTopInputMode(), 12) << "still waiting for a pick on the floor";
    EXPECT_EQ(toCv(camera()->state().up), toCv(before.up));
    EXPECT_EQ(toCv(camera()->state().position), toCv(before.position));
}

// The colours of a scan, by grid column and row.
cv::Vec3b colourAt(Tam::PtSetObject& scan, int col, int row)
{
    Tam::ScanPoint p;
    EXPECT_TRUE(scan.getScanDataInterf()->readPoint(col, row, p));
    return {p.r, p.g, p.b};
}

TEST_F(ViewTools, WhiteBalanceMakesThePickedAreaGreyAcrossTheWholeScan)
{
    // A warm-lit card: the left half should be white, the right half a darker grey under the same light.
    const render_test::Plane plane{{0, 0, 2.5}, {0, 0, -1}};
    const int n = 30;
    const SmartPtr<Tam::PtSetObject> card = render_test::scanObject(
        n, n, [&](int r, int c) { return plane.at((c - n / 2) * 0.02, (r - n / 2) * 0.02); },
        [&](int, int c) { return c < n / 2 ? cv::Vec3b(220, 200, 160) : cv::Vec3b(110, 100, 80); });
    card->setName(String(L"Card"));
    // Another scan beside it keeps its colours.
    const SmartPtr<Tam::PtSetObject> other = floorScan({{0.9, 0, 2.5}, {0, 0, -1}}, 5, 0.02, {40, 90, 200});
    shown->addChild(card, Tam::ChildFlag::Quiet);
    shown->addChild(other, Tam::ChildFlag::Quiet);
    Tam::Base3dViewer& v = openView();
    ASSERT_EQ(press(L"KyrCmd:ManualWhiteBalancing"), Tam::CommandResult::Done);
    EXPECT_FALSE(v.pickPixel(2, 2)) << "background";
    ASSERT_TRUE(pick(plane.at(-8 * 0.02, 0.0)));
    EXPECT_EQ(v.getTopInputMode(), -1);
    for (const auto& [col, row, grey] : {std::tuple{0, 0, 220}, {10, 20, 220}, {20, 5, 110}, {29, 29, 110}}) {
        const cv::Vec3b c = colourAt(*card, col, row);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(c[ch], grey, 1) << col << "," << row << " channel " << ch;
    }
    EXPECT_EQ(colourAt(*other, 2, 2), cv::Vec3b(40, 90, 200));
    ASSERT_TRUE(tools->results().whiteBalance);
    EXPECT_EQ(tools->results().whiteBalance->scan, L"Card");
    // The view shows the balanced colours.
    const std::optional<Tam::OglViewer::Hit> hit = v.getOglViewer()->pickAt(pixelOf(plane.at(0.1, 0.1)).x,
                                                                           pixelOf(plane.at(0.1, 0.1)).y);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->colour[0], hit->colour[2]);
}

TEST_F(ViewTools, WhiteBalanceRefusesAnAreaWithADarkChannel)
{
    const render_test::Plane plane{{0, 0, 2.5}, {0, 0, -1}};
    const SmartPtr<Tam::PtSetObject> card = floorScan(plane, 15, 0.02, {200, 0, 120});
    shown->addChild(card, Tam::ChildFlag::Quiet);
    Tam::Base3dViewer& v = openView();
    press(L"KyrCmd:ManualWhiteBalancing");
    ASSERT_TRUE(pick(plane.point));
    EXPECT_EQ(v.getTopInputMode(), 23) << "waits for another pick";
    EXPECT_EQ(colourAt(*card, 7, 7), cv::Vec3b(200, 0, 120));
    EXPECT_FALSE(tools->results().whiteBalance);
}

TEST_F(ViewTools, CameraTypeButtonSwitchesTheActiveViewsProjection)
{
    shown->addChild(floorScan({{0, 0, 3}, {0, 0, -1}}), Tam::ChildFlag::Quiet);
    EXPECT_EQ(status(L"KyrCmd:CameraType").accessibility, 2) << "no 3-D view";
    Tam::Base3dViewer& v = openView();
    Tam::_3Root& root = *v.getOglViewer()->getRoot();
    EXPECT_EQ(status(L"KyrCmd:CameraType").accessibility, 3);
    for (const int expected : {0, 1, 0}) {
        ASSERT_EQ(press(L"KyrCmd:CameraType"), Tam::CommandResult::Done);
        EXPECT_EQ(root.getCameraType(), expected);
        EXPECT_EQ(camera()->isOrthographic(), expected == 0);
    }
    // A camera type the viewer does not know: no camera to switch.
    root.setCameraType(7);
    EXPECT_EQ(status(L"KyrCmd:CameraType").accessibility, 2);
    EXPECT_EQ(press(L"KyrCmd:CameraType"), Tam::CommandResult::Done);
    EXPECT_EQ(root.getCameraType(), 7);
}

// After "View all" the view's picture holds every point of the cloud where
// OpenCV projects it; a camera moved in loses part of it.
TEST_F(ViewTools, ThePictureAfterViewAllShowsTheWholeCloud)
{
    cv::RNG rng(3);
    std::vector<cv::Vec3d> cloud;
    for (int i = 0; i < 400; ++i)
        cloud.emplace_back(rng.uniform(-2.0, 1.0), rng.uniform(-0.5, 0.8), rng.uniform(2.0, 6.0));
    shown->addChild(render_test::scanObject(
                        1, static_cast<int>(cloud.size()),
                        [&](int, int c) { return cloud[static_cast<std::size_t>(c)]; },
                        [](int, int) { return cv::Vec3b(250, 240, 10); }),
                    Tam::ChildFlag::Quiet);
    EXPECT_EQ(status(L"KyrCmd:ViewAll").accessibility, 2) << "no 3-D view";
    openView({4, -3, -6}, {5, -3, -7});  // looking away from the cloud
    const Tam::CommandStatus s = status(L"KyrCmd:ViewAll");
    EXPECT_EQ(s.accessibility, 3);
    EXPECT_EQ(s.switchability, 0);
    ASSERT_EQ(press(L"KyrCmd:ViewAll"), Tam::CommandResult::Done);

    const scratch_test::ScratchFolder folder("view-all");
    auto inPicture = [&](const cv::Mat& picture) {
        int inside = 0;
        for (const cv::Vec3d& x : cloud) {
            const cv::Point p = pixelOf(x);
            if (p.x < 0 || p.y < 0 || p.x >= picture.cols || p.y >= picture.rows) continue;
            const cv::Vec3b bgr = picture.at<cv::Vec3b>(p);
            inside += bgr[2] > 200 && bgr[1] > 200;  // the cloud's yellow, not the black background
        }
        return inside;
    };
    const auto png = folder.path() / "view.png";
    ASSERT_TRUE(KyrHost::writeViewPicture(*view->getOglViewer(), png));
    const cv::Mat picture = cv::imread(png.string());
    ASSERT_EQ(picture.cols, width());
    ASSERT_EQ(picture.rows, height());
    EXPECT_EQ(inPicture(picture), static_cast<int>(cloud.size()));

    const Tam::Camera::State framed = camera()->state();
    const cv::Vec3d closer = toCv(framed.rotationPoint) - toCv(framed.direction) * 1.0;
    camera()->setCamPos({static_cast<float>(closer[0]), static_cast<float>(closer[1]), static_cast<float>(closer[2])});
    ASSERT_TRUE(KyrHost::writeViewPicture(*view->getOglViewer(), png));
    EXPECT_LT(inPicture(cv::imread(png.string())), static_cast<int>(cloud.size()) * 8 / 10);
}

} // namespace
