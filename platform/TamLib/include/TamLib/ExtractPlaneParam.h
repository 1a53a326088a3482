// The host's plane fit: the least-squares plane through a list of points.
#pragma once

#include "TamLib/PtSelection.h"
#include "VekBase/Vec.h"

#include <cstddef>
#include <vector>

namespace Tamv6m2p4i30t0 {

// Iterates a list of collected points (the list outlives the iterator).
class ScanPtListIterator {
public:
    explicit ScanPtListIterator(const std::vector<CollectedPoint>& points) : m_points(&points) {}
    const std::vector<CollectedPoint>& points() const { return *m_points; }

private:
    const std::vector<CollectedPoint>* m_points;
};

class ExtractPlaneParam {
public:
    void setPtIterator(const ScanPtListIterator& iterator) { m_points = &iterator.points(); }

    // Fits the plane; mode 1 weighs every point alike (the only mode). The
    // position is the points' mean, the normal the direction of least spread
    // (unit length), turned to face the world origin (for a plane through
    // the origin, its largest component is positive). False, with the
    // results zero, without points, with fewer than three, or when they all
    // lie on one line.
    bool calcPlaneParam(int mode);

    const Vek_1_1::Vec3d<double>& position() const { return m_position; }
    const Vek_1_1::Vec3d<double>& normal() const { return m_normal; }
    // Mean squared distance of the points from the plane (square metres).
    double squaredRms() const { return m_squaredRms; }
    std::size_t count() const { return m_count; }

private:
    const std::vector<CollectedPoint>* m_points = nullptr;
    Vek_1_1::Vec3d<double> m_position;
    Vek_1_1::Vec3d<double> m_normal;
    double m_squaredRms = 0.0;
    std::size_t m_count = 0;
};

} // namespace Tamv6m2p4i30t0
