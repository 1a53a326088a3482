// "KyrCmd:CreateMesh": a triangle mesh of the points inside the project's
// clipping boxes, by the host's "Selected3d:CreateMeshFromSelection" (which
// keeps it in the root's "Meshes" folder and, in a project, as a PLY file).
// Without a clipping box the host's information box asks for one and
// nothing is made; a missing model or application interface, or a selection
// the host refuses, end the command silently. The point selection is reset
// afterwards. Enabled as the 3-D brush is: a 3-D view of type 5 of a project
// while nothing records or processes and scan placement is off. Runs on the
// calling thread; the model lock is held only while the clipping boxes are
// looked up.
//
// "KyrCmd:DensifyPoints" (Shift+F10): a densified planar scan of the current
// point selection (PlanarScanCreator), made on the calling thread.
#pragma once

#include "src/Commands/KyrCmd.h"

class KyrCmdCreateMesh : public KyrCmd {
public:
    static constexpr unsigned IDS_MESH_MISSING_CLIPPING_BOX = 53242;

    KyrCmdCreateMesh() : KyrCmd(L"KyrCmd:CreateMesh") {}
    CommandState state(Tam::StateContext& context) override;
    int execute(Tam::StateContext& context) override;
};

class KyrCmdDensifyPoints : public KyrCmd {
public:
    KyrCmdDensifyPoints() : KyrCmd(L"KyrCmd:DensifyPoints") {}
    int execute(Tam::StateContext& context) override;
};
