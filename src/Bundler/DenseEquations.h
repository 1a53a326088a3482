// Observation table with a full frames × targets index: constant-time
// look-ups, memory in proportion to frames·targets.
#pragma once

#include <vector>

#include "src/Bundler/EquationsBase.h"

namespace Tamv6m2p4i30t0 {

class DenseEquations : public EquationsBase {
public:
    DenseEquations(int frames, int fixedFrames, int targets, int fixedTargets, int equations, int dimension);

    void eqn(int frame, int target, int equation) override;
    // Equation observing (frame, target), -1 for none.
    int eqn(int frame, int target) const noexcept { return m_table[index(frame, target)]; }
    bool valid() override { return isValid(); }
    bool isValid() const noexcept { return !m_table.empty() && m_weights && m_values; }
    static bool valid(int equation) noexcept { return equation != -1; }
    double weight(int frame, int target) const override;
    std::int64_t sizeInBytes() const override;
    Vek_1_1::String type() const override { return L"Dense"; }

    // Targets of one frame that have an equation with it, in target order.
    class frameEqnsIterator {
    public:
        frameEqnsIterator(const DenseEquations* table, int frame, int target);
        frameEqnsIterator& operator++();
        bool operator==(const frameEqnsIterator& o) const noexcept { return m_target == o.m_target; }
        int frame() const noexcept { return m_frame; }
        int target() const noexcept { return m_target; }
        int equation() const noexcept { return m_equation; }

    private:
        void seek();
        const DenseEquations* m_table;
        int m_frame;
        int m_target;
        int m_equation = -1;
    };

    // Frames of one target that have an equation with it, in frame order.
    class targetEqnsIterator {
    public:
        targetEqnsIterator(const DenseEquations* table, int target, int frame);
        targetEqnsIterator& operator++();
        bool operator==(const targetEqnsIterator& o) const noexcept { return m_frame == o.m_frame; }
        int frame() const noexcept { return m_frame; }
        int target() const noexcept { return m_target; }
        int equation() const noexcept { return m_equation; }

    private:
        void seek();
        const DenseEquations* m_table;
        int m_target;
        int m_frame;
        int m_equation = -1;
    };

    // Targets observed by both of two frames, with both equations.
    class eqnsIterator {
    public:
        eqnsIterator(const DenseEquations* table, int frame1, int frame2, int target);
        eqnsIterator& operator++();
        bool operator==(const eqnsIterator& o) const noexcept { return m_target == o.m_target; }
        int target() const noexcept { return m_target; }
        int equation1() const noexcept { return m_equation1; }
        int equation2() const noexcept { return m_equation2; }

    private:
        void seek();
        const DenseEquations* m_table;
        int m_frame1;
        int m_frame2;
        int m_target;
        int m_equation1 = -1;
        int m_equation2 = -1;
    };

    frameEqnsIterator frameEqns_begin(int frame) const { return {this, frame, 0}; }
    frameEqnsIterator frameEqns_begin_free(int frame) const { return {this, frame, m_fixedTargets}; }
    frameEqnsIterator frameEqns_end(int frame) const { return {this, frame, m_targets}; }
    targetEqnsIterator targetEqns_begin(int target) const { return {this, target, 0}; }
    targetEqnsIterator targetEqns_begin_free(int target) const { return {this, target, m_fixedFrames}; }
    targetEqnsIterator targetEqns_end(int target) const { return {this, target, m_frames}; }
    eqnsIterator eqns_begin(int frame1, int frame2) const { return {this, frame1, frame2, 0}; }
    eqnsIterator eqns_begin_free(int frame1, int frame2) const { return {this, frame1, frame2, m_fixedTargets}; }
    eqnsIterator eqns_end(int frame1, int frame2) const { return {this, frame1, frame2, m_targets}; }

private:
    std::size_t index(int frame, int target) const noexcept
    {
        return static_cast<std::size_t>(target) * static_cast<std::size_t>(m_frames) + static_cast<std::size_t>(frame);
    }

    std::vector<std::int32_t> m_table;
};

} // namespace Tamv6m2p4i30t0
