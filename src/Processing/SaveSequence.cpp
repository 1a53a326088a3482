/*
 * Cleans a sequence, saves its changed frame scans and its recording, and leaves the counts in
 * m_outcome. call() checks the preconditions and then runs the steps in a fixed order: features
 * before targets, merging before the frames are listed, frames before the recording, and the
 * preview at the end. The frames are handled in parallel, each index writing only its own slots,
 * and the totals are summed once the loop is over. A failed frame or recording is reported and the
 * remaining steps still run.
 */
#include "src/Processing/SaveSequence.h"

#include "src/Base/ParallelLoop.h"
#include "src/Base/PluginError.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/UiHandOff.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Processing/MergeScansCreator.h"
#include "src/Processing/ProcessingServices.h"
#include "src/Processing/ProcessingTools.h"
#include "src/Processing/TimeEstimator.h"
#include "src/Processing/UpdatePreviewImage.h"

#include "TamLib/AppInterface.h"
#include "TamLib/DlgBase.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr std::uint32_t kFeatureKeep = 0x1 | 0x4 | 0x100;
constexpr std::uint32_t kTargetMeasuredMarker = 0x20;
constexpr std::uint32_t kTargetHasPosition = 0x1;
constexpr unsigned kSavingProgress = 53055;  // "%d of %d steps.\nSaving scan..."
constexpr int kWriteFailed = errorCode(PluginError::NotWritable);

// The sequence with a usable tracking result (flags bit 0) and the latest
// timestamp, among the sequences and the sequences of sequence scans.
SmartPtr<Sequence> latestSequence()
{
    SmartPtr<Sequence> best;
    AllocMain lock(Models::instance().context(-1));
    const RootObject* root = Models::instance().theRoot(-1);
    if (!root) return best;
    root->classTypeVisitor(
        [&](Object& object) {
            Sequence* candidate = dynamic_cast<Sequence*>(&object);
            if (auto* scan = dynamic_cast<SequenceScan*>(&object)) candidate = scan->sequence();
            if (candidate && (candidate->flags() & Sequence::Started3D) &&
                (!best || candidate->timestamp() > best->timestamp()))
                best = SmartPtr<Sequence>(candidate);
            return true;
        },
        Transform::Class());
    return best;
}

// Logged, posted and reported: the text as the log names it, the result with the coded error.
void reportFailure(const String& path, const String& what, int result)
{
    KYR_LOG(1, L"%s", what.c_str());
    postProgressMessage(L"error:", L"%s", what.c_str());
    VgLogging::reportException(kWriteFailed, path, String::format(L"%s (result %d)", what.c_str(), result));
}

// Whether the saving loop takes the frame: a valid pose, a scan, loaded and changed points.
bool isToBeSaved(const Frame& frame)
{
    if (!(frame.flags() & PoseValid) || !(frame.flags() & ScanKinds) || !frame.hasValidData()) return false;
    const SmartPtr<ScanDataInterf> data = frame.getScanDataInterf();
    const PointSet* pointSet = data ? data->getPointSet() : nullptr;
    return pointSet && pointSet->isModified();
}

} // namespace

SaveSequence::SaveSequence(SmartPtr<Sequence> sequence) : m_sequence(std::move(sequence)) {}

SaveSequence::~SaveSequence() = default;

// The mask is 0x105. Flags 0x6 share bit 0x4 with it and are kept; flags 0x2 share none and are
// dropped.
bool SaveSequence::keepsFeature(std::uint32_t flags) { return flags == 0 || (flags & kFeatureKeep) != 0; }

bool SaveSequence::keepsTarget(std::uint32_t flags, std::size_t features)
{
    // Flags 0x1 with one feature are dropped and with two are kept; 0x21 is kept even with none,
    // because the 0x20 bit is tested without the count.
    return flags == 0 || (flags & kTargetMeasuredMarker) || ((flags & kTargetHasPosition) && features > 1);
}

void SaveSequence::call()
{
    // Reset before the first return, so a call that does nothing does not show the counts of the
    // previous one.
    m_outcome = {};
    ModelContext* context = Models::instance().context(-1);
    if (!context || getProgressStatus() != ProgressStatus::Continue) return;
    if (!processingOption<bool>(L"AutoSave")) return;
    const DlgBaseBlock dialogs(true);
    // The choice is stored in the member, so sequence() names it afterwards and a second call on
    // this object saves the same sequence.
    if (!m_sequence) m_sequence = latestSequence();
    if (!m_sequence) return;
    const TimeEstimator timing(String(L"SaveScans"), m_sequence);

    // This runs before the repository is checked: without a repository the unkept items are gone
    // and counted although ran stays false.
    removeUnkeptFeaturesAndTargets();
    if (!context->getScanRepository()) return;
    configureDefaultProgress();
    updateProgressStatus();
    m_outcome.ran = true;
    saveFrames();
    saveRecording();
    m_sequence->history(L"Save scan", L"%ls: Save %d scans", m_sequence->getDisplayName().c_str(),
                        static_cast<int>(m_outcome.saved));
    if (processingOption<bool>(L"AutoScreenshot")) renewPreview();
}

void SaveSequence::removeUnkeptFeaturesAndTargets()
{
    // The features go first because the target rule counts the features the sequence still returns
    // for a target. One with flags 0x1 and two features, one of them dropped here, is left with
    // one and goes too. Items with flags 0 are filtered out beforehand, as both rules keep them.
    if (Features* features = m_sequence->features())
        for (const SmartPtr<Feature>& f : features->featuresOf([](Feature* x) { return x->flags() != 0; }))
            if (!keepsFeature(f->flags()) && m_sequence->remove(f)) ++m_outcome.removedFeatures;
    if (Targets* targets = m_sequence->targets())
        for (const SmartPtr<Target>& t : targets->targetsOf([](const Target* x) { return x->flags() != 0; }))
            if (!keepsTarget(t->flags(), m_sequence->featuresOf(t).size()) && m_sequence->remove(t))
                ++m_outcome.removedTargets;
}

