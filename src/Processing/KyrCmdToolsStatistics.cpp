// The command tools' counts of a sequence and their stopwatch.
#include "src/Processing/KyrCmdTools.h"

#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"

#include "TamLib/Models.h"

#include <chrono>

namespace Tam = Tamv6m2p4i30t0;

namespace KyrCmdTools {

namespace {

// Measures elapsed time and gathers the counts of one sequence. Timer stores two readings of the
// steady clock in nanoseconds, with 0 meaning "not set", and turns them into seconds on request.
// Statistics::collect reads the sequence's frames, targets, features and scan points, then
// searches its children for the marker folder.
std::int64_t counterNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void Timer::start()
{
    m_start = counterNow();
    m_stop = 0;
}

void Timer::stop()
{
    // Stopping a timer that was never started sets both readings to now, which gives almost 0
    // instead of the clock's whole count.
    if (m_start == 0) m_start = counterNow();
    m_stop = counterNow();
}

double Timer::elapsed()
{
    // The first call on a running timer stops it, so later calls repeat the same value until
    // start. A difference of 2,500,000,000 gives 2.5 seconds.
    if (m_stop == 0) stop();
    return static_cast<double>(m_stop - m_start) * 1e-9;
}

void Statistics::collect(const SequencePtr& sequence)
{
    // A null sequence leaves every count as it was; likewise a missing frame, target or feature
    // container leaves its own counts untouched.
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
            // Returning false ends the walk at the first marker folder; without one, found stays
            // null and so does markers.
            found = &object;
            return false;
        },
        Tam::Markers::Class(), false);
    markers = Vek_1_1::SmartPtr<Tam::Markers>(dynamic_cast<Tam::Markers*>(found));
}

} // namespace KyrCmdTools
