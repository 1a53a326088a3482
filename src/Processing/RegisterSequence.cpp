#include "src/Processing/RegisterSequence.h"

#include "src/Base/VgLogging.h"
#include "src/Processing/ProcessingServices.h"
#include "src/DataStructures/Frame.h"
#include "src/Tracking/CoarseRegistration.h"

namespace Tamv6m2p4i30t0 {

void RegisterSequence::work(const Vek_1_1::SmartPtr<Sequence>& sequence)
{
    Kyr::CoarseRegistration registration;
    m_passes = 0;
    for (int pass = 0; pass < processingOption<int>(L"bundleLoopMaxTries"); ++pass) {
        // The pass's result code is not used: a refused or stopped pass leaves
        // the registration's figures as they were, and the protocol keeps the
        // bit clear after a stop.
        registration.loopClosing(sequence);
        ++m_passes;
        KYR_LOG(1000, "step %d overlaps %d iterations %d initial error %f final error %f", pass,
                registration.overlapFrames, static_cast<int>(registration.iterations), registration.initialError,
                registration.finalError);
        if (registration.overlapFrames <= 0) break;
    }
    m_overlaps = registration.overlapFrames;
    m_iterations = registration.iterations;
    m_initialError = registration.initialError;
    m_finalError = registration.finalError;
    if (registration.iterations > 0) sequence->accuracy(registration.finalUnweightedError);
}

void RegisterSequence::addHistory(Sequence& sequence) const
{
    sequence.history(L"Optimize scans", L"%ls : Overlaps %d iterations %d initial error %f final error %f",
                     sequence.getName().c_str(), m_overlaps, static_cast<int>(m_iterations), m_initialError,
                     m_finalError);
}

} // namespace Tamv6m2p4i30t0
