// Densifies a flat surface: the points the user selected in the 3-D view
// (they should lie on one plane) become a new organised scan with one point
// per raster cell inside their convex hull, in the default scans folder,
// coloured from the recorded colour frames of the sequence scan they were
// selected from.
//
// Frames and units: the selection is read in world coordinates (metres). The
// plane frame has its origin at the fitted plane's position, its z axis along
// the normal and its x axis towards the selected point farthest from the
// position; the scan holds plane coordinates (u, v, 0) and the plane frame as
// its transform. The raster has N x N cells of "PlaneDensifyRasterSize"
// metres (0.001), N = 2 * trunc(E / size) for the largest distance E of a
// selected point from the position; cell (column c, row r) lies at
// (c * size - E, r * size - E). Cells outside the hull are the organised
// scan's fillers (at the origin); mask row 0 is the last scan row.
//
// Refused, with a level-1 log line and no scan: a selection of fewer than
// three points or of points on one line, a cell size that is not positive,
// a selection smaller than one cell (N = 0), and a raster of more than
// kMaxRasterCells cells (16 million, 4000 x 4000).
//
// Threads: built and started synchronously by the densify command on the
// user-interface thread; the selection is read and the scan added under the
// model's allocation lock.
#pragma once

#include "src/Processing/SequenceBasedScanCreator.h"

#include "TamLib/PtSelection.h"
#include "TamLib/TreeObjects.h"

#include <opencv2/core.hpp>

#include <vector>

namespace Tamv6m2p4i30t0 {

class PlanarScanCreator : public SequenceBasedScanCreator {
public:
    static constexpr double kDefaultRasterSize = 0.001;
    static constexpr long long kMaxRasterCells = 16'000'000;

    // The command passes no sequence.
    explicit PlanarScanCreator(Vek_1_1::SmartPtr<Sequence> sequence);

    void createScanImpl() override;

    // The scan made by the last creation; null when none was made.
    const Vek_1_1::SmartPtr<PtSetObject>& createdScan() const { return m_created; }

    // The plane frame of `position` and `normal`: rows of `rotation` are the
    // plane's x axis, y axis and normal; `origin` is the position. Replaces
    // every point's position by its plane coordinates and returns the
    // largest distance of a point from the position (0 without points).
    static double make2d(std::vector<CollectedPoint>& points, const cv::Vec3d& position, const cv::Vec3d& normal,
                         cv::Matx33d& rotation, cv::Vec3d& origin);
    // The N x N raster of the points' convex hull (CV_32FC3 plane
    // coordinates, 0 outside the hull) for the expansion E and the cell size.
    static cv::Mat hullRaster(const std::vector<CollectedPoint>& points, double expansion, double cellSize, int cells);
    // The new scan object with the raster as its points and the plane frame
    // as its transform, added to the default scans folder when the model has one.
    static Vek_1_1::SmartPtr<PtSetObject> createPlaneScan(Vek_1_1::SmartPtr<ScanDataInterf>& scanData,
                                                          const cv::Mat& raster, const cv::Matx33d& rotation,
                                                          const cv::Vec3d& origin);

private:
    Vek_1_1::SmartPtr<PtSetObject> m_created;
};

} // namespace Tamv6m2p4i30t0
