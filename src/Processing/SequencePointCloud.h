// The processing step that turns a sequence's saved frame scans into one
// point cloud (processing bit 0x200000): the saved scans are filed into an
// intermediate octree database in a temporary directory, and from it a
// point-cloud object (a SequenceScan) is built that takes the sequence's
// place in the tree (PointCloudScanObject.h).
//
// Runs on worker thread 4. Needs a sequence with flags 0x1 (tracked) and 0x2
// (depth), without the bit 0x200000, and no pending stop. Options, read when
// used: "OctreeLogging" (bool, false: the host's own octree messages are off
// during the step), "OctreeKeepBestPointsOnly", "OctreeStrayPoint",
// "OctreeColorBalancing", "OctreeHomogenizeLeafDensity" (bool, false each),
// "OrvandineMaxOctreeCellSizeWS" (maxOctreeCellSize).
//
// The host's point-cloud format setting (PC2Settings) chooses the variant:
// off, the octree cloud; on, the multi-scan cloud.
//
// Failures: nothing is built, no history, no state bit (so the step can run
// again); a failed construction is logged (level 1) and posted on the
// progress channel ("error:"), a write failure also reported as the coded
// error 0x9802 with the repository's path. A database with nothing in it
// (results 23 and 24) is not a failure: no cloud, nothing reported.
// outcome() tells the caller the result.
#pragma once

#include "src/DataStructures/Sequence.h"

#include "TamLib/GenericFunctor.h"
#include "TamLib/Models.h"
#include "TamLib/Octree.h"
#include "TamLib/TempDirectory.h"

#include <vector>

namespace Tamv6m2p4i30t0 {

class SequencePointCloud : public GenericFunctor {
public:
    // The octree scan interface of the final point cloud and its parts (FinalPointCloudInterface.h).
    class RowColInterface;
    class ScanInterfOctreeFromOctreeFinalPointCloudConstruction;
    class OctreePointsAsScanPointsVisitor;

    using ScanList = std::vector<Vek_1_1::SmartPtr<ScanDataInterf>>;

    // What the last call did.
    struct Outcome {
        bool attempted = false;  // the preconditions held and a construction was tried
        int result = 0;          // the host result of the database build or the construction
        bool created = false;    // the point cloud exists (history and state bit added)
    };

    // `showProgress`: the step shows its own progress ring.
    SequencePointCloud(Vek_1_1::SmartPtr<Sequence> sequence, bool showProgress);
    ~SequencePointCloud() override;

    void call() override;
    const Outcome& outcome() const { return m_outcome; }

    // The frame scans the saving step registered and wrote: the interfaces
    // of the sequence's frames whose point set has an identifier and whose
    // data file exists, in frame order. Frames whose stored scan is not
    // attached are attached (and loaded) first. Empty for a null argument.
    static ScanList collectSavedScans(ModelContext* context, const Vek_1_1::SmartPtr<Sequence>& sequence);
    // The box, in the sequence's coordinates, that holds every scan's points:
    // each scan's origin in the sequence extended by its extent in each
    // direction. Scans without point set or scan object are skipped; empty
    // list, empty box.
    static BoundingBox3d scanBoundingBox(const ScanList& scans, const Vek_1_1::SmartPtr<Sequence>& sequence);
    // Files the scans into a new database in a temporary directory handed to
    // `directory` (it must outlive the database's use). The host result of
    // the build; 27 without context or repository.
    static int buildOctreeDatabase(ModelContext* context, const Vek_1_1::SmartPtr<Sequence>& sequence,
                                   const ScanList& scans, Vek_1_1::SmartPtr<TempDirectory>& directory,
                                   Vek_1_1::SmartPtr<ScanPointOctDataBase>& database);
    // The host's point-cloud format switch (read under the model lock).
    static bool pc2Setting();

private:
    int construct(ModelContext* context);

    Vek_1_1::SmartPtr<Sequence> m_sequence;
    bool m_showProgress;
    Outcome m_outcome;
};

} // namespace Tamv6m2p4i30t0
