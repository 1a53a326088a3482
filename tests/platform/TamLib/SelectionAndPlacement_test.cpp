// Where objects of the host tree are (transforms up through parents and
// field owners), what a point selection collects, and the plane fit of the
// collected points.
#include "TamLib/ClippingBox.h"
#include "TamLib/ExtractPlaneParam.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"
#include "TamLib/PtSelection.h"
#include "TamLib/TreeObjects.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::Vec3d;

namespace {

Mat4d<double> translation(double x, double y, double z)
{
    Mat4d<double> m = Mat4d<double>::identity();
    m(0, 3) = x;
    m(1, 3) = y;
    m(2, 3) = z;
    return m;
}

// A quarter turn about z, then the translation.
Mat4d<double> turnAndShift(double x, double y, double z)
{
    Mat4d<double> m = translation(x, y, z);
    m(0, 0) = 0;
    m(0, 1) = -1;
    m(1, 0) = 1;
    m(1, 1) = 0;
    return m;
}

SmartPtr<Transform> transform(const Mat4d<double>& trafo)
{
    SmartPtr<Transform> t(new Transform());
    t->init();
    t->setTrafoOut(trafo);
    return t;
}

// A transform that stores the inverse of its placement, as a camera pose does.
class PoseObject : public Transform {
public:
    Mat4d<double> getTrafoToParent() const override { return getTrafoOut().affineInverse(); }
};

void expectPoint(const Mat4d<double>& m, Vec3d<double> p, Vec3d<double> expected)
{
    const Vec3d<double> q = m.transform(p);
    EXPECT_NEAR(q.x, expected.x, 1e-12);
    EXPECT_NEAR(q.y, expected.y, 1e-12);
    EXPECT_NEAR(q.z, expected.z, 1e-12);
}

SmartPtr<PtSetObject> scanOf(const std::vector<ScanPoint>& points, const Mat4d<double>& trafo)
{
    SmartPtr<ScanDataXYZ> set(new ScanDataXYZ(Vek_1_1::String(L"Tolvane"), ScanData::HIGH_PRECISION_STORAGE_DIST_FACT));
    set->setSize(static_cast<int>(points.size()), 1);
    set->setScanDataInterf(SmartPtr<ScanDataInterf>(new ScanDataBlockInterf(*set)));
    for (std::size_t i = 0; i < points.size(); ++i) set->getScanDataInterf()->writePoint(0, static_cast<int>(i), points[i]);
    SmartPtr<PtSetObject> scan(new PtSetObject());
    scan->init();
    scan->setPointSet(set);
    scan->setTrafoOut(trafo);
    return scan;
}

ScanPoint point(float x, float y, float z, std::uint8_t r = 0)
{
    ScanPoint p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.r = r;
    p.flags = ScanPoint::kColorValid;
    return p;
}

} // namespace

TEST(ObjectPlacement, TransformsChainUpThroughParentsAndFieldOwners)
{
    SmartPtr<Transform> top = transform(translation(1, 0, 0));
    SmartPtr<Transform> middle = transform(turnAndShift(0, 2, 0));
    SmartPtr<Transform> leaf = transform(translation(0, 0, 3));
    top->addChild(middle);
    middle->addField(leaf, Vek_1_1::String(L"Leaf"));
    SmartPtr<Transform> elsewhere = transform(translation(0, 0, -5));

    EXPECT_EQ(leaf->treeParent(), middle.get());
    EXPECT_EQ(leaf->findRoot(), top.get());
    EXPECT_EQ(top->findRoot(), top.get());
    expectPoint(leaf->calcTrafoTo(leaf.get()), {1, 2, 3}, {1, 2, 3});
    // Leaf point (1, 0, 0): (1, 0, 3) in the middle's coordinates, turned to (0, 1, 3) and shifted to
    // (0, 3, 3) in the top's, then (1, 3, 3) in the world.
    expectPoint(leaf->calcTrafoTo(middle.get()), {1, 0, 0}, {1, 0, 3});
    expectPoint(leaf->calcTrafoTo(top.get()), {1, 0, 0}, {0, 3, 3});
    expectPoint(leaf->calcTrafoTo(nullptr), {1, 0, 0}, {1, 3, 3});
    // A target off the chain is reached through the world.
    expectPoint(leaf->calcTrafoTo(elsewhere.get()), {1, 0, 0}, {1, 3, 8});

    // A class that stores its pose the other way round places its content by the inverse.
    SmartPtr<PoseObject> camera(new PoseObject());
    camera->init();
    camera->setTrafoOut(turnAndShift(0, 0, 1));
    top->addChild(camera);
    expectPoint(camera->calcTrafoTo(top.get()) * camera->getTrafoOut(), {4, 5, 6}, {4, 5, 6});
}

