/*
 * Adds the points of one scan frame per call to the sequence's density grid. The update picks an
 * uncounted frame, marks it, gets read access to its points and sends the visitor over them.
 */
#include "src/DataStructures/PointDensityGrid.h"

#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/SequenceConstants.h"

namespace Tamv6m2p4i30t0 {

AddPointsToDensityGridVisitor::AddPointsToDensityGridVisitor(Sequence::Grid* grid, Vek_1_1::SmartPtr<Frame> frame)
    : ScanPtVisitor(0, -1), m_grid(grid), m_frame(std::move(frame))
{
    if (!m_frame) return;
    // The offset is the image of the origin, and each axis is the image of a unit vector minus
    // that offset. For a pure shift by (10, 0, 0), the first unit vector maps to (11, 0, 0) and
    // its axis is (1, 0, 0).
    m_offset = m_frame->from(Vek_1_1::Vec3d<double>(0, 0, 0));
    for (int i = 0; i < 3; ++i) {
        Vek_1_1::Vec3d<double> unit(0, 0, 0);
        unit[i] = 1.0;
        m_axes[i] = m_frame->from(unit) - m_offset;
    }
}

int AddPointsToDensityGridVisitor::visit(const ScanPoint& point)
{
    if (!m_frame || !m_grid) return 0;
    const Vek_1_1::Vec3d<double> p =
        m_offset + m_axes[0] * double(point.x) + m_axes[1] * double(point.y) + m_axes[2] * double(point.z);
    ++m_grid->count(p);
    return 0;
}

void Sequence::updatePointDensityGrid()
{
    Frames* all = frames();
    if (!all) return;
    Vek_1_1::SmartPtr<Frame> frame;
    // Searches from the last frame backwards. The test decrements, so the unsigned index stops
    // after 0 and an empty list runs no pass.
    for (unsigned i = all->size(); i-- > 0;) {
        Frame* f = all->get(i);
        if (f && (f->flags() & ScanKinds) && !(f->flags() & InDensityGrid)) {
            frame = Vek_1_1::SmartPtr<Frame>(f);
            break;
        }
    }
    if (!frame) return;
    // Set before the data are examined, so a later call moves on to another frame even if this one
    // yields no points.
    frame->flags(frame->flags() | InDensityGrid);

    const Vek_1_1::SmartPtr<ScanDataInterf> data = frame->getScanDataInterf();
    if (!data || !frame->hasValidData()) return;
    PtDataAccessLock access(&data->ptDataAccess(), PtDataAccess::Read, 2, kPointDataWait);
    if (!access.isLocked()) return;
    // Taken after the point access, so waiting for the data does not hold up other users of the
    // grid.
    SequenceLock::Scope scope(m_gridLock);
    AddPointsToDensityGridVisitor visitor(&m_grid, frame);
    data->runScanPtVisitor(visitor, ScanDataInterf::AllPoints);
}

} // namespace Tamv6m2p4i30t0