void SaveSequence::saveFrames()
{
    ScanDataRepository* repository = Models::instance().context(-1)->getScanRepository();
    Frames* folder = m_sequence->frames();
    if (!folder) return;

    std::optional<MergeScansCreator> merge;
    // An equality test, not a bit test: once any further state bit is set, the sequence is no
    // longer merged.
    if (m_sequence->processState() == Sequence::Captured && processingOption<bool>(L"SaveMergedScan")) {
        loadSequenceScans(m_sequence);
        merge.emplace(m_sequence, folder->fields([](Frame* f) { return (f->flags() & SparseScan) != 0; }));
        // Run synchronously, because the merged frame is read on the next line and must be in the
        // folder before the frames are listed below.
        merge->start(true);
        m_outcome.merged = static_cast<bool>(merge->mergedFrame());
    }

    const std::vector<SmartPtr<Frame>> frames = folder->fields([](Frame* f) { return (f->flags() & ScanKinds) != 0; });
    const int n = static_cast<int>(frames.size());
    m_outcome.scans = static_cast<unsigned>(n);
    // One byte per frame lets the parallel bodies write without a lock; std::vector<bool> would
    // pack neighbours into shared memory and make these writes race.
    std::vector<unsigned char> saved(frames.size(), 0), failed(frames.size(), 0), stopped(frames.size(), 0);
    std::atomic<int> begun{0};
    std::mutex registration; // one registration at a time

    Kyr::Tools::forEachIndex(frames.size(), [&](std::size_t i) {
        const int c = ++begun;
        // For 250 frames this posts at 10, 20 and so on, and at 249; below 100 frames it posts for
        // each one. The count covers frames begun, including those that need no saving.
        if (getProgressStatus() == ProgressStatus::Continue && (c % 10 == 0 || c == n - 1 || n < 100))
            postProgressMessageRes(L"pie:", kSavingProgress, c, n);
        // A stop does not interrupt frames already past this check; those begun later are only
        // marked. The check comes before isToBeSaved, so stopped may include frames without
        // changes.
        if (getProgressStatus() != ProgressStatus::Continue) {
            stopped[i] = 1;
            return;
        }
        Frame& frame = *frames[i];
        // A frame passed over here counts as neither saved, failed nor stopped, so scans can
        // exceed the sum of those three.
        if (!isToBeSaved(frame)) return;
        const SmartPtr<ScanDataXYZ> pointSet = frame.getPointSet();
        Uuid id = pointSet->getUuid();
        int registered = 0;
        {
            const std::lock_guard lock(registration);
            registered = repository->addOrUpdateScan(SmartPtr<PointSet>(pointSet.get()), id);
        }
        if (registered != 0) {
            failed[i] = 1;
            reportFailure(repository->rawScansDirectory().getFullPath(),
                          String::format(L"Cannot add scan %s to repository", id.str().c_str()), registered);
        } else {
            PtSetObject::FileInfo info = frame.getFileInfo();
            info.dataPath = frame.getFileName(String(L""), ScanDataRepository::ForWriting);
            info.metaPath = frame.getFileNameOfMetaData(String(L""), ScanDataRepository::ForWriting);
            if (const int result = frame.save(&info)) {
                failed[i] = 1;
                reportFailure(info.dataPath,
                              String::format(L"Saving %s or %s failed", info.dataPath.c_str(), info.metaPath.c_str()),
                              result);
            } else {
                saved[i] = 1;
            }
        }
        frame.releaseAllImages(false, true);
    }, 1);

    for (std::size_t i = 0; i < frames.size(); ++i) {
        m_outcome.saved += saved[i];
        m_outcome.failed += failed[i];
        m_outcome.stopped += stopped[i];
    }
    // The merged frame has to be found by position, since the saved marks are kept by index. It
    // also counts as unsaved when the loop was stopped before reaching it.
    if (merge && merge->mergedFrame()) {
        const auto it = std::find(frames.begin(), frames.end(), merge->mergedFrame());
        if (it != frames.end() && saved[static_cast<std::size_t>(it - frames.begin())])
            merge->unloadMergedScans();
        else
            KYR_LOG(1, L"The merged scan of %s is not saved: its %d sparse frames keep their points in memory",
                    m_sequence->getName().c_str(), static_cast<int>(merge->mergedAway().size()));
    }
}

void SaveSequence::saveRecording()
{
    const SmartPtr<RecordingFile> recording =
        Videogrammetry::getFolder<RecordingFile>(SmartPtr<Object>(m_sequence.get()));
    if (!recording) return;
    RecordingFile::FileInfo info = recording->getFileInfo();
    info.dataPath = recording->getFileName(String(L""), ScanDataRepository::ForWriting);
    // recordingSaved starts as true and falls only here, so it is also true for a sequence without
    // a recording.
    if (const int result = recording->save(info)) {
        m_outcome.recordingSaved = false;
        reportFailure(info.dataPath, String::format(L"Saving the recording %s failed", info.dataPath.c_str()), result);
    }
}

void SaveSequence::renewPreview()
{
    const SmartPtr<GenericFunctor> preview(new UpdatePreviewImage(m_sequence));
    if (UiHandOff::runsNowLocked()) {
        preview->call();
        m_outcome.previewRenewed = true;
    } else if (Models::instance().appInterface()) {
        m_outcome.previewRenewed = UiHandOff::queue(preview, __FILE__, __LINE__, "SaveSequence::call");
    }
}

} // namespace Tamv6m2p4i30t0
