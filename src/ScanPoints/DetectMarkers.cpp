// The ring-marker pipeline of one frame, the queued live path and the run
// over a whole sequence.
#include "src/ScanPoints/DetectMarkers.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/ParallelLoop.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/Bundler/Estimator.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/SequenceLock.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/ScanPoints/MarkerUpdate.h"

#include "KyrCore/KyrCore.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <memory>
#include <string>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr int kEnhancementMode = 0x15457;
constexpr unsigned int kFramesProcessedText = 53097; // "%d of %d frames processed."
// Frames loaded and searched together by the whole-sequence run.
constexpr std::size_t kFramesPerBatch = 16;

// Clears the running flag when the queued detection ends, however it ends.
class RunningScope {
public:
    explicit RunningScope(std::atomic<bool>& flag) : m_flag(flag) { m_flag.store(true); }
    ~RunningScope() { m_flag.store(false); }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    std::atomic<bool>& m_flag;
};

// How well one marker observation is expected to agree with its target
// (metres): Estimator::expectedAccuracy of the sequence's camera; 0.001
// without a sequence or a camera model.
double expectedMarkerAccuracy(const Sequence* sequence)
{
    const double expected = sequence ? Estimator::expectedAccuracy(sequence->camera()) : DBL_MAX;
    return expected < DBL_MAX && std::isfinite(10.0 * expected) ? expected : 0.001;
}

double acceptanceLimit(const Sequence* sequence) { return 10.0 * expectedMarkerAccuracy(sequence); }

int minDotsOption()
{
    const SmartPtr<Options> options = PluginServices::opts();
    return options ? getOptionValue<int>(*options, L"MinDotsOnMarker")
                   : DetectMarkers::kDefaultMinDotsOnMarker;
}

bool hasFlag(const Target* target, std::uint32_t bit) { return target && (target->flags() & bit) != 0; }

void logFailure(std::uint32_t frameIndex, const char* what)
{
    KYR_LOG(1, L"Ring-marker detection of frame %u failed: %hs", frameIndex, what);
}

} // namespace

std::atomic<bool> DetectMarkers::m_isRunning{false};

DetectMarkers::DetectMarkers(SequencePtr sequence, ObjectPtr referenceObject, FramePtr frame)
    : m_sequence(std::move(sequence)), m_referenceObject(std::move(referenceObject)), m_frame(std::move(frame)),
      m_task(m_sequence), m_rmsThresh(acceptanceLimit(m_sequence.get())), m_minDotsOnMarker(minDotsOption())
{
    if (!m_frame)
        return;
    if (const SmartPtr<KyrData::DepthData>& depth = m_frame->depthData())
        m_sparse = depth->sparse();
    m_frame->registerImageUsage();
}

DetectMarkers::~DetectMarkers()
{
    if (m_frame) {
        m_frame->unregisterImageUsage();
        m_frame->releaseAllImages(false, false);
    }
}

void DetectMarkers::detect(SequencePtr sequence, ObjectPtr referenceObject, FramePtr frame)
{
    if (!sequence || !frame || m_isRunning.load())
        return;
    const SmartPtr<FunctorThread> worker = PluginServices::worker(PluginWorker::RingMarkers);
    if (!worker || worker->pendingFunctors() != 0)
        return;
    worker->addFunctorToQueue(
        SmartPtr<GenericFunctor>(new DetectMarkers(std::move(sequence), std::move(referenceObject), std::move(frame))));
}

void DetectMarkers::call()
{
    const SequenceTaskHandle running(m_sequence);
    if (!m_sequence || !m_frame)
        return;
    const RunningScope scope(m_isRunning);
    fastMode(true);
    try {
        detectRingMarker();
    } catch (const std::exception& e) {
        logFailure(m_frame->index(), e.what());
    }
}

bool DetectMarkers::detectRingMarker() { return recordMarkers(findMarkers()); }

