// The planar scan creator: a selection of points on a flat surface becomes
// an organised scan of millimetre cells over the points' convex hull, in the
// default scans folder with the plane's frame, coloured from the sequence
// the points were selected from; and the selections it refuses.
#include "tests/support/CreatorFixture.h"
#include "tests/support/ColorizerFixture.h"

#include "src/DataStructures/SequenceScan.h"
#include "src/Processing/PlanarScanCreator.h"

#include "TamLib/ExtractPlaneParam.h"
#include "TamLib/PtSelection.h"

#include <cmath>
#include <functional>
#include <memory>
#include <tuple>

using namespace creator_test;
using Tam::PlanarScanCreator;
using Vek_1_1::Vec3d;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A tilted plane half a metre in front of a camera at the origin looking along +z.
render_test::Plane tiltedPlane()
{
    return {cv::Vec3d(0.02, -0.01, 0.5), cv::normalize(cv::Vec3d(0.2, -0.3, -1.0))};
}

// Points of a disc of radius `radius` on the plane: its centre and rings of 64 points.
std::vector<cv::Vec3d> disc(const render_test::Plane& plane, double radius, int rings = 10)
{
    std::vector<cv::Vec3d> points = {plane.point};
    for (int k = 1; k <= rings; ++k)
        for (int a = 0; a < 64; ++a) {
            const double r = radius * k / rings, phi = 2 * kPi * a / 64;
            points.push_back(plane.at(r * std::cos(phi), r * std::sin(phi)));
        }
    return points;
}

// The plane as the virtual camera at the origin sees it, one point per pixel of a 400 x 400 box.
std::vector<cv::Vec3d> planeInView(const render_test::Plane& plane)
{
    std::vector<cv::Vec3d> points;
    for (int v = 312; v < 712; ++v)
        for (int u = 440; u < 840; ++u) {
            const double z = render_test::planeDepth(plane, render_test::Pose{}, 1000, 640, 512, u, v);
            points.emplace_back((u - 640) * z / 1000, (v - 512) * z / 1000, z);
        }
    return points;
}

Vec3d<double> vec(const cv::Vec3d& p) { return {p[0], p[1], p[2]}; }
cv::Vec3d cvOf(const Vec3d<double>& p) { return {p.x, p.y, p.z}; }

// The point of a world position as the collection job hands it over.
Tam::CollectedPoint collected(const cv::Vec3d& p)
{
    Tam::CollectedPoint point;
    point.setPosition(vec(p));
    return point;
}

class PlanarScanCreatorTest : public CreatorFixture {
public:
    void SetUp() override
    {
        CreatorFixture::SetUp();
        sequence->setTrafoOut(Vek_1_1::Mat4d<double>::identity());
        colorizer_test::setColourSensor(*sequence, colorizer_test::virtualCamera(), std::vector<double>(5, 0.0));
    }
    void TearDown() override
    {
        root().setCurrentSelectionFormula({});
        if (Tam::PtSetFolder* scans = root().inqDefaultScansFolder())
            root().rmChild(scans, Tam::ChildFlag::Quiet);
        CreatorFixture::TearDown();
    }

    static Tam::RootObject& root() { return *Tam::Models::instance().theRoot(); }

    // A scan of the sequence's recording holding `points` (world coordinates), in the scratch folder.
    SmartPtr<Tam::SequenceScan> sequenceScan(const std::vector<cv::Vec3d>& points, SmartPtr<Tam::Sequence> of = {})
    {
        const SmartPtr<Tam::PtSetObject> source = render_test::scanObject(
            static_cast<int>(points.size()), 1, [&](int r, int) { return points[static_cast<std::size_t>(r)]; },
            [](int, int) { return cv::Vec3b(7, 8, 9); });
        SmartPtr<Tam::SequenceScan> scan(new Tam::SequenceScan());
        scan->init();
        scan->setPointSet(source->getPointSet());
        scan->addField(of ? of : sequence, String(L"Scan"), Tam::FieldFlag::Reference);
        folder->addChild(scan, Tam::ChildFlag::Quiet);
        return scan;
    }

