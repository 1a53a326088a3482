// The point-cloud object of a sequence: a SequenceScan that takes the
// sequence's place in the host tree and owns one point set with all the
// sequence's points, registered in the scan repository, whose spatial scan
// the repository builds.
//
// After a successful construction the object
//   - is a child of the sequence's former parent (the sequence leaves it and
//     becomes the object's field "Scan");
//   - has the sequence's name, transform and "SensorID" ("unknown" when the
//     sequence has none);
//   - holds the sequence's former children "ScanPath", "Marker" and "Video"
//     (those that exist) and, below "AutoFeatures", its "LineContainer";
//   - (octree variant) describes the frames in "frameOffsets" (the grid
//     index of each frame scan's first point, ascending) and "frameTrafos"
//     (each frame scan's transform relative to the object);
//   - has a point set (a point cloud, new identifier) with no interface of its
//     own: its points are loaded from the repository's spatial scan.
//
// Results are host I/O codes (IOMessages::isSuccess): 27 for missing input
// (context, repository, sequence, parent, database, or an empty scan list),
// before anything changes; the result of a failed database or interface
// load, also before the model is touched; 3 when the parent refuses the
// object, and the result of a failed registration, spatial scan or unload:
// these are taken back by the rollback, which returns the sequence, its
// field and its children to where they were, destroys the spatial scan and
// takes the emptied object out of the tree.
//
// Runs on worker thread 4; every change of the tree is made under the host's
// model lock, the repository's calls of the rollback with the lock released.
#pragma once

#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/Processing/SequencePointCloud.h"

#include "TamLib/Models.h"
#include "TamLib/Octree.h"

namespace Tamv6m2p4i30t0 {

// The octree variant: the points are read from `database` (built from the
// saved frame scans), `box` is their bounding box in the sequence's coordinates.
// `created`, when given, receives the object on success.
int createOctreePointCloud(ModelContext* context, const Vek_1_1::SmartPtr<Sequence>& sequence,
                           const Vek_1_1::SmartPtr<ScanPointOctDataBase>& database, const BoundingBox3d& box,
                           Vek_1_1::SmartPtr<SequenceScan>* created = nullptr);

// The multi-scan variant: the points are those of `scans` (the box is not used).
int createMultiScanPointCloud(ModelContext* context, const Vek_1_1::SmartPtr<Sequence>& sequence,
                              const SequencePointCloud::ScanList& scans, const BoundingBox3d& box,
                              Vek_1_1::SmartPtr<SequenceScan>* created = nullptr);

} // namespace Tamv6m2p4i30t0
