#include "src/Processing/KyrCmdTools.h"

#include "src/Processing/ProcessingSteps.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/NotAvailable.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/DataStructures/Videogrammetry.h"

namespace Tam = Tamv6m2p4i30t0;

namespace {
// The functor of a processing step; a step that is not built reports so when it runs.
Vek_1_1::SmartPtr<Tam::GenericFunctor> stepFunctor(std::uint32_t bit, const Vek_1_1::SmartPtr<Tam::Sequence>& sequence,
                                                 const Vek_1_1::String& name)
{
    switch (bit) {
    case Tam::Sequence::StrayPointsRemoved:
        return Vek_1_1::SmartPtr<Tam::GenericFunctor>(new Tam::StrayPointsFilterSequence(sequence));
    case Tam::Sequence::ColorSmoothed:
        return Vek_1_1::SmartPtr<Tam::GenericFunctor>(new Tam::ColorSmoothSequence(sequence));
    default:
        return Tam::makeFunctor([name] { reportNotAvailable(name); });
    }
}
} // namespace

int KyrCmdTools::queueSequenceProcessing(Vek_1_1::SmartPtr<Tam::FunctorThread> thread,
                                         Vek_1_1::SmartPtr<Tam::Sequence> sequence, bool displayDefault)
{
    if (!thread || !sequence) return 0;
    if (const Vek_1_1::SmartPtr<Options> options = PluginServices::opts())
        getOptionValue<bool>(*options, Vek_1_1::String(L"QUARNDisplay"), displayDefault);
    const auto recording = Tam::Videogrammetry::getFolder<Tam::RecordingFile>(
        Vek_1_1::SmartPtr<Tam::Object>(sequence.get()), Vek_1_1::String(L"Recording"), false);
    if (!recording || !recording->fileExists()) return 0;
    struct Step {
        std::uint32_t bit;
        const wchar_t* name;
    };
    static constexpr Step kSteps[] = {
        {Tam::Sequence::Replayed, L"Replay scan capture"},     {Tam::Sequence::RingMarkersDetected, L"Ring marker detection"},
        {Tam::Sequence::Registered, L"Optimize scans"},        {Tam::Sequence::StrayPointsRemoved, L"Stray point removal"},
        {Tam::Sequence::ColorSmoothed, L"Color smoothing"},    {Tam::Sequence::PointCloudCreated, L"Point cloud creation"},
    };
    int queued = 0;
    const std::uint32_t state = sequence->processState();
    for (const Step& step : kSteps) {
        if (state & step.bit) continue;
        if (thread->addFunctorToQueue(stepFunctor(step.bit, sequence, Vek_1_1::String(step.name)))) ++queued;
    }
    return queued;
}

const Tam::SequenceProcessing& KyrCmdTools::pipeline()
{
    struct Pipeline final : Tam::SequenceProcessing {
        int queue(Vek_1_1::SmartPtr<Tam::FunctorThread> thread, Vek_1_1::SmartPtr<Tam::Sequence> sequence,
                  bool displayDefault) const override
        {
            return queueSequenceProcessing(std::move(thread), std::move(sequence), displayDefault);
        }
    };
    static constexpr Pipeline pipeline;
    return pipeline;
}
