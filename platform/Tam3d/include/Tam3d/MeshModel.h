// A loaded 3-D model in the host tree: a triangle mesh with a colour per
// vertex, in the object's own coordinates (metres), placed by its transform
// like any Transform. A model file loader fills it; views draw its
// triangles lit from the camera. Kept in memory only (it is not written
// into project files).
// Threads: any; setMesh replaces the mesh as a whole and mesh() hands out a
// shared, unchanging copy.
#pragma once

#include "TamLib/TreeObjects.h"
#include "VekBase/Vec.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Tamv6m2p4i30t0 {

struct TriangleMesh {
    std::vector<Vek_1_1::Vec3d<float>> vertices;
    // Red, green, blue per vertex; with fewer entries than vertices the rest are grey (200).
    std::vector<std::array<std::uint8_t, 3>> colours;
    // Vertex indices; triangles naming a vertex that does not exist are not drawn.
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

class MeshModel : public Transform {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    void setMesh(TriangleMesh mesh);
    std::shared_ptr<const TriangleMesh> mesh() const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const TriangleMesh> m_mesh = std::make_shared<TriangleMesh>();
};

} // namespace Tamv6m2p4i30t0
