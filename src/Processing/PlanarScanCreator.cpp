/*
 * Turns a selection of roughly coplanar points into a filled, regular grid on their fitted plane.
 * createScanImpl reads the selection, fits the plane, and lets make2d rewrite the points in plane
 * coordinates; hullRaster then marks the cells inside their convex hull and createPlaneScan stores
 * them as a scan whose transform leads back to the world. The order matters because make2d
 * overwrites the positions that the fit reads. The size checks stand between make2d and
 * hullRaster, since they need the expansion and must come before the raster is allocated. Colours
 * are added last, through the scan data that createPlaneScan hands back.
 */
#include "src/Processing/PlanarScanCreator.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/Processing/FrameBasedScanCreator.h"
#include "src/Processing/ProcessingServices.h"
#include "src/Processing/VectorAngle.h"
#include "src/ScanPoints/ColorizerSingleSequenceSource.h"

#include "TamBase/Uuid.h"
#include "TamLib/ExtractPlaneParam.h"
#include "TamLib/Models.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr double kMaxDistance = 10.0;

cv::Vec3d toCv(const Vek_1_1::Vec3d<double>& v) { return {v.x, v.y, v.z}; }

// collected tells a job that ran and found no points from a selection that could not be read at
// all.
struct Selection {
    std::vector<CollectedPoint> points;
    SmartPtr<Object> sequenceScan;  // the last sequence scan of the selection
    bool collected = false;
};

// The selected points and the sequence scan they came from, read under the model lock.
Selection readSelection()
{
    Selection selection;
    // Held until the function returns, so the formula, its scans and the collecting job are all
    // handled under the same lock.
    const AllocMain lock(Models::instance().context(-1));
    RootObject* root = Models::instance().theRoot(-1);
    const SmartPtr<PtSelectionFormula> formula = root ? root->getCurrentSelectionFormula() : SmartPtr<PtSelectionFormula>();
    if (!formula) {
        KYR_LOG(1000, L" nothig selected , skip");
        return selection;
    }
    KYR_LOG(1000, L" selection contains points of sequence scan: ");
    // If several sequence scans are involved the last one wins; if there is none, sequenceScan
    // stays null while the points are still collected.
    for (const SmartPtr<PtSetObject>& scan : formula->inqRelevantScans())
        if (scan->getClassType() == SequenceScan::Class()) {
            selection.sequenceScan = scan;
            KYR_LOG(1000, L"SequenceScan:   %ls", scan->getName().c_str());
        }
    ModelContext* context = Models::instance().context(-1);
    JobManagerInterface* jobs = context ? context->getJobManagerInterface() : nullptr;
    CompletionJobManager* manager = jobs ? jobs->getCompletionJobManager() : nullptr;
    if (!manager) return selection;
    const SmartPtr<CollectPointsJob> job = CollectPointsJob::create(formula);
    manager->runJob(job.get(), 1);
    // The points are taken over directly after runJob returns, so this relies on the job having
    // finished by then.
    job->moveCollectedPoints(selection.points);
    selection.collected = true;
    return selection;
}

} // namespace

PlanarScanCreator::PlanarScanCreator(SmartPtr<Sequence> sequence) : SequenceBasedScanCreator(std::move(sequence)) {}

