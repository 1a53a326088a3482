/*
 * Measures from construction to destruction: m_start is set as the object is built, and the
 * destructor collects the figures and writes the line. The counts and the memory therefore
 * describe the end of the step, not its start. The object has to live as long as the step it
 * measures.
 */
#include "src/Processing/TimeEstimator.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"

#include "TamLib/AppInterface.h"
#include "TamLib/Models.h"

namespace Tamv6m2p4i30t0 {

TimeEstimator::TimeEstimator(Vek_1_1::String step, Vek_1_1::SmartPtr<Sequence> sequence)
    : m_step(std::move(step)), m_sequence(std::move(sequence))
{
}

TimeEstimator::~TimeEstimator()
{
    // Taken first, so that the counting below is not part of the step's time.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    // A source that is missing (sequence, frames, targets, features) leaves its figures at zero.
    unsigned frames = 0, scans = 0, targets = 0, features2D = 0, features3D = 0, points = 0;
    if (m_sequence) {
        if (const Frames* f = m_sequence->frames()) {
            frames = f->size();
            scans = f->size(ScanKinds);
        }
        if (const Targets* t = m_sequence->targets()) targets = t->size();
        if (const Features* f = m_sequence->features()) {
            // The two tests are independent: a feature with flags 0x5 is counted in both.
            features2D = static_cast<unsigned>(f->featuresOf([](Feature* x) { return (x->flags() & 0x1) != 0; }).size());
            features3D = static_cast<unsigned>(f->featuresOf([](Feature* x) { return (x->flags() & 0x4) != 0; }).size());
        }
        points = m_sequence->numScanPoints();
    }
    double freeGb = 0.0, totalGb = 0.0;
    if (const Vek_1_1::SmartPtr<AppInterface> app = Models::instance().appInterface()) {
        // A factor to multiply by, the inverse of 2^30: 8589934592 bytes give 8.0.
        constexpr double kGiB = 1.0 / (1024.0 * 1024.0 * 1024.0);
        freeGb = static_cast<double>(app->checkFreeMemSpace()) * kGiB;
        totalGb = static_cast<double>(app->getTotalPhysMemSpace()) * kGiB;
    }
    const Vek_1_1::String name = m_sequence ? m_sequence->getName() : Vek_1_1::String(L"--");
    KYR_LOG(1000,
            L"Seq %20s cmd %20s frames %5d scans %5d targets %6d feas2D %7d feas3d %7d pts %7d time %6.2f s memory "
            L"%4.2f of %.f GB",
            name.c_str(), m_step.c_str(), frames, scans, targets, features2D, features3D, points, seconds, freeGb,
            totalGb);
}

} // namespace Tamv6m2p4i30t0