bool DetectMarkers::recordMarkers(std::vector<MarkerFeature> markers)
{
    if (!m_sequence) return false;
    // The live loop's queued detection runs beside the per-frame program and
    // the local adjustment: the targets, features and poses it reads and
    // changes are theirs only under the tracking lock.
    const SequenceLock::Scope lock(m_sequence->trackingLock());
    verifyMarkers(markers);
    addMarkerObservations(m_sequence.get(), m_frame, markers);
    if (!markers.empty())
        updateMarkers(m_sequence, m_rmsThresh, false);
    return !markers.empty();
}

std::vector<MarkerFeature> DetectMarkers::findMarkers() const
{
    if (!m_sequence || !m_frame)
        return {};
    const Sequence::SensorPtr sensor = m_sequence->cameraSensor();
    if (!sensor || !sensor->sensor())
        return {};
    const SmartPtr<KyrData::ColorData>& colour = m_frame->colorData();
    if (!colour || colour->empty())
        return {};
    cv::Mat image;
    KyrCore::enhance(colour->colorImg(), image, kEnhancementMode, 0);
    if (image.empty())
        return {};
    const VgOrvandineBlobDetector detector(ringMarkerDetectorParams(image.size(), m_fastMode));
    std::vector<CircularMarker> circles;
    detector.detect(image, circles, cv::Mat());
    return ringMarkerFeatures(circles, *sensor->sensor());
}

void DetectMarkers::init(SequencePtr sequence)
{
    if (!sequence)
        return;
    if (const SmartPtr<Markers> folder =
            Videogrammetry::getFolder<Markers>(SmartPtr<Object>(sequence.get()), String(L"Marker"), false)) {
        AllocMain lock(KyrAttr::currentContext());
        sequence->rmChild(folder.get(), ChildFlag::KeepObject);
    }
    Targets* targets = sequence->targets();
    if (!targets)
        return;
    for (const std::uint32_t bit : {TargetFlag::RingMarker, TargetFlag::GivenMarker})
        for (const SmartPtr<Target>& t : targets->targetsOf([bit](Target* x) { return hasFlag(x, bit); }))
            sequence->remove(t);
}

