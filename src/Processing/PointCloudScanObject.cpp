/*
 * Replaces a sequence in the host's model tree by a new point-cloud object and has the scan
 * repository build the spatial scan of its points. Both creators go the same way: check the input,
 * build the object and its point set, load the points, arm a guard while the object takes the
 * sequence's place, register the point set and build the spatial scan. Loading comes before the
 * wiring, so a failed load leaves the tree as it was. From the wiring on, an early return lets the
 * guard's destructor undo it; only the disarm near the end makes the change last.
 */
#include "src/Processing/PointCloudScanObject.h"

#include "src/Base/AttrAccess.h"
#include "src/DataStructures/SequenceConstants.h"
#include "src/Processing/FinalPointCloudInterface.h"
#include "src/Processing/ProcessingTools.h"

#include "TamLib/HostValues.h"
#include "TamLib/IOMessages.h"
#include "TamLib/ScanDataMulti.h"
#include "TamLib/ScanDataRepository.h"

#include <algorithm>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Final = SequencePointCloud::ScanInterfOctreeFromOctreeFinalPointCloudConstruction;

namespace {

constexpr unsigned kMoved = ChildFlag::Quiet | ChildFlag::KeepName;  // 0x30
constexpr int kRefused = 3;                                          // the parent refused the object
const wchar_t* const kMovedChildren[] = {L"ScanPath", L"Marker", L"Video"};

// A name without a child is skipped, so the same function serves the wiring and, with the
// arguments swapped, the rollback.
void moveChildren(Object& from, Object& to)
{
    for (const wchar_t* name : kMovedChildren)
        if (Object* child = from.findChild(String(name))) {
            // Holds a reference across the gap between the two parents, when the tree no longer
            // keeps the child.
            const SmartPtr<Object> held(child);
            from.rmChild(child, 0);
            to.addChild(held, kMoved);
        }
}

// Takes the wiring of a point-cloud object back unless disarmed.
class RollbackGuard {
public:
    RollbackGuard() = default;
    ~RollbackGuard()
    {
        if (m_armed && m_context) rollback();
    }
    // Two armed copies would undo the same wiring twice.
    RollbackGuard(const RollbackGuard&) = delete;
    RollbackGuard& operator=(const RollbackGuard&) = delete;

    // Only records what rollback() needs and changes nothing in the model, so it has to be called
    // before the first change, while the sequence's parent is still known.
    void arm(ModelContext* context, SmartPtr<SequenceScan> object, SmartPtr<Sequence> sequence, SmartPtr<Object> parent)
    {
        m_context = context;
        m_object = std::move(object);
        m_sequence = std::move(sequence);
        m_formerParent = std::move(parent);
        m_armed = true;
    }
    void disarm() { m_armed = false; }

private:
    // Undoes wireIntoModel in three stages: field, children and line container under the lock, the
    // spatial scan with the lock released, then the exchange of the two objects under the lock
    // again. The children go back first, so they do not leave the tree together with the object.
    void rollback()
    {
        {
            AllocMain lock(m_context);
            m_object->rmField(m_sequence.get());
            moveChildren(*m_object, *m_sequence);
            restoreLineContainer(SmartPtr<Object>(m_object.get()), m_sequence);
        }
        if (ScanDataRepository* repository = m_context->getScanRepository()) {
            const ReleaseAllocMain unlocked(m_context);
            repository->destroySpatialScan(m_object->getScanId());
        }
        m_object->executeAction(String(AttrStrings::key(0)));
        AllocMain lock(m_context);
        // The emptied object leaves the tree; the sequence goes back where it was.
        Object* parent = m_object->getParent();
        // If the object got into the tree, its present parent is where the sequence belongs;
        // otherwise the parent recorded by arm() is used.
        const SmartPtr<Object> home = parent ? SmartPtr<Object>(parent) : m_formerParent;
        if (parent) parent->rmChild(m_object.get(), 0);
        if (home && !m_sequence->getParent()) home->addChild(SmartPtr<Object>(m_sequence.get()), kMoved);
    }

