/*
 * Frees memory by dropping loaded scan points, a portion with each run of call(). A run first goes
 * through the siblings under the sequence's parent and ends with the first that gave up a scan;
 * otherwise it thins its own sequence. unload() picks the scans, and storeChangedScan() must
 * succeed for a scan before unloadScanData() drops it. The instance count and the flags on the
 * sequences carry state from one run to the next.
 */
#include "src/Processing/UnloadScans.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/Processing/ProcessingServices.h"

#include "TamLib/AppInterface.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"

#include <algorithm>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;

std::atomic<int> UnloadScans::s_instances{0};

namespace {
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
}

UnloadScans::UnloadScans(SmartPtr<Sequence> sequence) : m_sequence(sequence), m_task(std::move(sequence))
{
    // An object counts from its construction, so one that is queued but has not run yet also makes
    // shouldRunNow() answer false.
    s_instances.fetch_add(1);
}

UnloadScans::~UnloadScans() { s_instances.fetch_sub(1); }

bool UnloadScans::shouldRunNow()
{
    if (s_instances.load() > 0) return false;
    const double minimum = processingOption<double>(L"MinFreeMem");
    if (minimum < 0.0) return false;
    const SmartPtr<AppInterface> app = Models::instance().appInterface();
    if (!app) return false;
    if (static_cast<double>(app->checkFreeMemSpace()) / kGiB >= minimum) return false;
    KYR_LOG(1000, L"Free memory %.2f GB min free %.2f GB total memory %.2f GB",
            static_cast<double>(app->checkFreeMemSpace()) / kGiB, minimum,
            static_cast<double>(app->getTotalPhysMemSpace()) / kGiB);
    return true;
}

void UnloadScans::call()
{
    if (!m_sequence) return;
    const SequenceTaskHandle running(m_sequence);
    if (Object* parent = m_sequence->getParent()) {
        for (const SmartPtr<Object>& child : parent->children()) {
            const SmartPtr<Sequence> sibling = child.cast<Sequence>();
            if (!sibling || sibling == m_sequence || (sibling->flags() & Sequence::UnloaderTreated)) continue;
            // Step 1 skips the minimum test and takes the loaded scans however few there are. A
            // sibling is marked only when something was dropped, so one with nothing loaded now is
            // looked at again by a later run.
            if (unload(sibling, 1, 0)) {
                sibling->flags(sibling->flags() | Sequence::UnloaderTreated);
                return;
            }
        }
    }
    // The lower bound 2 keeps the sequence from being emptied: step 1 would take each loaded scan
    // and skip the minimum test.
    const int step = std::max(processingOption<int>(L"MemUnloadStep"), 2);
    const int minimum = std::max(processingOption<int>(L"MemMinScans"), 1);
    unload(m_sequence, static_cast<unsigned>(step), minimum);
}

bool UnloadScans::unload(const SmartPtr<Sequence>& sequence, unsigned step, int minimum)
{
    Frames* frames = sequence ? sequence->frames() : nullptr;
    if (!frames || step == 0) return false;
    const std::vector<SmartPtr<Frame>> scans = frames->fields([](Frame* f) { return (f->flags() & ScanKinds) != 0; });
    if (step != 1 && static_cast<long>(scans.size()) <= minimum) return false;
    bool unloaded = false;
    unsigned counter = 0;
    for (const SmartPtr<Frame>& frame : scans) {
        if (!frame->getScanDataInterf() || !frame->hasValidData()) continue;
        // The counter runs over loaded scans only and also passes one that could not be stored.
        // With step 7 and 21 loaded scans, numbers 0, 7 and 14 are dropped; the next run counts
        // the 18 left from 0 again.
        if (counter % step == 0 && storeChangedScan(*frame)) {
            KYR_LOG(1000, L"unload frame %d sequence %s", static_cast<int>(frame->index()),
                    sequence->getName().c_str());
            unloadScanData(frame.get());
            unloaded = true;
        }
        ++counter;
    }
    if (!(sequence->flags() & Sequence::ScansUnloaded)) {
        KYR_LOG(5, L"Unload of scans because memory is low.");
        sequence->flags(sequence->flags() | Sequence::ScansUnloaded);
    }
    return unloaded;
}

bool storeChangedScan(Frame& frame)
{
    const SmartPtr<ScanDataXYZ> pointSet = frame.getPointSet();
    if (!pointSet || !pointSet->isModified()) return true;
    ModelContext* context = Models::instance().context(-1);
    ScanDataRepository* repository = context ? context->getScanRepository() : nullptr;
    if (!repository) return false;
    Uuid id = pointSet->getUuid();
    if (repository->addOrUpdateScan(SmartPtr<PointSet>(pointSet.get()), id) != 0) return false;
    PtSetObject::FileInfo info = frame.getFileInfo();
    info.dataPath = frame.getFileName(Vek_1_1::String(L""), ScanDataRepository::ForWriting);
    info.metaPath = frame.getFileNameOfMetaData(Vek_1_1::String(L""), ScanDataRepository::ForWriting);
    // The save must also have cleared the modified mark; otherwise the points count as not stored
    // and stay loaded.
    return frame.save(&info) == 0 && !pointSet->isModified();
}

void unloadScanData(PtSetObject* scan)
{
    const SmartPtr<ScanDataInterf> data = scan ? scan->getScanDataInterf() : SmartPtr<ScanDataInterf>();
    if (!data || !data->isLoaded()) return;
    const AllocMain lock(Models::instance().context(-1));
    data->unload();
}

} // namespace Tamv6m2p4i30t0
