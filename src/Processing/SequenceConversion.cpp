/*
 * Replaces a point cloud in the project tree by the sequence it holds. convertFrom() first gathers
 * and checks what it needs, then hangs the sequence temporarily below the cloud's parent while
 * restoreFrameScans() reloads the frames from the raw files. Only after that does it move the
 * children, sensor id and transformation over, drop the cloud and add the sequence in its place.
 * The model lock is held for most of this and given up around the repository's file lookups and
 * the removal of the spatial scan.
 */
#include "src/Processing/SequenceConversion.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceConstants.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/DataStructures/Video.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/ProcessingTools.h"

#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr unsigned kMoved = ChildFlag::Quiet | ChildFlag::KeepName;      // 0x30
constexpr unsigned kTemporary = ChildFlag::Quiet | ChildFlag::Select;    // 20
const wchar_t* const kReturningChildren[] = {L"ScanPath", L"Marker", L"Video", L"Recording"};
const String kHideType(L"ObjectHideType");

// An object without the attribute reads as 0; setHideType() likewise leaves such an object
// unchanged instead of adding one.
int hideTypeOf(const Object& object)
{
    const Attribute* a = object.findAttribute(kHideType);
    return a ? KyrAttr::valueAs<int>(*a, 0) : 0;
}

void setHideType(Object& object, int value)
{
    if (Attribute* a = object.findAttribute(kHideType)) KyrAttr::assign(*a, value);
}

// Whether the save step wrote the frame's scan: only a posed frame carrying a
// scan is saved, so any other frame has no raw scan to take back.
bool isSavedFrame(const Frame& frame) { return (frame.flags() & PoseValid) && (frame.flags() & ScanKinds); }

// The frames take their scans back from the repository's raw scan files. False
// when a frame cannot (or, with `failOnMissing`, has no raw scan); frames
// without raw scans are collected in `missing`. Frames the save step passes
// over (unposed, or found again without a scan of their own) stay as they are.
bool restoreFrameScans(ModelContext* context, ScanDataRepository& repository, Frames& frames, bool failOnMissing,
                       std::vector<SmartPtr<Frame>>& missing)
{
    for (const SmartPtr<Frame>& frame : frames.fields([](Frame* f) { return isSavedFrame(*f); })) {
        const SmartPtr<ScanDataXYZ> pointSet = frame->getPointSet();
        if (!pointSet) {
            KYR_LOG(1, L"frame %d has no point set", static_cast<int>(frame->index()));
            return false;
        }
        // The raw files are looked up by the frame's id, so the point set must carry the same one
        // before it takes the scan back.
        if (pointSet->getUuid() != frame->id()) pointSet->setUuid(frame->id());
        String raw, meta;
        {
            // The caller must hold the model lock here, as convertFrom() does; it is released for
            // the lookups and taken again at the end of the block.
            const ReleaseAllocMain unlocked(context);
            repository.collectFileInformation(*frame);
            raw = repository.getRawScanFileName(frame->id());
            meta = repository.getScanMetaDataFileName(frame->id());
        }
        if (raw.isEmpty() || meta.isEmpty()) {
            if (failOnMissing) {
                KYR_LOG(1, L"frame %d has no raw scan in the project", static_cast<int>(frame->index()));
                return false;
            }
            missing.push_back(frame);
            continue;
        }
        // Starts from the current description so that the fields not set here keep their values.
        ScanObjectDesc desc = pointSet->description();
        desc.name = frame->getFileNameBase();
        desc.fileName = raw;
        desc.id = frame->id();
        int result = frame->setScanDescription(desc);
        // 0 means success; the scan is taken only once the description has been accepted. Frames
        // restored before a failing one are not rolled back.
        if (result == 0) result = frame->takeScanFromDescription();
        if (result != 0) {
            KYR_LOG(1, L"frame %d cannot take its scan back from %s (result %d)", static_cast<int>(frame->index()),
                    raw.c_str(), result);
            return false;
        }
    }
    return true;
}

} // namespace

TemporaryChildScope::TemporaryChildScope(SmartPtr<Object> object, SmartPtr<Object> parent)
    : m_object(std::move(object)), m_parent(std::move(parent))
{
    if (!m_object || !m_parent) return;
    AllocMain lock(Models::instance().context(-1));
    m_hideType = hideTypeOf(*m_object);
    setHideType(*m_object, -1);
    if (!m_parent->addChild(m_object, kTemporary)) m_parent.reset();
}

TemporaryChildScope::~TemporaryChildScope()
{
    if (!m_object || !m_parent) return;
    AllocMain lock(Models::instance().context(-1));
    setHideType(*m_object, m_hideType);
    m_parent->rmChild(m_object.get(), ChildFlag::Quiet | ChildFlag::KeepObject);
}

} // namespace Tamv6m2p4i30t0