    // Selects every point of the scans (in their order) and densifies the selection.
    SmartPtr<Tam::PtSetObject> densify(std::vector<SmartPtr<Tam::PtSetObject>> scans)
    {
        root().setCurrentSelectionFormula(
            SmartPtr<Tam::PtSelectionFormula>(new Tam::PtSelectionFormula(std::move(scans), [](const Vec3d<double>&) { return true; })));
        return densifyCurrent();
    }
    SmartPtr<Tam::PtSetObject> densifyCurrent()
    {
        const SmartPtr<PlanarScanCreator> creator(new PlanarScanCreator({}));
        creator->start(true);
        return creator->createdScan();
    }

    // Records of a scan, with their world position through the scan object's transform.
    struct Cell {
        Tam::ScanPoint record;
        cv::Vec3d world;
    };
    static std::vector<std::vector<Cell>> cells(const Tam::PtSetObject& scan)
    {
        const Vek_1_1::Mat4d<double> toWorld = scan.getTrafoOut();
        const SmartPtr<Tam::ScanDataInterf> data = scan.getScanDataInterf();
        std::vector<std::vector<Cell>> out(static_cast<std::size_t>(data->rows()));
        for (int r = 0; r < data->rows(); ++r)
            for (int c = 0; c < data->cols(); ++c) {
                Cell cell;
                data->readPoint(c, r, cell.record);
                cell.world = cvOf(toWorld.transform(Vec3d<double>(cell.record.x, cell.record.y, cell.record.z)));
                out[static_cast<std::size_t>(r)].push_back(cell);
            }
        return out;
    }
};

} // namespace

TEST_F(PlanarScanCreatorTest, ADiscBecomesMillimetreCellsOverItsHullInThePlaneColouredFromTheSequence)
{
    const render_test::Plane plane = tiltedPlane();
    colorizer_test::addColourFrame(*sequence, render_test::Pose{}, colorizer_test::colourImage({40, 80, 120}),
                                   planeInView(plane));
    // Radius 0.0502: E = 0.0502, N = 2 * trunc(50.2) = 100.
    const SmartPtr<Tam::SequenceScan> selected = sequenceScan(disc(plane, 0.0502));

    const SmartPtr<Tam::PtSetObject> scan = densify({selected});
    ASSERT_TRUE(scan);
    Tam::PtSetFolder* scans = root().inqDefaultScansFolder();
    ASSERT_TRUE(scans);
    EXPECT_EQ(scan->getParent(), scans) << "placed in the default scans folder";
    const auto grid = cells(*scan);
    ASSERT_EQ(grid.size(), 100u);
    ASSERT_EQ(grid[0].size(), 100u);
    EXPECT_GE(logged(L" selection contains 641 points plane RMS: "), 1);

    // Inside the hull: points of the true plane, within the disc, coloured
    // from the frame (blue-green-red 40, 80, 120); outside: the fillers at
    // the plane frame's origin (coloured too: the origin lies on the plane).
    const double s = 0.001, E = 0.0502;
    int inside = 0;
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c) {
            const Cell& cell = grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            if (cell.record.x == 0 && cell.record.y == 0 && cell.record.z == 0) {
                ASSERT_LT(cv::norm(cell.world - plane.point), 1e-6);
                continue;
            }
            ++inside;
            const double distance = (cell.world - plane.point).dot(plane.normal);
            ASSERT_LT(std::abs(distance), 1e-6) << "cell " << r << ", " << c;
            // A cell's corner lies within a diagonal of the point that filled
            // it, or of the hull's rasterised edge.
            ASSERT_LT(cv::norm(cell.world - plane.point), E + 2 * s) << "cell " << r << ", " << c;
            ASSERT_EQ(std::make_tuple(cell.record.r, cell.record.g, cell.record.b), std::make_tuple(120, 80, 40))
                << "cell " << r << ", " << c;
            // Scan row 99 - i is mask row i: plane coordinates (c s - E, i s - E).
            EXPECT_NEAR(cell.record.x, c * s - E, 1e-6);
            EXPECT_NEAR(cell.record.y, (99 - r) * s - E, 1e-6);
            EXPECT_EQ(cell.record.z, 0.0f);
        }
    // The hull of the rings (a 64-gon of radius 50.2 cells) holds about pi * 50.2^2 cells.
    EXPECT_NEAR(inside, kPi * 50.2 * 50.2, 300);
    // Neighbouring cells lie 1 mm apart in the world, along the plane's axes.
    const Cell& centre = grid[50][50];
    EXPECT_NEAR(cv::norm(grid[50][51].world - centre.world), s, 1e-7);
    EXPECT_NEAR(cv::norm(grid[49][50].world - centre.world), s, 1e-7);
    EXPECT_NEAR((grid[50][51].world - centre.world).dot(grid[49][50].world - centre.world), 0.0, 1e-12);
}

