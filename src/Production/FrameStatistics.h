// One recorded frame measured against the nominal test wall of the project:
// the wall plane fitted from the nominal marker points as the frame sees
// them, the frame's scan cut to the box of the nominal wall points, every
// remaining point's signed distance from the plane, one table line and one
// log line of the distance statistics, and then the frame's scan changed for
// display (points farther than 2 cm removed, measured points pushed away
// from the plane by ten times their distance and coloured by it).
//
// The nominal points are the Point3d objects "Marker_001001" to
// "Marker_001008" (plane) and "Wall_1" to "Wall_4" (box) below the project's
// reference object, the root's child named "Reference"; they are returned in
// the coordinates of the target object. Units: metres.
//
// Threads: the caller's thread; each pass holds the scan's point-data lock
// for writing while it walks.
#pragma once

#include "src/DataStructures/Frame.h"

#include "VekBase/SmartPtr.h"
#include "VekBase/Vec.h"

#include <cstdio>
#include <vector>

namespace Production {

inline constexpr const wchar_t* kReferenceObjectName = L"Reference";

std::vector<Vek_1_1::Vec3d<double>> getNominalMarkerPoints(const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object>& target);
std::vector<Vek_1_1::Vec3d<double>> getNominalWallPoints(const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object>& target);

struct FrameDistanceStatistics {
    double min = 0, max = 0, range = 0, mean = 0, stddev = 0;  // metres
};

// True when the frame was measured and coloured. False, with the scan left
// as it was, for a null argument, fewer than three nominal marker points, a
// failed plane solve, no nominal wall point, or a frame without scan data;
// false after the passes began when a lock is not obtained (the passes run
// so far stay) or no point was measured. `table` (may be null) receives the
// line "%d\t%.2f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\n" (index, frame z, min, max,
// range, mean, standard deviation); `statistics` (may be null) the values.
bool colorizeFrame(const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object>& target,
                   const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame>& frame, std::FILE* table,
                   FrameDistanceStatistics* statistics = nullptr);

} // namespace Production
