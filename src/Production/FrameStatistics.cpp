/*
 * Judges one frame's scan against a wall of nominal points and recolours the scan by the result.
 * Points found by name below the reference object are brought into the target's coordinates and
 * then, by frame->from(), into the frame's; the markers yield a fitted plane, the wall points a
 * box. One visitor and one matrix then go through four passes in a fixed order: crop, measure,
 * exaggerate, colour. The statistics are taken between the second and third, while the matrix
 * still holds distances.
 */
#include "src/Production/FrameStatistics.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Production/PlaneFitVisitor.h"

#include "TamLib/Models.h"
#include "TamLib/ScanPoints.h"

#include <opencv2/imgproc.hpp>

#include <limits>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace Production {

namespace {

// A point that is missing or has no parent is skipped, so the result can be shorter than count,
// and an index in it does not tell which name the point came from. Without a root or reference
// object it is empty.
std::vector<Vec3d<double>> nominalPoints(const SmartPtr<Tam::Object>& target, const wchar_t* const* names, int count)
{
    std::vector<Vec3d<double>> points;
    Tam::RootObject* root = Tam::Models::instance().theRoot();
    if (!root) return points;
    const SmartPtr<Tam::Object> reference =
        Tam::Videogrammetry::getFolder<Tam::Object>(SmartPtr<Tam::Object>(root), String(kReferenceObjectName), false);
    if (!reference) return points;
    for (int i = 0; i < count; ++i) {
        const SmartPtr<Tam::Point3d> p =
            Tam::Videogrammetry::getFolder<Tam::Point3d>(reference, String(names[i]), false);
        if (!p || !p->getParent()) continue;
        points.push_back(p->getParent()->calcTrafoTo(target.get()).transform(p->position()));
    }
    return points;
}

// Runs one pass of the visitor under the scan's write lock; false when the lock is not obtained.
bool pass(Tam::ScanDataInterf& data, PlaneFitVisitor& visitor, int mode)
{
    const Tam::PtDataAccessLock lock(&data.ptDataAccess(), Tam::PtDataAccess::ReadWrite, 2);
    if (!lock.isLocked()) return false;
    visitor.setMode(mode);
    data.runScanPtVisitor(visitor, Tam::ScanDataInterf::AllPoints);
    return true;
}

} // namespace

std::vector<Vec3d<double>> getNominalMarkerPoints(const SmartPtr<Tam::Object>& target)
{
    static const wchar_t* const names[] = {L"Marker_001001", L"Marker_001002", L"Marker_001003", L"Marker_001004",
                                           L"Marker_001005", L"Marker_001006", L"Marker_001007", L"Marker_001008"};
    // The count must match the array, since nominalPoints reads names[0] to names[count - 1].
    return nominalPoints(target, names, 8);
}

std::vector<Vec3d<double>> getNominalWallPoints(const SmartPtr<Tam::Object>& target)
{
    static const wchar_t* const names[] = {L"Wall_1", L"Wall_2", L"Wall_3", L"Wall_4"};
    return nominalPoints(target, names, 4);
}

bool colorizeFrame(const SmartPtr<Tam::Object>& target, const SmartPtr<Tam::Frame>& frame, std::FILE* table,
                   FrameDistanceStatistics* statistics)
{
    if (!target || !frame) return false;
    // Plane z = a x + b y + c through the marker points in the frame's measuring coordinates.
    const std::vector<Vec3d<double>> markers = getNominalMarkerPoints(target);
    if (markers.size() < 3) return false;
    cv::Mat A(static_cast<int>(markers.size()), 3, CV_64F), w(static_cast<int>(markers.size()), 1, CV_64F);
    for (int i = 0; i < A.rows; ++i) {
        const Vec3d<double> q = frame->from(markers[i]);
        A.at<double>(i, 0) = q.x;
        A.at<double>(i, 1) = q.y;
        A.at<double>(i, 2) = 1.0;
        w.at<double>(i) = q.z;
    }
    cv::Mat abc;
    // Eight markers make A an 8 x 3 matrix, more equations than unknowns; the SVD method accepts
    // that and gives the least-squares plane.
    if (!cv::solve(A, w, abc, cv::DECOMP_SVD)) return false;
    // The crop box of the wall points; without any, nothing is measured and the scan stays.
    const std::vector<Vec3d<double>> wall = getNominalWallPoints(target);
    if (wall.empty()) return false;
    // Starting both corners at a real point avoids sentinel values; with a single wall point the
    // box has no extent.
    Vec3d<double> low = frame->from(wall.front()), high = low;
    for (const Vec3d<double>& p : wall) {
        const Vec3d<double> q = frame->from(p);
        low = {std::min(low.x, q.x), std::min(low.y, q.y), std::min(low.z, q.z)};
        high = {std::max(high.x, q.x), std::max(high.y, q.y), std::max(high.z, q.z)};
    }
    const SmartPtr<Tam::ScanDataInterf> data = frame->getScanDataInterf();
    if (!data) return false;
    cv::Mat matrix;
    PlaneFitVisitor visitor(&matrix);
    visitor.setPlane(abc.at<double>(0), abc.at<double>(1), abc.at<double>(2));
    visitor.setBoundingBox(low, high);
    // Crop has to come first: the points it removes become empty and are passed over by Measure,
    // so only points inside the box enter the statistics.
    if (!pass(*data, visitor, PlaneFitVisitor::Crop)) return false;
    if (!pass(*data, visitor, PlaneFitVisitor::Measure)) return false;
    if (matrix.empty()) return false;

    // Cells without a measurement still hold kNoDistance, the largest float; half of it separates
    // them from distances, which are at most about 0.02.
    const cv::Mat mask = matrix < 0.5f * std::numeric_limits<float>::max();
    if (cv::countNonZero(mask) == 0) return false;
    FrameDistanceStatistics s;
    cv::minMaxLoc(matrix, &s.min, &s.max, nullptr, nullptr, mask);
    cv::Scalar mean, stddev;
    cv::meanStdDev(matrix, mean, stddev, mask);
    s.range = s.max - s.min;
    s.mean = mean[0];
    s.stddev = stddev[0];
    if (statistics) *statistics = s;
    const unsigned index = frame->index();
    const double z = frame->position().z;
    if (table) {
        // The table grows line by line; each line leaves the process at once.
        std::fprintf(table, "%d\t%.2f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\n", static_cast<int>(index), z, s.min, s.max, s.range,
                     s.mean, s.stddev);
        std::fflush(table);
    }
    KYR_LOG(1000, "Frame %d dist %.2f min %.4f max %.4f range %.4f mean %.4f stddev %.4f", static_cast<int>(index), z,
            s.min, s.max, s.range, s.mean, s.stddev);

    // Needs the float distances, so it must run before the matrix is turned into colours. The
    // statistics and the table line are already out by now, even if a lock fails here and the
    // result is false.
    if (!pass(*data, visitor, PlaneFitVisitor::Exaggerate)) return false;
    // Spreads the measuring range over a byte: -0.02 m gives 0, 0 gives 128, and +0.02 m gives
    // 256, which saturates to 255.
    matrix.convertTo(matrix, CV_8U, 6400.0, 128.0);
    cv::applyColorMap(matrix, matrix, cv::COLORMAP_RAINBOW);
    return pass(*data, visitor, PlaneFitVisitor::Colour);
}

} // namespace Production
