#include "src/Processing/ProcessingSteps.h"

#include "src/Base/ProgressChannel.h"
#include "src/Processing/TimeEstimator.h"
#include "src/ScanPoints/ColorSmoothing.h"
#include "src/ScanPoints/StrayPointFilter.h"

namespace Tamv6m2p4i30t0 {

void ProcessingStep::call()
{
    const TimeEstimator timing(Vek_1_1::String(logName()), m_sequence);
    if (!m_sequence || (m_sequence->processState() & stateBit()) || getProgressStatus() != 0) return;
    work(m_sequence);
    addHistory(*m_sequence);
    if (getProgressStatus() == 0) m_sequence->processAddState(stateBit());
}

void StrayPointsFilterSequence::work(const Vek_1_1::SmartPtr<Sequence>& sequence)
{
    if (sequence->flags() & Sequence::DepthDelivered) doFilterStrayPoints(sequence);
}

void StrayPointsFilterSequence::addHistory(Sequence& sequence) const
{
    sequence.history(L"Stray point removal", L"%ls", sequence.getName().c_str());
}

void ColorSmoothSequence::work(const Vek_1_1::SmartPtr<Sequence>& sequence)
{
    const std::uint32_t flags = sequence->flags();
    if (!(flags & Sequence::DepthDelivered)) return;
    if (flags & Sequence::Sparse3DChannel)
        ColorSmoothing().smoothSequence(sequence);
    else
        ColorSmoothing().doSmoothColor(sequence);
}

void ColorSmoothSequence::addHistory(Sequence& sequence) const
{
    sequence.history(L"Color smoothing", L"%ls", sequence.getName().c_str());
}

void FrameDetailsSequence::call()
{
    const TimeEstimator timing(Vek_1_1::String(L"FrameDetails"), m_sequence);
    if (m_sequence) ColorSmoothing().doTestFrames(m_sequence);
}

} // namespace Tamv6m2p4i30t0
