// Common part of the observation tables of one bundle adjustment: counts,
// one weight and `dimension` measured values per equation.
#pragma once

#include <cstdint>

#include "VekBase/String.h"
#include "src/Bundler/AlignedArray.h"

namespace Tamv6m2p4i30t0 {

class EquationsBase {
public:
    // Frames 0..fixedFrames-1 and targets 0..fixedTargets-1 are held fixed.
    // The weight and value arrays exist only when frames·targets >= 1 and
    // equations >= 1; their contents are for the bundler to fill.
    EquationsBase(int frames, int fixedFrames, int targets, int fixedTargets, int equations, int dimension);
    EquationsBase(const EquationsBase&) = default;
    EquationsBase& operator=(const EquationsBase&) = default;
    virtual ~EquationsBase() = default;

    // Records that `equation` observes (frame, target).
    virtual void eqn(int frame, int target, int equation) = 0;
    // Whether the table is ready for the solver.
    virtual bool valid() = 0;
    // Weight of the equation observing (frame, target); the pair must have one.
    virtual double weight(int frame, int target) const = 0;

    virtual std::int64_t sizeInBytes() const = 0;
    virtual Vek_1_1::String type() const = 0;

    // Same frame, fixed-frame, target and fixed-target counts.
    bool same(const EquationsBase& other) const noexcept;

    int frames() const noexcept { return m_frames; }
    int fixedFrames() const noexcept { return m_fixedFrames; }
    int targets() const noexcept { return m_targets; }
    int fixedTargets() const noexcept { return m_fixedTargets; }
    int equations() const noexcept { return m_equations; }
    int dimension() const noexcept { return m_dimension; }

    double* weights() const noexcept { return m_weights.data(); }
    // Measurement of equation e: values()[dimension·e .. dimension·e + dimension - 1].
    double* values() const noexcept { return m_values.data(); }

protected:
    // Whether the counts call for allocated arrays.
    bool hasStorage() const noexcept;

    int m_frames;
    int m_fixedFrames;
    int m_targets;
    int m_fixedTargets;
    int m_equations;
    int m_dimension;
    AlignedArray<double> m_weights;
    AlignedArray<double> m_values;
};

} // namespace Tamv6m2p4i30t0