TEST(PtSelection, CollectsTheSelectedPointsOfEachScanInWorldCoordinates)
{
    SmartPtr<PtSetObject> a = scanOf({point(0, 0, 1, 1), point(0, 0, 0, 2), point(5, 0, 1, 3)}, translation(0, 0, 1));
    SmartPtr<PtSetObject> b = scanOf({point(0.5f, 0, 0, 4)}, turnAndShift(0, 0, 0));
    SmartPtr<Transform> parent = transform(translation(10, 0, 0));
    parent->addChild(b);
    SmartPtr<PtSetObject> notLoaded(new PtSetObject());
    notLoaded->init();
    notLoaded->setScanDataInterf(SmartPtr<ScanDataInterf>(new ScanDataInterf({point(0, 0, 0)})));

    // Everything but the far point of `a`.
    SmartPtr<PtSelectionFormula> formula(
        new PtSelectionFormula({a, {}, notLoaded, b, a}, [](const Vec3d<double>& w) { return std::abs(w.x - 5.0) > 0.1; }));
    ASSERT_EQ(formula->inqRelevantScans().size(), 3u);
    EXPECT_EQ(formula->inqRelevantScans()[2], b);

    SmartPtr<CollectPointsJob> job = CollectPointsJob::create(formula);
    CompletionJobManager manager;
    EXPECT_EQ(manager.runJob(job.get(), 1), 1) << "the scan without loaded points is not read";
    EXPECT_EQ(manager.runJob(nullptr, 1), -1);
    std::vector<CollectedPoint> points;
    job->moveCollectedPoints(points);
    // a: (0, 0, 1) at (0, 0, 2); its filler at the origin is never selected. b: (0.5, 0, 0) turned, shifted by 10.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].r, 1);
    EXPECT_DOUBLE_EQ(points[0].getPosition().z, 2.0);
    EXPECT_EQ(points[1].r, 4);
    EXPECT_NEAR(points[1].getPosition().x, 10.0, 1e-12);
    EXPECT_NEAR(points[1].getPosition().y, 0.5, 1e-12);
}

TEST(ExtractPlaneParam, FitsThePlaneAndRefusesPointsThatSpanNone)
{
    const cv::Vec3d n = cv::normalize(cv::Vec3d(0.2, -0.3, -1.0));
    const cv::Vec3d u = cv::normalize(cv::Vec3d(1, 0, 0).cross(n)), v = n.cross(u);
    const cv::Vec3d centre(0.1, 0.2, 1.5);
    std::vector<CollectedPoint> points;
    for (int i = -10; i <= 10; ++i)
        for (int j = -10; j <= 10; ++j) {
            const double offset = ((i + j) % 2 == 0 ? 1 : -1) * 0.0005;  // +-0.5 mm about the plane
            const cv::Vec3d p = centre + u * (0.01 * i) + v * (0.01 * j) + n * offset;
            CollectedPoint c;
            c.setPosition({p[0], p[1], p[2]});
            points.push_back(c);
        }
    ExtractPlaneParam fit;
    const ScanPtListIterator iterator(points);
    fit.setPtIterator(iterator);
    ASSERT_TRUE(fit.calcPlaneParam(1));
    EXPECT_EQ(fit.count(), points.size());
    const cv::Vec3d fitted(fit.normal().x, fit.normal().y, fit.normal().z);
    EXPECT_NEAR(cv::norm(fitted), 1.0, 1e-12);
    EXPECT_GT(fitted.dot(n), 0.99999) << "the normal faces the world origin";
    EXPECT_NEAR(fit.position().x, centre[0], 1e-4);
    EXPECT_NEAR(fit.position().z, centre[2], 1e-4);
    EXPECT_NEAR(std::sqrt(fit.squaredRms()), 0.0005, 2e-5);

    // Too few points, or all on one line.
    std::vector<CollectedPoint> line(4);
    for (int i = 0; i < 4; ++i) line[static_cast<std::size_t>(i)].setPosition({0.1 * i, 0.2 * i, 1.0 + 0.3 * i});
    const std::vector<std::vector<CollectedPoint>> refused = {{}, {points[0], points[1]}, {points[0], points[0], points[0]}, line};
    for (const auto& list : refused) {
        ExtractPlaneParam f;
        const ScanPtListIterator it(list);
        f.setPtIterator(it);
        EXPECT_FALSE(f.calcPlaneParam(1)) << list.size() << " points";
    }
}

// A reopened project's scans are on disk until something loads them: a point
// cloud is known as one from its stored header, so the scans it was merged
// from are not taken a second time (a mesh of them doubled every point).
TEST(PtSelection, AStoredPointCloudStandsForTheScansBelowItBeforeItIsLoaded)
{
    const scratch_test::ScratchFolder folder("stored-cloud");
    Models& models = Models::instance();
    const int previous = models.context()->id();
    models.setCurrentContext(models.addContext());
    models.context()->setScanRepository(std::make_unique<ScanDataRepository>(folder.path()));
    SmartPtr<PtSetObject> cloud = scanOf({point(0, 0, 1), point(1, 0, 1)}, translation(0, 0, 0));
    cloud->getPointSet()->setIsPointCloud(true);
    cloud->getPointSet()->setUuid(Uuid::generate());
    models.theRoot()->addChild(cloud);
    PtSetObject::FileInfo files{Vek_1_1::String((folder.path() / "cloud.scan").string()),
                                Vek_1_1::String((folder.path() / "cloud.meta").string())};
    const int saved = cloud->save(&files);
    models.theRoot()->rmChild(cloud.get(), 0);
    models.context()->setScanRepository(nullptr);
    models.setCurrentContext(previous);
    ASSERT_EQ(saved, 0);

    for (const bool pointCloud : {true, false}) {
        SmartPtr<PtSetObject> reopened(new PtSetObject());
        reopened->init();
        if (pointCloud) reopened->setFileInfo(files);
        reopened->addChild(scanOf({point(0, 0, 1)}, translation(0, 0, 0)));
        EXPECT_EQ(reopened->getPointSet(), nullptr) << "nothing is loaded to tell";
        EXPECT_EQ(reopened->isPointCloud(), pointCloud);
        EXPECT_EQ(collectScanObjects(*reopened).size(), pointCloud ? 1u : 2u);
    }
}
