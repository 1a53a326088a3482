/*
 * Does the work of the processing steps when their functors are called. ProcessingStep::call is
 * the common frame of the stray-point, colour and marker steps: it checks whether the step still
 * has to run, lets work() do it, writes the history and records the step's bit in the sequence's
 * state. The other functors implement call() themselves and record no bit there, so a repeated
 * call does their work again: showing the sequence, running a stop command, notifying apps,
 * testing frames and colouring by frames.
 */
#include "src/Processing/ProcessingSteps.h"

#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/SequenceActions.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/ProcessingServices.h"
#include "src/Processing/ProcessingTools.h"
#include "src/Processing/SequenceVisitors.h"
#include "src/Processing/TimeEstimator.h"
#include "src/ScanPoints/ColorSmoothing.h"
#include "src/ScanPoints/DetectMarkers.h"
#include "src/ScanPoints/StrayPointFilter.h"

#include "TamLib/AutoSaveBlocker.h"
#include "TamLib/Models.h"
#include "TamLib/UIDispatcher.h"

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// The object that receives the 3-D view request of a sequence.
SmartPtr<Object> viewTarget(const SmartPtr<Sequence>& sequence)
{
    // A sequence without a parent may have been replaced by its point-cloud object, which took
    // over the name. So the model is searched by name, and a hit that is no SequenceScan gives
    // null.
    if (sequence->getParent()) return SmartPtr<Object>(sequence.get());
    FindSequence byName(Sequence::undecorateName(sequence->getName()));
    runVisitorOverModel(byName);
    Object* found = byName.found();
    return found && dynamic_cast<SequenceScan*>(found) ? SmartPtr<Object>(found) : SmartPtr<Object>();
}

// The sequence that holds `object`: up the model tree, then, for a frame
// (a field of the sequence's frame list, outside the tree), up the owners.
SmartPtr<Sequence> owningSequence(const SmartPtr<Object>& object)
{
    if (Object* found = Videogrammetry::findMySequence(object)) return SmartPtr<Sequence>(dynamic_cast<Sequence*>(found));
    for (AttrContainer* c = object ? object->getOwner() : nullptr; c; c = c->getOwner())
        if (auto* sequence = dynamic_cast<Sequence*>(c)) return SmartPtr<Sequence>(sequence);
    return {};
}

bool startsWith(const std::wstring_view text, const std::wstring_view prefix)
{
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool endsWith(const std::wstring_view text, const std::wstring_view suffix)
{
    // The length test comes first, since the subtraction is unsigned and would wrap around for a
    // text shorter than the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

void ProcessingStep::call()
{
    const TimeEstimator timing(String(logName()), m_sequence);
    // The bit is tested again here because the plan was made when the step was queued; another run
    // may have done the step since.
    if (!m_sequence || (m_sequence->processState() & stateBit()) || getProgressStatus() != 0) return;
    const AutoSaveBlocker autoSave;
    showSequence(m_sequence, 0);
    work(m_sequence);
    addHistory(*m_sequence);
    // The status is asked a second time, as it may have changed during work(). If it is no longer
    // 0, the bit stays clear and a later plan can include the step again.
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

void DetectRingMarkerSequence::work(const SmartPtr<Sequence>& sequence)
{
    // The host model offers no reference object with known markers here.
    DetectMarkers::detectRingMarker(sequence, SmartPtr<Object>(), false);
    // Counts the ring markers among all targets the sequence now has, not just newly detected
    // ones. addHistory() prints the number, so it relies on work() having run first.
    m_markers = 0;
    if (const Targets* targets = sequence->targets())
        for (std::uint32_t i = 0; i < targets->size(); ++i)
            if (const Target* t = targets->get(i); t && (t->flags() & TargetFlag::RingMarker)) ++m_markers;
}

void DetectRingMarkerSequence::addHistory(Sequence& sequence) const
{
    sequence.history(L"Ring marker detection", L"%ls: Found %d marker%ls", sequence.getName().c_str(), m_markers,
                     m_markers < 2 ? L"" : L"s");
}

void Display3DSequence::call()
{
    // The latest sequence is looked for when the functor runs, not when it is queued.
    if (!m_sequence) m_sequence = findLatestSequence();
    const TimeEstimator timing(String(L"Display3D"), m_sequence);
    if (!m_sequence || getProgressStatus() != 0) return;
    if (!processingOption<bool>(L"QuarnDisplay") || !processingOption<bool>(L"QuarnDisplayUpdate")) return;
    showSequence(m_sequence, 0);
    // Targets are shown whenever depth was not delivered; the option matters only for a sequence
    // with depth. The other flag bits are kept.
    const bool showTargets = !(m_sequence->flags() & Sequence::DepthDelivered) || processingOption<bool>(L"ShowTargets");
    const std::uint32_t flags = m_sequence->flags();
    m_sequence->flags(showTargets ? flags | Sequence::TargetsDisplayed : flags & ~Sequence::TargetsDisplayed);
    const SmartPtr<Object> target = viewTarget(m_sequence);
    if (!target) return;
    AllocMain lock(Models::instance().context(-1));
    if (Attr<String>* command = target->commandAttr()) {
        const SmartPtr<InfoStringMapInfo> request(new InfoStringMapInfo());
        request->addInfo(String(L"idleDelayTime"), String(L"1500"));
        // The request hangs on the command only while the action runs; left there, it would still
        // be attached at the next view action.
        command->addNotifyInfo(SmartPtr<Vek_1_1::BaseNode>(request.get()));
        target->executeAction(String(SequenceActions::kView3d));
        command->removeNotifyInfo(request.get());
    }
}

void Stop::call()
{
    constexpr int kWaitSeconds = 10;
    KyrCmdTools::excuteCmd(String(L"KyrCmd:") + m_name, true, kWaitSeconds);
}

void NotifyAboutNewSequence::call()
{
    constexpr int kEnabled = 3;
    for (const String& token : UIDispatcher::commandNames()) {
        const std::wstring_view name = token.view();
        // Both tests may share a colon: Apps:X:OnOrvandineSequenceComplete passes, and so does
        // Apps:OnOrvandineSequenceComplete.
        if (!startsWith(name, L"Apps:") || !endsWith(name, L":OnOrvandineSequenceComplete")) continue;
        ModelContext* model = Models::instance().context(-1);
        if (!model) return;
        StateContext context;
        context.modelContext = model->id();
        // A disabled hook is skipped; it does not keep the later ones from running.
        if (KyrCmdTools::commandState(token, context) != kEnabled) continue;
        UIDispatcher::execute(token, context);
    }
}

void FrameDetailsSequence::call()
{
    const TimeEstimator timing(Vek_1_1::String(L"FrameDetails"), m_sequence);
    if (m_sequence) ColorSmoothing().doTestFrames(m_sequence);
}

void ColorizeAllByFrames::call()
{
    if (m_objects.empty()) return;
    // Only the first object decides which sequence is loaded and coloured, so the others are
    // expected to be frames of the same one.
    SmartPtr<Sequence> sequence = owningSequence(m_objects.front());
    if (!sequence) return;
    const AutoSaveBlocker autoSave;
    // The colouriser works on the points in memory: frames of a project opened
    // from its files hold none until they are loaded.
    loadSequenceScans(sequence);
    ColorSmoothing().doColorizeAllByFrames(std::move(sequence), m_objects);
}

} // namespace Tamv6m2p4i30t0