namespace Tam = Tamv6m2p4i30t0;

namespace {

// Logs why `scan` gives no sequence and hands the reason to the caller.
Vek_1_1::SmartPtr<Tam::Sequence> noSequence(const Tam::SequenceScan& scan, const wchar_t* reason, Vek_1_1::String* why)
{
    KYR_LOG(1, L"%s: %s", scan.getName().c_str(), reason);
    if (why) *why = Vek_1_1::String(reason);
    return {};
}

} // namespace

Vek_1_1::SmartPtr<Tam::Sequence> KyrCmdTools::convertFrom(Vek_1_1::SmartPtr<Tam::Object> object, bool failOnMissing,
                                                          Vek_1_1::String* why)
{
    using namespace Tam;
    const SmartPtr<SequenceScan> scan(dynamic_cast<SequenceScan*>(object.get()));
    if (!scan) {
        // A recording or video needs no conversion: the sequence it belongs to is returned, or
        // null if there is none, and why is not written.
        if (dynamic_cast<RecordingFile*>(object.get()) || dynamic_cast<Video*>(object.get()))
            return SmartPtr<Sequence>(dynamic_cast<Sequence*>(Videogrammetry::findMySequence(object)));
        return {};
    }

    ModelContext* context = nullptr;
    SmartPtr<Object> parent;
    SmartPtr<Sequence> sequence;
    {
        // The smart pointers keep parent and sequence alive after this short lock ends; the
        // context found here supplies the lock for the rest.
        AllocMain lock(Models::instance().context(-1));
        context = Videogrammetry::findModelContext(*scan);
        parent = SmartPtr<Object>(scan->getParent());
        sequence = SmartPtr<Sequence>(scan->sequence());
    }
    if (!context || !parent || !sequence)
        return noSequence(*scan, L"the point cloud has no sequence or no place in the project", why);
    if (!hasValidRecordingFile(scan))
        return noSequence(*scan, L"the recording of the point cloud's sequence is missing", why);

    AllocMain lock(context);
    ScanDataRepository* repository = context->getScanRepository();
    if (!repository) return noSequence(*scan, L"the project has no scan repository", why);
    {
        // The block ends before the sequence gets its permanent place below the same parent, so
        // that it is not added while still hanging there. The early return inside undoes the
        // temporary place as well.
        const TemporaryChildScope temporary(SmartPtr<Object>(sequence.get()), parent);
        std::vector<SmartPtr<Frame>> missing;
        if (Frames* frames = sequence->frames()) {
            if (!restoreFrameScans(context, *repository, *frames, failOnMissing, missing))
                return noSequence(*scan, L"the frames' scans could not be taken back from the project", why);
            // Filled only when failOnMissing is false; otherwise the first frame without raw files
            // has already ended the conversion.
            if (!missing.empty()) {
                KYR_LOG(3, L"%d frames of %s have no raw scan in the project and are left out",
                        static_cast<int>(missing.size()), sequence->getName().c_str());
                frames->remove(missing, false);
            }
        }
    }

    // No check below returns early: whatever can refuse the conversion has to stay above, before
    // the cloud is taken apart.
    scan->rmField(sequence.get());
    for (const wchar_t* name : kReturningChildren)
        if (Object* child = scan->findChild(String(name))) {
            // Keeps the child alive between its removal from the cloud and its arrival in the
            // sequence.
            const SmartPtr<Object> held(child);
            scan->rmChild(child, 0);
            sequence->addChild(held, kMoved);
        }
    // The lines went into the cloud's "AutoFeatures"; they would go with it.
    restoreLineContainer(SmartPtr<Object>(scan.get()), sequence);
    const Attribute* own = sequence->findAttribute(String(kSensorIdKey));
    // The sequence's own sensor id wins if it is known. Otherwise the cloud's is copied, and with
    // neither the unknown marker is stored.
    if (!own || own->getValueAsString() == String(kUnknownSensor)) {
        const Attribute* theirs = scan->findAttribute(String(kSensorIdKey));
        setAttrValue<String>(*sequence, String(kSensorIdKey),
                             theirs ? theirs->getValueAsString() : String(kUnknownSensor));
    }
    // SequencePointCloud::call() returns early while this state is set, so clearing it lets a new
    // cloud be made.
    sequence->processClearState(Sequence::PointCloudCreated);
    sequence->setTrafoOut(scan->getTrafoOut());
    {
        const ReleaseAllocMain unlocked(context);
        repository->destroySpatialScan(scan->getScanId());
    }
    parent->rmChild(scan.get(), 0);
    parent->addChild(SmartPtr<Object>(sequence.get()), kMoved);
    return sequence;
}