double PlanarScanCreator::make2d(std::vector<CollectedPoint>& points, const cv::Vec3d& position, const cv::Vec3d& normal,
                                 cv::Matx33d& rotation, cv::Vec3d& origin)
{
    // The farthest point from the position (the first of equals).
    double largest = -1.0;
    cv::Vec3d d(0, 0, 0);
    for (const CollectedPoint& p : points) {
        // The offset runs from the point to the position, so the x axis built from it points away
        // from the farthest point. That point lands near u = -expansion, in the first raster
        // columns, and not past the last one.
        const cv::Vec3d offset = position - toCv(p.getPosition());
        if (offset.dot(offset) > largest) {
            largest = offset.dot(offset);
            d = offset;
        }
    }
    const double expansion = largest > 0.0 ? std::sqrt(largest) : 0.0;
    const double d2 = d.dot(d);
    // Catches an offset too short to give a direction: a d2 of 4e-17 scales to 0.4 and rounds to
    // 0, while 1e-16 gives 1 and is normalised.
    if (d2 < 0.001 && std::round(d2 * 1e16) == 0.0)
        d = {1, 0, 0};
    else
        d = cv::normalize(d);
    KYR_LOG(1000, L" max plane Expansion %f  angle normal/maxExpansion : %f", expansion,
            angleBetweenVectors(normal, d) * 0.31830989161357204 * 180);
    origin = position;
    // The two cross products remove the part of d along the normal: b is perpendicular to both,
    // and a is what remains of d within the plane. The axes a, b and normal form a right-handed
    // frame.
    const cv::Vec3d b = normal.cross(d);
    const cv::Vec3d a = b.cross(normal);
    const cv::Vec3d rows[3] = {cv::normalize(a), cv::normalize(b), cv::normalize(normal)};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation(r, c) = rows[r][c];
    for (CollectedPoint& p : points) {
        // The rows of rotation are the plane's axes, so the product gives the coordinates along
        // them; the third is the point's height above the plane.
        const cv::Vec3d q = rotation * (toCv(p.getPosition()) - position);
        p.setPosition({q[0], q[1], q[2]});
    }
    return expansion;
}

cv::Mat PlanarScanCreator::hullRaster(const std::vector<CollectedPoint>& points, double expansion, double cellSize,
                                      int cells)
{
    cv::Mat mask = cv::Mat::zeros(cells, cells, CV_8U);
    std::vector<cv::Point> occupied;
    const double inverse = 1.0 / cellSize;
    for (const CollectedPoint& p : points) {
        const Vek_1_1::Vec3d<double> q = p.getPosition();
        // With an expansion of 1 and cells of 0.25, x = 0.3 gives 1.3 * 4 = 5.2 and so column 5,
        // which the raster below places at 5 * 0.25 - 1 = 0.25.
        const double column = std::trunc((expansion + q.x) * inverse);
        const double row = std::trunc((expansion + q.y) * inverse);
        // The range is tested on the doubles, so a value that does not fit is dropped before it is
        // converted to int.
        if (column >= 0 && column < cells && row >= 0 && row < cells)
            occupied.emplace_back(static_cast<int>(column), static_cast<int>(row));
    }
    if (!occupied.empty()) {
        std::vector<cv::Point> hull;
        // The hull is taken over cell indices, so it can be drawn straight into the mask. Filling
        // it also covers cells between the selected points, which is what makes the result dense.
        cv::convexHull(occupied, hull, false, true);
        cv::drawContours(mask, std::vector<std::vector<cv::Point>>{hull}, 0, cv::Scalar(255), -1, cv::LINE_8,
                         cv::noArray(), 2147483647);
    }
    cv::Mat raster(cells, cells, CV_32FC3, cv::Scalar::all(0));
    for (int r = 0; r < cells; ++r) {
        const std::uint8_t* m = mask.ptr<std::uint8_t>(r);
        cv::Vec3f* out = raster.ptr<cv::Vec3f>(r);
        for (int c = 0; c < cells; ++c)
            if (m[c])
                out[c] = cv::Vec3f(static_cast<float>(c * cellSize - expansion), static_cast<float>(r * cellSize - expansion), 0.0f);
    }
    return raster;
}

