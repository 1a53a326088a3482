// Makes the reconstructed lines of a sequence visible: keeps the sequence's
// "LineContainer" folder of host lines in step with its line targets, and
// writes a VRML 2.0 file of the frames' camera frusta, the line segments and,
// on request, the sequence's 3-D points.
//
// Display lines are named "Line_<n>" for a good line and "BadLine_<n>_<letters>"
// (LineStatus letters) for a bad one shown because "edgesBadLines" is on.
// The update holds the host's model allocation lock for its whole run.
//
// The export writes the whole file under a temporary name beside it and
// renames it into place only when every byte was written: a failed export
// leaves no file (an existing one stays as it was) and answers an error code.
#pragma once

#include "VekBase/String.h"
#include "VekBase/Vec.h"

#include <iosfwd>
#include <vector>

class KyrCamera;
namespace Tamv6m2p4i30t0 {
class Container;
class Frames;
class LineTargets;
class Sequence;
class Targets;
} // namespace Tamv6m2p4i30t0

namespace Kyr::Edges {

class Export3d {
public:
    // Results of exportToVRMLFile.
    enum ExportResult : int { Exported = 0, NoInput = 27, CannotOpen = 2, CannotWrite = 5 };

    virtual ~Export3d() = default;

    // Nothing without line features and line targets; otherwise reconstructs
    // the observed targets (every target when post-processing) and brings the
    // "LineContainer" folder in step, creating it when needed.
    void updateLineContainer(Tamv6m2p4i30t0::Sequence* sequence, bool postProcessing) const;
    void updateLineContainer(Tamv6m2p4i30t0::Sequence* sequence, Tamv6m2p4i30t0::Container* container,
                             bool postProcessing) const;

    int exportToVRMLFile(const Vek_1_1::String& path, Tamv6m2p4i30t0::Sequence* sequence, bool closedEdges,
                         double frustumDepth, bool withTargets) const;

    // The writers of the export; each writes only while the stream is good.
    static void vrmlExportBegin(std::ostream& os);
    static void vrmlExportEnd(std::ostream& os);
    static void vrmlExportCameras(std::ostream& os, const Tamv6m2p4i30t0::Frames* frames, const KyrCamera* camera,
                                  bool closedEdges, double frustumDepth);
    static void vrmlExportLineTargets(std::ostream& os, const Tamv6m2p4i30t0::LineTargets* targets, bool closedEdges);
    static void vrmlExportTargets(std::ostream& os, const Tamv6m2p4i30t0::Targets* targets);
    static void vrmlExportPointSet(std::ostream& os, const std::vector<Vek_1_1::Vec3d<double>>& points,
                                   const Vek_1_1::Vec3d<double>& colour);
};

} // namespace Kyr::Edges