    ModelContext* m_context = nullptr;
    SmartPtr<SequenceScan> m_object;
    SmartPtr<Sequence> m_sequence;
    SmartPtr<Object> m_formerParent;
    bool m_armed = false;
};

// Puts the object in the sequence's place; 0, or 3 when the parent refuses it.
int wireIntoModel(ModelContext* context, const SmartPtr<SequenceScan>& object, const SmartPtr<Sequence>& sequence,
                  RollbackGuard& guard)
{
    const String name = sequence->getName();
    const SmartPtr<Object> parent(sequence->getParent());
    // The guard belongs to the caller. When this function returns an error, its own lock is
    // released first, and the rollback takes the lock anew when the caller returns.
    guard.arm(context, object, sequence, parent);
    AllocMain lock(context);
    parent->rmChild(sequence.get(), ChildFlag::Quiet | ChildFlag::KeepObject);
    object->addField(SmartPtr<AttrContainer>(sequence.get()), String(L"Scan"), FieldFlag::Reference);
    moveChildren(*sequence, *object);
    const Attribute* sensor = sequence->findAttribute(String(kSensorIdKey));
    setAttrValue<String>(*object, String(kSensorIdKey), sensor ? sensor->getValueAsString() : String(kUnknownSensor));
    moveLineContainerToAutoFeatures(sequence, SmartPtr<Object>(object.get()));
    sequence->executeAction(String(AttrStrings::key(0)));
    object->setName(name, NameFlag::Unique);
    if (!parent->addChild(SmartPtr<Object>(object.get()), kMoved)) return kRefused;
    return IOMessages::Ok;
}

// The parameters of the repository's spatial scan.
SmartPtr<OctreeBuilderParameters> spatialScanParameters(const SmartPtr<Sequence>& sequence)
{
    SmartPtr<OctreeBuilderParameters> parameters(new OctreeBuilderParameters());
    parameters->init(CreateType::Default, nullptr);
    for (std::uint32_t position : {20u, 6u, 9u, 7u, 5u, 24u, 25u, 28u}) setBuilderFlag(*parameters, position, false);
    setBuilderFlag(*parameters, OctreeBuilderParameters::Pc2Format, SequencePointCloud::pc2Setting());
    // A cell size of 0.0 leaves the default leaf edges. Any other value goes into both limits, so
    // with 0.05 the smallest and the largest leaf edge are both 0.05.
    if (const double cell = maxOctreeCellSize(sequence); cell != 0.0) {
        setBuilderValue(*parameters, OctreeBuilderParameters::MinLeafEdge, cell);
        setBuilderValue(*parameters, OctreeBuilderParameters::MaxLeafEdge, cell);
    }
    return parameters;
}

// The new identifier is set here, before the callers read it to register the point set. The source
// stays attached as the point set's interface until the caller detaches it after the spatial scan
// is built.
SmartPtr<SequenceScan> newPointCloudObject(const SmartPtr<Sequence>& sequence, const SmartPtr<ScanDataXYZ>& pointSet,
                                           const SmartPtr<ScanDataInterf>& source)
{
    SmartPtr<SequenceScan> object(new SequenceScan());
    object->init(CreateType::Default, nullptr);
    pointSet->setUuid(Uuid::generate());
    object->setPointSet(pointSet);
    pointSet->setScanDataInterf(source);
    object->setTrafoOut(sequence->getTrafoOut());
    return object;
}

bool missingInput(ModelContext* context, const SmartPtr<Sequence>& sequence)
{
    return !context || !context->getScanRepository() || !sequence || !sequence->getParent();
}

} // namespace

