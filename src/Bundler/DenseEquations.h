// Observation table with a full frames × targets index: constant-time
// look-ups, memory in proportion to frames·targets.
#pragma once

#include <vector>

#include "src/Bundler/EquationsBase.h"

namespace Tamv6m2p4i30t0 {

// Each cell holds an equation number or -1, and the iterators find equations by scanning cells, so
// a walk costs the whole line even when few cells are filled. Iterators keep a plain pointer to
// the table, which must outlive them.
class DenseEquations : public EquationsBase {
public:
    DenseEquations(int frames, int fixedFrames, int targets, int fixedTargets, int equations, int dimension);

    // A second call for the same pair overwrites the first; neither index is checked against the
    // counts.
    void eqn(int frame, int target, int equation) override;
    // Equation observing (frame, target), -1 for none.
    int eqn(int frame, int target) const noexcept { return m_table[index(frame, target)]; }
    bool valid() override { return isValid(); }
    // False when the counts called for no storage. The iterators test this first, since a look-up
    // in an empty table would be out of bounds.
    bool isValid() const noexcept { return !m_table.empty() && m_weights && m_values; }
    static bool valid(int equation) noexcept { return equation != -1; }
    double weight(int frame, int target) const override;
    std::int64_t sizeInBytes() const override;
    Vek_1_1::String type() const override { return L"Dense"; }

    // One line of the index table: the targets of one frame (AlongTargets) or
    // the frames of one target that have an equation, in index order.
    template <bool AlongTargets>
    class lineIterator {
    public:
        // Seeks at once, so a new iterator already stands on an equation or at the end.
        lineIterator(const DenseEquations* table, int line, int pos) : m_table(table), m_line(line), m_pos(pos)
        {
            seek();
        }
        lineIterator& operator++()
        {
            ++m_pos;
            seek();
            return *this;
        }
        // Compares positions only, so both sides must come from the same table and line.
        bool operator==(const lineIterator& o) const noexcept { return m_pos == o.m_pos; }
        int frame() const noexcept { return AlongTargets ? m_line : m_pos; }
        int target() const noexcept { return AlongTargets ? m_pos : m_line; }
        int equation() const noexcept { return m_equation; }

    private:
        // Searches from the current position onwards, that position included: with equations at 1
        // and 4, a start at 0 stops at 1, and the increment to 2 leads on to 4. At the end the
        // equation is -1.
        void seek()
        {
            const int end = AlongTargets ? m_table->targets() : m_table->frames();
            m_equation = -1;
            if (!m_table->isValid()) {
                m_pos = end;
                return;
            }
            for (; m_pos < end; ++m_pos) {
                m_equation = m_table->eqn(frame(), target());
                if (m_equation != -1) {
                    return;
                }
            }
        }

        const DenseEquations* m_table;
        int m_line;
        int m_pos;
        int m_equation = -1;
    };
    using frameEqnsIterator = lineIterator<true>;
    using targetEqnsIterator = lineIterator<false>;

    // Targets observed by both of two frames, with both equations.
    class eqnsIterator {
    public:
        eqnsIterator(const DenseEquations* table, int frame1, int frame2, int target);
        eqnsIterator& operator++();
        // Ignores the frame pair, so only iterators made for the same two frames may be compared.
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
    // Skips the fixed targets, which come first: with 3 fixed targets out of 10 the walk covers 3
    // to 9 and shares its end with the full walk.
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
        // The frames of one target lie side by side: with 4 frames, target 2 and frame 1 give cell
        // 2 * 4 + 1 = 9. Casting before the product keeps it out of int range limits.
        return static_cast<std::size_t>(target) * static_cast<std::size_t>(m_frames) + static_cast<std::size_t>(frame);
    }

    std::vector<std::int32_t> m_table;
};

} // namespace Tamv6m2p4i30t0
