#include "src/Processing/TimeEstimator.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"

#include "TamLib/AppInterface.h"
#include "TamLib/Models.h"

#include <chrono>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace KyrCmdTools {

namespace {

std::int64_t counterNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

Timer::Timer() : m_start(counterNow()) {}

void Timer::stop()
{
    if (m_start == 0) m_start = counterNow();
    m_stop = counterNow();
}

double Timer::elapsed()
{
    if (m_stop == 0) stop();
    return static_cast<double>(m_stop - m_start) * 1e-9;
}

void Statistics::collect(const SequencePtr& sequence)
{
    if (!sequence) return;
    if (const Tam::Frames* all = sequence->frames()) {
        frames = all->size();
        scans = 0;
        for (unsigned i = 0; i < frames; ++i)
            if (const Tam::Frame* frame = all->get(i); frame && (frame->flags() & Tam::ScanKinds)) ++scans;
    }
    if (const Tam::Targets* all = sequence->targets()) {
        targets = all->size();
        flaggedTargets = static_cast<std::uint32_t>(
            all->targetsOf([](Tam::Target* t) { return (t->flags() & Tam::TargetFlag::Loop) != 0; }).size());
    }
    if (const Tam::Features* all = sequence->features()) {
        features2D = static_cast<std::uint32_t>(
            all->featuresOf([](Tam::Feature* f) { return (f->flags() & Tam::FeatureFlag::Valid) != 0; }).size());
        features3D = static_cast<std::uint32_t>(
            all->featuresOf([](Tam::Feature* f) { return (f->flags() & Tam::FeatureFlag::Has3D) != 0; }).size());
    }
    points = sequence->numScanPoints();
    Tam::AllocMain lock(Tam::Models::instance().context(-1));
    Tam::Object* found = nullptr;
    sequence->classTypeVisitor(
        [&found](Tam::Object& object) {
            found = &object;
            return false;
        },
        Tam::Markers::Class(), false);
    markers = Vek_1_1::SmartPtr<Tam::Markers>(dynamic_cast<Tam::Markers*>(found));
}

} // namespace KyrCmdTools

TimeEstimator::TimeEstimator(String step, KyrCmdTools::SequencePtr sequence)
    : m_step(std::move(step)), m_sequence(std::move(sequence))
{
}

TimeEstimator::~TimeEstimator()
{
    m_timer.stop();
    m_statistics.collect(m_sequence);
    double freeGb = 0.0, totalGb = 0.0;
    if (const auto app = Tam::Models::instance().appInterface()) {
        constexpr double kGb = 1.0 / (1024.0 * 1024.0 * 1024.0);
        totalGb = static_cast<double>(app->getTotalPhysMemSpace()) * kGb;
        freeGb = static_cast<double>(app->checkFreeMemSpace()) * kGb;
    }
    const String name = m_sequence ? m_sequence->getName() : String(L"--");
    KYR_LOG(1000,
            L"Seq %20s cmd %20s frames %5d scans %5d targets %6d feas2D %7d feas3d %7d pts %7d time %6.2f s memory "
            L"%4.2f of %.f GB",
            name.c_str(), m_step.c_str(), static_cast<int>(m_statistics.frames), static_cast<int>(m_statistics.scans),
            static_cast<int>(m_statistics.targets), static_cast<int>(m_statistics.features2D),
            static_cast<int>(m_statistics.features3D), static_cast<int>(m_statistics.points), m_timer.elapsed(), freeGb,
            totalGb);
}
