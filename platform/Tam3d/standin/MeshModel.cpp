/*
 * Shares a triangle mesh between threads as a read-only snapshot: setMesh() swaps a pointer, and
 * holders of the old mesh keep it alive.
 */
#include "Tam3d/MeshModel.h"

#include "VekBase/TamClass.h"

namespace Tamv6m2p4i30t0 {

Vek_1_1::TamClass* MeshModel::Class()
{
    static Vek_1_1::ClassCreator<MeshModel> record(Vek_1_1::String(L"MeshModel"), Transform::Class());
    return &record;
}

const Vek_1_1::TamClass* MeshModel::getClassType() const { return Class(); }

void MeshModel::setMesh(TriangleMesh mesh)
{
    // Built before locking, so readers don't wait for the allocation.
    auto shared = std::make_shared<const TriangleMesh>(std::move(mesh));
    std::lock_guard lock(m_mutex);
    m_mesh = std::move(shared);
}

std::shared_ptr<const TriangleMesh> MeshModel::mesh() const
{
    std::lock_guard lock(m_mutex);
    return m_mesh;
}

} // namespace Tamv6m2p4i30t0