void DetectMarkers::detectRingMarker(SequencePtr sequence, ObjectPtr referenceObject, bool fast)
{
    if (!sequence || !(sequence->flags() & Sequence::Started3D))
        return;
    init(sequence);
    SequenceCapture* capture = sequence->getImageLoadCapture();
    if (!capture || !capture->isOpened())
        return;
    const Frames* frames = sequence->frames();
    if (!frames)
        return;
    const int total = static_cast<int>(frames->size());
    const bool sparseChannel = (sequence->flags() & Sequence::Sparse3DChannel) != 0;
    int counter = 0;

    using Batch = std::vector<std::unique_ptr<DetectMarkers>>;
    using Found = std::vector<std::vector<MarkerFeature>>;

    // The image search of a batch of loaded frames, on the task pool.
    const auto search = [](const Batch& batch, Found& markers, std::vector<std::string>& failures) {
        markers.assign(batch.size(), {});
        failures.assign(batch.size(), {});
        Kyr::Tools::forEachIndex(
            batch.size(),
            [&](std::size_t k) {
                try {
                    markers[k] = batch[k]->findMarkers();
                } catch (const std::exception& e) {
                    failures[k] = e.what();
                }
            },
            1);
    };

    // Verification and recording of a searched batch in frame order, as one
    // frame after the other would; releases the frames' images.
    const auto record = [](Batch& batch, Found& markers, const std::vector<std::string>& failures, bool& found) {
        for (std::size_t k = 0; k < batch.size(); ++k) {
            try {
                if (failures[k].empty())
                    found = batch[k]->recordMarkers(std::move(markers[k])) || found;
                else
                    logFailure(batch[k]->m_frame->index(), failures[k].c_str());
            } catch (const std::exception& e) {
                logFailure(batch[k]->m_frame->index(), e.what());
            }
        }
        batch.clear();
    };

    // Loads the frames of `list` from `next` on until the batch is full;
    // false when a stop was requested.
    const auto load = [&](const std::vector<FramePtr>& list, std::size_t& next, Batch& batch) {
        while (next < list.size() && batch.size() < kFramesPerBatch) {
            if (postProgressMessageRes(L"pie:", kFramesProcessedText, counter, total) != 0)
                return false;
            ++counter;
            const FramePtr& frame = list[next++];
            // The search needs the colour image and the depth, not the tracking pyramid.
            if (!capture->frame(frame->index()) || !capture->grab(true) ||
                !capture->retrieve(frame, !sparseChannel, sparseChannel, false)) {
                frame->releaseAllImages(false, false);
                continue;
            }
            try {
                batch.push_back(std::make_unique<DetectMarkers>(sequence, referenceObject, frame));
                batch.back()->fastMode(fast);
            } catch (const std::exception& e) {
                logFailure(frame->index(), e.what());
                frame->releaseAllImages(false, false);
            }
        }
        return true;
    };

    // One pass; false when a stop was requested (the capture then stays open,
    // the frames loaded before the stop are still examined). The next batch
    // is loaded while the images of the one before are searched; the search
    // reads only its own frames' images and the camera, the recording waits
    // for both.
    const auto pass = [&](const std::vector<FramePtr>& list, bool& found) {
        std::size_t next = 0;
        Batch current;
        bool going = load(list, next, current);
        while (!current.empty()) {
            Batch following;
            Found markers;
            std::vector<std::string> failures;
            bool more = going;
            Kyr::Tools::invokeBoth([&] { search(current, markers, failures); },
                                   [&] {
                                       if (going)
                                           more = load(list, next, following);
                                   });
            record(current, markers, failures, found);
            current = std::move(following);
            going = more;
        }
        return going;
    };

    bool found = false;
    if (!pass(frames->fields([](Frame* f) { return (f->flags() & KeyFrame) != 0; }), found))
        return;
    if (found && !pass(frames->fields([](Frame* f) { return (f->flags() & KeyFrame) == 0; }), found))
        return;
    capture->release();
}

void DetectMarkers::updateMarkers(SequencePtr sequence, double limit, bool fixedNames)
{
    if (!sequence)
        return;
    Targets* targets = sequence->targets();
    if (!targets)
        return;
    const std::vector<SmartPtr<Target>> markers =
        targets->targetsOf([](Target* t) { return hasFlag(t, TargetFlag::RingMarker); });
    Estimator estimator;
    estimator.minimalBaselineForTargets(0.0);
    estimator.roughGuess(true);
    const SequenceData data = sequenceData(*sequence);
    const bool automatic = limit == -1.0;
    std::vector<double> deviations;
    for (const SmartPtr<Target>& t : markers) {
        estimator.target(&data, t);
        if (automatic)
            deviations.push_back(Estimator::deviation(&data, t, 90));
    }
    if (automatic) {
        const std::optional<double> median = automaticMarkerLimit(deviations);
        if (!median) {
            // No limit to judge by: nothing is removed or created; existing Markers follow their targets.
            for (const SmartPtr<Target>& t : markers)
                if (markerObject(sequence.get(), *t, false))
                    updateMarkerObject(sequence.get(), t, DBL_MAX, fixedNames);
            return;
        }
        // Not below one observation's expected agreement: where every marker
        // agrees to a tenth of a millimetre, twice the median judges the
        // registered poses' own scatter, not the marker.
        limit = std::max(*median, expectedMarkerAccuracy(sequence.get()));
    }
    for (const SmartPtr<Target>& t : markers)
        if (!removeUnreliableMarker(sequence.get(), t, limit))
            updateMarkerObject(sequence.get(), t, limit, fixedNames);
}

} // namespace Tamv6m2p4i30t0
