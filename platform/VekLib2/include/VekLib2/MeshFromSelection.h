// The host command "Selected3d:CreateMeshFromSelection": a triangle mesh of
// the current point selection (RootObject::getCurrentSelectionFormula, which
// AppInterface::querySelection makes from the clipping boxes), by
// MeshCreation.h.
//
// The mesh goes where the host keeps meshes: a MeshModel named "Mesh.<n>"
// (the first number no object of the "Meshes" folder and no file has) in the
// root's "Meshes" folder, and, in a project with a scan repository, the file
// "Meshes/<name>.ply" of the repository's folder (binary PLY with normals and
// colours, which is also the mesh's export; an existing file is never
// replaced). The mesh report (size, closed or where it is open) goes to the
// host log and to an information box; the model carries it in its runtime
// string attribute "meshReport" and its file in "meshFile".
//
// Scans of the selection whose points are not in memory are loaded for the
// collection and let go again. Their own normals orient the mesh when every
// scan of the selection carries normals.
//
// Results: Done with a mesh; NoTarget without a selection; Failed when the
// selection holds too few points (MeshCreation.h), no surface was found, or
// the file could not be written (the model then stays in memory only, and the
// box says so). Runs on the thread that executes it and takes the model lock
// only to read the scans and to add the model.
#pragma once

#include "TamLib/Command.h"
#include "VekLib2/MeshCreation.h"

#include <filesystem>
#include <optional>

namespace Tamv6m2p4i30t0 {

class MeshModel;

class MeshFromSelection : public Command {
public:
    static constexpr const wchar_t* kToken = L"Selected3d:CreateMeshFromSelection";
    static constexpr const wchar_t* kFolder = L"Meshes";

    explicit MeshFromSelection(MeshSettings settings = {});
    // Enabled while there is a point selection.
    bool evaluate(StateContext& context) override;
    int execute(StateContext& context) override;

    // The model and file of the last mesh made, and its report.
    Vek_1_1::SmartPtr<MeshModel> lastMesh() const { return m_last; }
    const std::optional<std::filesystem::path>& lastFile() const { return m_lastFile; }
    const MeshReport& lastReport() const { return m_report; }

private:
    MeshSettings m_settings;
    Vek_1_1::SmartPtr<MeshModel> m_last;
    std::optional<std::filesystem::path> m_lastFile;
    MeshReport m_report;
};

} // namespace Tamv6m2p4i30t0