int createOctreePointCloud(ModelContext* context, const SmartPtr<Sequence>& sequence,
                           const SmartPtr<ScanPointOctDataBase>& database, const BoundingBox3d& box,
                           SmartPtr<SequenceScan>* created)
{
    if (missingInput(context, sequence) || !database) return IOMessages::NoContext;
    ScanDataRepository& repository = *context->getScanRepository();
    const SmartPtr<Final> source(new Final(database, box, sequence->calcTrafoTo(nullptr)));
    SmartPtr<ScanDataXYZ> pointSet(new ScanDataXYZ(String(L""), ScanData::HIGH_PRECISION_STORAGE_DIST_FACT));
    pointSet->setIsPointCloud(true);
    const SmartPtr<SequenceScan> object = newPointCloudObject(sequence, pointSet, SmartPtr<ScanDataInterf>(source.get()));
    if (database->hasHeader()) pointSet->setNormalsAvailable(database->headerFlags() & ScanPointOctDataBase::kNormalsFlag);

    if (const int result = source->prepare()) return result;
    if (const int result = database->loadDataBase(true, true)) return result;
    // The grid: a cloud without points (or one that cannot be laid out) is refused here.
    if (const int result = source->load(-1)) return result;
    // Every point gets the normal of its neighbourhood in the cloud, turned towards its frame's scanner.
    if (const int result = source->fitPointNormals(); !IOMessages::isSuccess(result)) return result;
    // Normals count as available when they were fitted here or when the database header announced
    // them; the fit can add the flag but not clear it.
    pointSet->setNormalsAvailable(source->hasFittedNormals() || pointSet->normalsAvailable());

    // Each frame scan's transform relative to the cloud (which takes the sequence's place).
    const Mat4d<double> toCloud = source->trafoToGlobal().affineInverse();
    std::map<Uuid, Mat4d<double>> trafos;
    for (std::uint32_t index : database->getScanIds()) {
        const SmartPtr<ScanDataInterf> scan = database->getScan(index);
        const auto* frameSet = scan ? dynamic_cast<const ScanDataXYZ*>(scan->getPointSet()) : nullptr;
        // Example without rotation: a cloud at x = 2 and a scan at x = 5 give toCloud a shift of
        // -2 and the frame a shift of 3.
        if (frameSet) trafos[frameSet->getUuid()] = toCloud * scan->getTrafoToGlobal();
    }
    if (!database->isStructureLoaded())
        if (const int result = database->loadNodeStructure()) return result;

    RollbackGuard guard;
    if (const int result = wireIntoModel(context, object, sequence, guard)) return result;
    Uuid id = pointSet->getUuid();
    if (const int result = repository.addOrUpdateScan(SmartPtr<PointSet>(pointSet.get()), id)) return result;
    const int spatial = repository.createSpatialScan(id, *spatialScanParameters(sequence), *source);
    if (!IOMessages::isSuccess(spatial)) return spatial;

    // The offsets come keyed by frame, but the object lists them by position. Offsets 500, 0 and
    // 200 for frames A, B and C are sorted to B, C, A with 0, 200, 500.
    std::vector<std::pair<std::int64_t, Uuid>> byOffset;
    for (const auto& [frameId, offset] : source->scanOffsets()) byOffset.emplace_back(offset, frameId);
    std::stable_sort(byOffset.begin(), byOffset.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Mat4d<double>> frameTrafos;
    std::vector<std::int64_t> frameOffsets;
    for (const auto& [offset, frameId] : byOffset)
        if (const auto it = trafos.find(frameId); it != trafos.end()) {
            // Transform and offset are added together or not at all, so entry i of both lists
            // describes the same frame. A frame that got no transform above is left out of both.
            frameTrafos.push_back(it->second);
            frameOffsets.push_back(offset);
        }
    {
        AllocMain lock(context);
        object->frameTrafos(frameTrafos);
        object->frameOffsets(frameOffsets);
    }
    pointSet->setScanDataInterf({});
    guard.disarm();
    if (created) *created = object;
    return spatial;
}

// Differs from the octree variant in that the points come from the scans through a block
// interface, and that no normals are fitted and no frame transforms or offsets are stored.
int createMultiScanPointCloud(ModelContext* context, const SmartPtr<Sequence>& sequence,
                              const SequencePointCloud::ScanList& scans, const BoundingBox3d&,
                              SmartPtr<SequenceScan>* created)
{
    if (missingInput(context, sequence) || scans.empty()) return IOMessages::NoContext;
    ScanDataRepository& repository = *context->getScanRepository();
    SmartPtr<ScanDataMulti> pointSet(new ScanDataMulti(scans, String(L""), ScanData::HIGH_PRECISION_STORAGE_DIST_FACT));
    const SmartPtr<ScanDataInterf> block(new ScanDataBlockInterf(*pointSet));
    const SmartPtr<SequenceScan> object = newPointCloudObject(sequence, SmartPtr<ScanDataXYZ>(pointSet.get()), block);

    if (const int result = block->load(-1)) return result;
    RollbackGuard guard;
    if (const int result = wireIntoModel(context, object, sequence, guard)) return result;
    Uuid id = pointSet->getUuid();
    if (const int result = repository.addOrUpdateScan(SmartPtr<PointSet>(pointSet.get()), id)) return result;
    const int spatial = repository.createSpatialScan(id, *spatialScanParameters(sequence), *block);
    if (!IOMessages::isSuccess(spatial)) return spatial;
    // A failed unload still counts as a failure: the guard is armed, so even the finished spatial
    // scan is destroyed.
    if (const int result = block->unload()) return result;
    pointSet->setScanDataInterf({});
    guard.disarm();
    if (created) *created = object;
    return spatial;
}

} // namespace Tamv6m2p4i30t0
