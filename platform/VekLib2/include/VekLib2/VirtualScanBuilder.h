// The host library's virtual scans: a scan as a panoramic scanner standing at
// a chosen place would have taken it, rendered from the points of existing
// scans.
//
// Geometry: the virtual scan's own frame is the model root's frame moved to
// the scan position (no rotation; model coordinates, metres, z up). Column c
// of `columns` covers the horizontal angle phi (atan2(y, x)) from startPhi
// to endPhi, row r of `rows` the elevation theta (atan2(z, sqrt(x^2 + y^2)))
// from endTheta (row 0) up to startTheta (the last row), each cell an equal
// angular step. A cell holds the nearest source point whose direction falls
// in it (no splatting: a surface seen through a gap of nearer points shows in
// that cell), in the scan's frame, with the point's colour or reflectance;
// empty cells are the grid's fillers at the origin. With `interpolate`, an
// empty cell with at least three filled neighbours of a common range (within
// 5 % of their median) gets a point along its own direction at their mean
// range and their mean colour. The scan has no normals.
//
// The scan: a PtSetObject named `name` in the root's "VirtualScans" folder
// (a PtSetFolder, added when missing), with a ScanDataXYZ of scanner type
// "VirtualScan" and a new identifier, the angular extent, the recording time,
// its distance and reflectance statistics; saved in the project's scan
// repository when the model has one.
//
// Threads: the caller's (the host's user-interface thread); the sources are
// read under their point-data read locks, scans not in memory are loaded and
// let go again; the tree is changed under the model's allocation lock.
#pragma once

#include "TamLib/TreeObjects.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"
#include "VekBase/Vec.h"

#include <array>
#include <utility>
#include <vector>

namespace Tamv6m2p4i30t0 {

class ScanPointOctDataBase;

class VirtualScanBuilder {
public:
    // Results of createVirtualScan.
    enum Result : int {
        Ok = 0,
        NoSourcePoints = 27,  // the sources hold no point (or none could be read)
        BadRequest = 3,       // empty name, a size of 0, more than kMaxCells cells, an empty or non-finite angle range
    };
    static constexpr long long kMaxCells = 16'777'216;

    // The (columns, rows) of the scan sizes offered to the user, low to high.
    static const std::array<std::pair<unsigned, unsigned>, 4> suitableResolutions;

    // The virtual scan at `position` (model-root coordinates) from the points
    // of `sources` and of the scans of `spatialDatabase` (may be null). The
    // `keepAll` flag and `applicationFlag` are the host's and change nothing
    // here. `scan` is the new scan on success (null otherwise).
    static int createVirtualScan(const std::vector<Vek_1_1::SmartPtr<PtSetObject>>& sources,
                                 const ScanPointOctDataBase* spatialDatabase, const Vek_1_1::String& name,
                                 const Vek_1_1::Vec3d<double>& position, unsigned rows, unsigned columns,
                                 bool keepAll, Vek_1_1::SmartPtr<PtSetObject>& scan, bool interpolate,
                                 bool applicationFlag, double recordingTime, double startPhi, double endPhi,
                                 double startTheta, double endTheta);

    // The recording time of a scan made from scans of these recording times:
    // the latest one (0 for an empty list; times of 0, unknown, are left out).
    static double determineRecordingTime(const std::vector<double>& times);
};

} // namespace Tamv6m2p4i30t0