TEST_F(PlanarScanCreatorTest, TheColoursComeFromTheLastSequenceScanOfTheSelection)
{
    const render_test::Plane plane = tiltedPlane();
    colorizer_test::addColourFrame(*sequence, render_test::Pose{}, colorizer_test::colourImage({40, 80, 120}),
                                   planeInView(plane));
    const SmartPtr<Tam::Sequence> other = newSequence(L"Scan-02");
    other->setTrafoOut(Vek_1_1::Mat4d<double>::identity());
    colorizer_test::setColourSensor(*other, colorizer_test::virtualCamera(), std::vector<double>(5, 0.0));
    colorizer_test::addColourFrame(*other, render_test::Pose{}, colorizer_test::colourImage({200, 10, 30}),
                                   planeInView(plane));
    const std::vector<cv::Vec3d> points = disc(plane, 0.0202, 4);
    const SmartPtr<Tam::SequenceScan> first = sequenceScan({points.begin(), points.begin() + 130});
    const SmartPtr<Tam::SequenceScan> second = sequenceScan({points.begin() + 130, points.end()}, other);
    // A plain scan after them changes nothing: only sequence scans name the colours.
    const SmartPtr<Tam::PtSetObject> plain = render_test::planeScan(plane, 3, 0.001, {1, 2, 3});
    folder->addChild(plain, Tam::ChildFlag::Quiet);

    struct Case {
        std::vector<SmartPtr<Tam::PtSetObject>> order;
        cv::Vec3b rgb;
    };
    const Case cases[] = {
        {{first, second, plain}, {30, 10, 200}},
        {{second, first, plain}, {120, 80, 40}},
    };
    for (const Case& c : cases) {
        const SmartPtr<Tam::PtSetObject> scan = densify(c.order);
        ASSERT_TRUE(scan);
        const auto grid = cells(*scan);
        ASSERT_EQ(grid.size(), 40u);
        const Tam::ScanPoint& centre = grid[20][20].record;
        EXPECT_EQ(cv::Vec3b(centre.r, centre.g, centre.b), c.rgb);
        scan->getParent()->rmChild(scan.get(), Tam::ChildFlag::Quiet);
    }
}

