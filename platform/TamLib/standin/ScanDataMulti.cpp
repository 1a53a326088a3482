/*
 * Joins several scans into one block of points. gather() loads the scans that need it, moves their
 * points through global coordinates into this object's own system and writes them to the block as
 * a single column. It stops at the first missing scan or load error, before the block is touched.
 */
#include "TamLib/ScanDataMulti.h"

#include "TamLib/IOMessages.h"
#include "TamLib/TreeObjects.h"
#include "VekBase/TamClass.h"

#include <limits>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;

Vek_1_1::TamClass* ScanDataMulti::Class()
{
    static Vek_1_1::AbstractClass record(Vek_1_1::String(L"ScanDataMulti"), ScanDataXYZ::Class());
    return &record;
}
const Vek_1_1::TamClass* ScanDataMulti::getClassType() const { return Class(); }

ScanDataMulti::ScanDataMulti(std::vector<SmartPtr<ScanDataInterf>> scans, Vek_1_1::String name, double storageFactor)
    : ScanDataXYZ(std::move(name), storageFactor), m_scans(std::move(scans))
{
}

int ScanDataMulti::gather(ScanDataInterf& block) const
{
    if (m_scans.empty()) return IOMessages::NoContext;
    const PtSetObject* object = getContainer();
    // Leads from global coordinates back to the container's; without a container the result stays
    // global.
    const Mat4d<double> fromGlobal =
        (object ? object->calcTrafoTo(nullptr) : Mat4d<double>::identity()).affineInverse();
    std::vector<ScanPoint> points;
    for (const SmartPtr<ScanDataInterf>& scan : m_scans) {
        if (!scan) return IOMessages::NoContext;
        if (!scan->isLoaded())
            if (const int result = scan->load(-1)) return result;
        // Applied right to left: first the scan's own placement, then the way back from global.
        const Mat4d<double> m = fromGlobal * scan->getTrafoToGlobal();
        ScanPoint p;
        for (int row = 0; row < scan->rows(); ++row)
            for (int col = 0; col < scan->cols(); ++col) {
                // A point at exactly (0, 0, 0) stands for no data and is left out; transformed, it
                // would look like a real one.
                if (!scan->readPoint(col, row, p) || (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f)) continue;
                const Vek_1_1::Vec3d<double> q = m.transform({p.x, p.y, p.z});
                // The transformation is computed in double and narrowed only for storing; the
                // other fields of the point are kept.
                p.x = static_cast<float>(q.x);
                p.y = static_cast<float>(q.y);
                p.z = static_cast<float>(q.z);
                points.push_back(p);
            }
    }
    if (points.empty()) return IOMessages::NoContext;
    // Rows are counted in int, so more than 2,147,483,647 points do not fit.
    if (points.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return IOMessages::WrongClass;
    // The grid layout of the scans is lost here: 3 points become 3 rows of 1 column.
    block.resize(static_cast<int>(points.size()), 1);
    for (std::size_t i = 0; i < points.size(); ++i) block.writePoint(0, static_cast<int>(i), points[i]);
    return IOMessages::Ok;
}

} // namespace Tamv6m2p4i30t0
