// Small tools of the processing steps that save and build point clouds:
// the octree cell size, the line container's move into a point-cloud object
// and back, the builder parameters by position, the reload of a sequence's
// frame scans and the recording-file test of a sequence scan.
//
// Tree changes take the host's model lock of the current context
// themselves; all functions may be called from any thread.
#pragma once

#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"

#include "TamLib/BitmapPS.h"
#include "TamLib/Octree.h"

namespace Tamv6m2p4i30t0 {

// The largest octree cell edge (metres) of the sequence's point cloud: the
// option "OrvandineMaxOctreeCellSizeWS" (default CompactScanPt::MAX_EXTENT_DOUBLE
// * 0.00005), doubled when the sequence lacks flag 0x4 (no sparse 3-D
// channel); 0 for a null sequence.
double maxOctreeCellSize(const Vek_1_1::SmartPtr<Sequence>& sequence);

// Moves the sequence's child "LineContainer" into the child container
// "AutoFeatures" of `target` (made when missing, on layer 10); nothing when
// an argument is null or there is no line container.
void moveLineContainerToAutoFeatures(const Vek_1_1::SmartPtr<Sequence>& sequence, const Vek_1_1::SmartPtr<Object>& target);
// Moves the line container back from "AutoFeatures" of `source` to the
// sequence and removes "AutoFeatures"; "AutoFeatures" stays when it holds
// no line container. Nothing when an argument is null.
void restoreLineContainer(const Vek_1_1::SmartPtr<Object>& source, const Vek_1_1::SmartPtr<Sequence>& sequence);

// Builder parameters by position (OctreeBuilderParameters): a position the
// parameters do not have is left alone (false).
bool setBuilderFlag(OctreeBuilderParameters& parameters, std::uint32_t position, bool value);
bool setBuilderValue(OctreeBuilderParameters& parameters, std::uint32_t position, double value);

// Loads, with the host's default number of points, the point data of every
// frame of the sequence that carries a scan (flags 0xF00) and has none
// loaded; nothing for a null sequence.
void loadSequenceScans(const Vek_1_1::SmartPtr<Sequence>& sequence);

// Whether the recording of a sequence scan can be found: its own child
// "Recording", else the one of the sequence in its field "Scan" (tested
// while it hangs below the scan, where its file name is resolved, and put
// back). False for a null scan or one without a sequence.
bool hasValidRecordingFile(const Vek_1_1::SmartPtr<SequenceScan>& scan);

// Sets (true) or clears the sequence's busy bit 0x100 of its flags, keeping the others.
void setSequenceProcessingFlag(Sequence& sequence, bool busy);

// Whether a preview image shows anything: false for a null or empty bitmap
// and for one whose pixels all have the first pixel's colour.
bool isImageNonUniform(const Vek_1_1::SmartPtr<BitmapPS>& image);

} // namespace Tamv6m2p4i30t0