TEST_F(PlanarScanCreatorTest, SelectionsThatMakeNoPlaneRasterAreRefusedWithAReason)
{
    const render_test::Plane plane = tiltedPlane();
    struct Case {
        const char* name;
        std::function<void(PlanarScanCreatorTest&)> select;
        const wchar_t* message;
    };
    auto selectAll = [](PlanarScanCreatorTest& t, const std::vector<cv::Vec3d>& points) {
        root().setCurrentSelectionFormula(SmartPtr<Tam::PtSelectionFormula>(new Tam::PtSelectionFormula(
            {t.sequenceScan(points)}, [](const Vec3d<double>&) { return true; })));
    };
    const Case cases[] = {
        {"nothing selected", [](PlanarScanCreatorTest&) { root().setCurrentSelectionFormula({}); }, L" nothig selected , skip"},
        {"a selection without points",
         [&](PlanarScanCreatorTest& t) {
             root().setCurrentSelectionFormula(SmartPtr<Tam::PtSelectionFormula>(new Tam::PtSelectionFormula(
                 {t.sequenceScan(disc(plane, 0.05))}, [](const Vec3d<double>&) { return false; })));
         },
         L"the 0 selected points span no plane"},
        {"points on one line",
         [&](PlanarScanCreatorTest& t) {
             selectAll(t, {plane.at(0, 0), plane.at(0.01, 0), plane.at(0.02, 0), plane.at(0.03, 0)});
         },
         L"the 4 selected points span no plane"},
        {"a cell size of 0",
         [&](PlanarScanCreatorTest& t) {
             setOption<double>(L"PlaneDensifyRasterSize", 0.0);
             selectAll(t, disc(plane, 0.05));
         },
         L"PlaneDensifyRasterSize 0.000000 is no cell size"},
        {"a negative cell size",
         [&](PlanarScanCreatorTest& t) {
             setOption<double>(L"PlaneDensifyRasterSize", -0.001);
             selectAll(t, disc(plane, 0.05));
         },
         L"PlaneDensifyRasterSize -0.001000 is no cell size"},
        {"a cell larger than the selection",
         [&](PlanarScanCreatorTest& t) {
             setOption<double>(L"PlaneDensifyRasterSize", 0.06);
             selectAll(t, disc(plane, 0.05));
         },
         L"smaller than one raster cell"},
        {"a raster above the cap (3 m at 1 mm: 6000 x 6000 cells)",
         [&](PlanarScanCreatorTest& t) { selectAll(t, disc(plane, 3.0)); }, L"is more than 16000000 cells"},
        {"no job manager to collect the points",
         [&](PlanarScanCreatorTest& t) {
             selectAll(t, disc(plane, 0.05));
             Tam::Models::instance().context(-1)->getJobManagerInterface()->setCompletionJobManager(nullptr);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setOption<double>(L"PlaneDensifyRasterSize", PlanarScanCreator::kDefaultRasterSize);
        Tam::Models::clearLog();
        c.select(*this);
        EXPECT_FALSE(densifyCurrent());
        Tam::Models::instance().context(-1)->getJobManagerInterface()->setCompletionJobManager(
            std::make_unique<Tam::CompletionJobManager>());
        Tam::PtSetFolder* scans = root().inqDefaultScansFolder();
        ASSERT_TRUE(scans);
        EXPECT_TRUE(scans->children().empty()) << "no scan in the scans folder";
        if (c.message) {
            EXPECT_EQ(logged(c.message), 1);
        }
    }
}

TEST(PlanarScanFrame, TheAxesRunAlongTheFarthestPointAndCoincidingPointsGetAFixedOne)
{
    // The farthest point (the first of equals) fixes the x axis: d = P - p points from it to P.
    const cv::Vec3d P(1, 2, 3), n(0, 0, 1);
    std::vector<Tam::CollectedPoint> points = {collected({1.5, 2, 3}), collected({1, 4, 3}), collected({1, 0, 3}),
                                               collected({1, 2, 3})};
    cv::Matx33d R;
    cv::Vec3d origin;
    EXPECT_DOUBLE_EQ(PlanarScanCreator::make2d(points, P, n, R, origin), 2.0);
    EXPECT_EQ(origin, P);
    const cv::Matx33d expected(0, -1, 0, 1, 0, 0, 0, 0, 1);  // x: from (1, 4, 3) towards P; y = n x x
    EXPECT_LT(cv::norm(R - expected, cv::NORM_INF), 1e-12);
    const cv::Vec3d plane[] = {{0, 0.5, 0}, {-2, 0, 0}, {2, 0, 0}, {0, 0, 0}};
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_LT(cv::norm(cvOf(points[i].getPosition()) - plane[i]), 1e-12) << "point " << i;

    // Every point at the position: E = 0 and the x axis is the world's.
    std::vector<Tam::CollectedPoint> same = {collected(P), collected(P)};
    EXPECT_EQ(PlanarScanCreator::make2d(same, P, cv::normalize(cv::Vec3d(0, 1, 1)), R, origin), 0.0);
    EXPECT_LT(cv::norm(R.row(0) - cv::Matx13d(1, 0, 0)), 1e-12);
    EXPECT_LT(cv::norm(R * R.t() - cv::Matx33d::eye()), 1e-12);
}
