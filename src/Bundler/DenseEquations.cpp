/*
 * Fills the frames × targets index and walks the targets that two frames share.
 */
#include "src/Bundler/DenseEquations.h"

namespace Tamv6m2p4i30t0 {

DenseEquations::DenseEquations(int frames, int fixedFrames, int targets, int fixedTargets, int equations,
                               int dimension)
    : EquationsBase(frames, fixedFrames, targets, fixedTargets, equations, dimension)
{
    if (hasStorage()) {
        // -1 marks a pair without an equation. With unusable counts the table stays empty, which
        // makes isValid() false.
        m_table.assign(static_cast<std::size_t>(frames) * static_cast<std::size_t>(targets), -1);
    }
}

void DenseEquations::eqn(int frame, int target, int equation)
{
    m_table[index(frame, target)] = equation;
}

double DenseEquations::weight(int frame, int target) const
{
    return m_weights.data()[eqn(frame, target)];
}

std::int64_t DenseEquations::sizeInBytes() const
{
    // Widened before multiplying, so large counts do not overflow int. 10 frames, 100 targets and
    // 500 equations of dimension 2 give 104 + 4000 + 12000 = 16104.
    const std::int64_t ft = static_cast<std::int64_t>(m_frames) * m_targets;
    return 104 + 4 * ft + 8 * static_cast<std::int64_t>(m_equations) * (m_dimension + 1);
}

DenseEquations::eqnsIterator::eqnsIterator(const DenseEquations* table, int frame1, int frame2, int target)
    : m_table(table), m_frame1(frame1), m_frame2(frame2), m_target(target)
{
    seek();
}

DenseEquations::eqnsIterator& DenseEquations::eqnsIterator::operator++()
{
    ++m_target;
    seek();
    return *this;
}

void DenseEquations::eqnsIterator::seek()
{
    m_equation1 = m_equation2 = -1;
    // An empty table must not be indexed; jumping to the end makes begin equal end, so loops run
    // zero times.
    if (!m_table->isValid()) {
        m_target = m_table->targets();
        return;
    }
    // Frames that see targets 0, 2, 5 and 2, 3, 5 stop at 2, then at 5.
    for (; m_target < m_table->targets(); ++m_target) {
        const int e1 = m_table->eqn(m_frame1, m_target);
        const int e2 = m_table->eqn(m_frame2, m_target);
        if (e1 != -1 && e2 != -1) {
            m_equation1 = e1;
            m_equation2 = e2;
            return;
        }
    }
    m_equation1 = m_equation2 = -1;
}

} // namespace Tamv6m2p4i30t0