SmartPtr<PtSetObject> PlanarScanCreator::createPlaneScan(SmartPtr<ScanDataInterf>& scanData, const cv::Mat& raster,
                                                         const cv::Matx33d& rotation, const cv::Vec3d& origin)
{
    const SmartPtr<ScanDataXYZ> pointSet = FrameBasedScanCreator::newScan(L"Tolvane", raster.rows, raster.cols, false);
    pointSet->setUuid(Uuid::generate());
    scanData = pointSet->getScanDataInterf();
    // The scan starts with a black image of the raster's size; createScanImpl runs the colorizer
    // on it afterwards.
    fillOrganizedScan(scanData.get(), raster, cv::Mat(raster.size(), CV_8UC3, cv::Scalar::all(0)), kMaxDistance);

    SmartPtr<PtSetObject> object(new PtSetObject());
    object->init(CreateType::Default, nullptr);
    object->setPointSet(pointSet);
    Mat4d<double> trafo = Mat4d<double>::identity();
    for (int axis = 0; axis < 3; ++axis) {
        // The plane's axes become the columns here, the transpose of rotation, with origin as the
        // fourth column. This undoes make2d: the plane point (0, 0, 0) maps to origin.
        for (int k = 0; k < 3; ++k) trafo(k, axis) = rotation(axis, k);
        trafo(axis, 3) = origin[axis];
    }
    const AllocMain lock(Models::instance().context(-1));
    RootObject* root = Models::instance().theRoot(-1);
    PtSetFolder* folder = root ? root->inqDefaultScansFolder() : nullptr;
    object->setTrafoOut(trafo);
    // Without a folder the object is still returned, just not added to the model tree.
    if (folder) folder->addChild(object, ChildFlag::Quiet | ChildFlag::KeepName);
    return object;
}

void PlanarScanCreator::createScanImpl()
{
    // Cleared first, so that a run that stops early leaves createdScan() null and not with an
    // earlier result.
    m_created.reset();
    KYR_LOG(1000, L" run densify points");
    Selection selection = readSelection();
    if (!selection.collected) return;

    ExtractPlaneParam plane;
    const ScanPtListIterator iterator(selection.points);
    plane.setPtIterator(iterator);
    const bool fitted = plane.calcPlaneParam(1);
    const cv::Vec3d position = toCv(plane.position()), normal = toCv(plane.normal());
    KYR_LOG(1000, L" selection contains %d points plane RMS: %f  pos: %f %f %f  normal %f %f %f",
            static_cast<int>(selection.points.size()), std::sqrt(plane.squaredRms()), position[0], position[1],
            position[2], normal[0], normal[1], normal[2]);
    // Position and normal are read above for the log as well; only past this check are they used
    // to build the plane frame.
    if (!fitted) {
        KYR_LOG(1, L"Densify points: the %d selected points span no plane (at least three, not on one line); no scan",
                static_cast<int>(selection.points.size()));
        return;
    }

    cv::Matx33d rotation;
    cv::Vec3d origin;
    const double expansion = make2d(selection.points, position, normal, rotation, origin);
    const double cellSize = processingOption<double>(L"PlaneDensifyRasterSize");
    // The negated comparison also refuses NaN, and isfinite refuses infinity.
    if (!(cellSize > 0.0) || !std::isfinite(cellSize)) {
        KYR_LOG(1, L"Densify points: PlaneDensifyRasterSize %f is no cell size (it must be above 0); no scan", cellSize);
        return;
    }
    // Kept as a double, so a huge quotient can be compared with the limit before anything is
    // converted to int.
    const double half = std::trunc(expansion / cellSize);
    if (!(half >= 1.0)) {
        KYR_LOG(1, L"Densify points: the selection (%f m) is smaller than one raster cell of %f m; no scan", expansion,
                cellSize);
        return;
    }
    // A half of 2000 gives exactly 16000000 cells and passes; 2001 gives 4002 x 4002 = 16016004
    // and is refused.
    if (half * 2.0 * half * 2.0 > static_cast<double>(kMaxRasterCells)) {
        KYR_LOG(1, L"Densify points: a raster of %.0f x %.0f cells of %f m is more than %lld cells; choose a larger "
                   L"PlaneDensifyRasterSize or a smaller selection; no scan",
                2.0 * half, 2.0 * half, cellSize, kMaxRasterCells);
        return;
    }
    // The limit above keeps half at 2000 or less, so it fits an int. An expansion of 0.1234 m with
    // cells of 0.001 m gives 2 * 123 = 246.
    const int cells = 2 * static_cast<int>(half);
    const cv::Mat raster = hullRaster(selection.points, expansion, cellSize, cells);

    SmartPtr<ScanDataInterf> scanData;
    m_created = createPlaneScan(scanData, raster, rotation, origin);
    const SmartPtr<ColorizerSingleSequenceSource> colorizer(new ColorizerSingleSequenceSource(selection.sequenceScan));
    colorizer->runColorizePts(scanData);
}

} // namespace Tamv6m2p4i30t0
