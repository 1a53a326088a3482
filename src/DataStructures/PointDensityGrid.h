// Filling a sequence's point density grid: the visitor that counts one
// frame's scan points and the worker functor that counts the next frame.
#pragma once

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"

#include "TamLib/GenericFunctor.h"
#include "TamLib/ScanPoints.h"

namespace Tamv6m2p4i30t0 {

// Adds 1 to the grid cell of each visited point, in sequence coordinates.
class AddPointsToDensityGridVisitor : public ScanPtVisitor {
public:
    // The frame's transform (Frame::from) is taken once, as an affine map.
    AddPointsToDensityGridVisitor(Sequence::Grid* grid, Vek_1_1::SmartPtr<Frame> frame);
    int visit(const ScanPoint& point) override;

private:
    Sequence::Grid* m_grid;
    Vek_1_1::SmartPtr<Frame> m_frame;
    Vek_1_1::Vec3d<double> m_offset;
    Vek_1_1::Vec3d<double> m_axes[3];
};

// Counts one more frame of the sequence into its grid (worker thread 0).
class UpdatePointDensityGridFunctor : public GenericFunctor {
public:
    explicit UpdatePointDensityGridFunctor(Vek_1_1::SmartPtr<Sequence> sequence) : m_sequence(std::move(sequence)) {}
    void call() override
    {
        if (m_sequence) m_sequence->updatePointDensityGrid();
    }

private:
    Vek_1_1::SmartPtr<Sequence> m_sequence;
};

} // namespace Tamv6m2p4i30t0
