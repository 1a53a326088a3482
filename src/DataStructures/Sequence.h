// One recorded scan sequence in the host tree: its frames, the features and
// targets tracked over them, the line features and line targets, the camera
// models, the per-sequence settings and, in bits 16 to 27 of "flags", the
// processing state. It also carries the point density grid of its scan
// points (with a lock of its own) and the capture that replays its recording.
#pragma once

#include "src/DataStructures/SequenceCapture.h"
#include "src/DataStructures/SequenceLock.h"
#include "src/DataStructures/VoxelGrid.h"

#include "TamBase/Uuid.h"
#include "TamLib/BaseViewer.h"
#include "TamLib/TreeObjects.h"
#include "VekCamCal/CameraSensor.h"

#include <atomic>
#include <cstdarg>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class KyrCamera;

namespace Tamv6m2p4i30t0 {

class Feature;
class Features;
class Frame;
class Frames;
class LineFeatures;
class LineTargets;
class Target;
class Targets;

// The colour camera's sensor as the frames' depth data hold it.
class SequenceCameraSensor : public Vek_1_1::RefCounted {
public:
    explicit SequenceCameraSensor(std::shared_ptr<const CameraSensor> sensor) : m_sensor(std::move(sensor)) {}
    const std::shared_ptr<const CameraSensor>& sensor() const { return m_sensor; }

private:
    std::shared_ptr<const CameraSensor> m_sensor;
};

class Sequence : public Transform {
public:
    using Grid = VoxelGrid<unsigned int, Vek_1_1::Vec3d<double>>;
    using FramePtr = Vek_1_1::SmartPtr<Frame>;
    using FeaturePtr = Vek_1_1::SmartPtr<Feature>;
    using TargetPtr = Vek_1_1::SmartPtr<Target>;
    using SensorPtr = Vek_1_1::SmartPtr<const SequenceCameraSensor>;
    using TargetPredicate = std::function<bool(const Target*)>;

    // Bits of "flags" besides the processing state.
    enum Flag : std::uint32_t {
        Started3D = 0x1,
        DepthDelivered = 0x2,
        Sparse3DChannel = 0x4,
        DynamicDisplay = 0x10,
        TargetsDisplayed = 0x100,
        ReducedWorkload = 0x1000,
        ScansUnloaded = 0x2000,
        UnloaderTreated = 0x4000,
    };
    // Processing state bits (bits 16 to 27 of "flags").
    enum State : std::uint32_t {
        Captured = 0x10000,
        Replayed = 0x20000,
        Registered = 0x40000,
        ColorSmoothed = 0x80000,
        StrayPointsRemoved = 0x100000,
        PointCloudCreated = 0x200000,
        RingMarkersDetected = 0x400000,
    };
    static constexpr std::uint32_t kStateMask = 0x0FFF0000;
    static constexpr std::uint32_t kProcessedMask = 0x3E0000;
    static constexpr std::uint32_t kLastFieldToken = 6;

    struct FieldDef {
        std::uint32_t index;
        const wchar_t* name;
        const Vek_1_1::TamClass* (*cls)();
    };

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    static const AttrTable& attrTable();
    // Index, name and class of the child containers, ended by {7, ""}.
    static const std::vector<FieldDef>& fieldTable();
    // A new sequence when `className` is the class name, otherwise null.
    static Vek_1_1::SmartPtr<Sequence> createField(const Vek_1_1::String& className);

    Sequence();
    ~Sequence() override;
    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return 18; }
    std::uint32_t getLastFieldToken() const { return kLastFieldToken; }
    Vek_1_1::SmartPtr<AttrContainer> duplicate(int createType = CreateType::Copy) const override;

    // An empty name is 0xFFFFFFFF; a name outside the table 0xFFFFFFFF too.
    std::uint32_t getFieldToken(const Vek_1_1::String& name) const;
    Vek_1_1::String getFieldName(std::uint32_t index) const;

    bool mayCopyTo(const Object*) const override { return false; }
    bool isKyrSequence() const { return true; }
    bool isLevelingAllowed() const { return true; }
    bool isMatchingParent(const Object* parent) const;
    bool isMatchingChild(const Object* child) const;
    Vek_1_1::String getDisplayName() const override;

    // Attributes (getters answer the zero value when the attribute is missing).
    Uuid id() const;
    void id(const Uuid& v);
    std::uint32_t flags() const;
    void flags(const std::uint32_t& v);
    double accuracy() const;
    void accuracy(const double& v);
    std::uint64_t timestamp() const;
    void timestamp(const std::uint64_t& v);
    std::uint32_t startIndex() const;
    void startIndex(const std::uint32_t& v);
    std::uint32_t stopIndex() const;
    void stopIndex(const std::uint32_t& v);
    int ObjectHideType() const;
    void ObjectHideType(const int& v);
    double filterMaxDistance() const;
    void filterMaxDistance(const double& v);
    bool loopMarkerDetection() const;
    void loopMarkerDetection(const bool& v);
    int loopInitMode() const;
    void loopInitMode(const int& v);
    int interpolateSparse() const;
    void interpolateSparse(const int& v);
    int scanColor() const;
    void scanColor(const int& v);

    // Child containers (null when absent).
    Frames* frames() const;
    Targets* targets() const;
    Features* features() const;
    LineTargets* lineTargets() const;
    LineFeatures* lineFeatures() const;
    KyrCamera* camera() const;
    KyrCamera* cameralin() const;

    // Mode 0 writes the whole sequence as a model file (format 2); other modes write nothing and answer 0.
    int writeTo(const Vek_1_1::String& path, int mode) const;
    using AttrContainer::writeTo;
    // Makes sure the "Video" and "Recording" folders and the feature and target containers are in the tree.
    void inQUARN();

    // Takes the colour camera from the open capture's calibration and device; 1 without an open capture.
    virtual int camera(SequenceCapture* capture);
    SensorPtr cameraSensor() const;
    void cameraSensor(SensorPtr sensor);

    int changedNotify(Observer* changed, Observer* info) override;
    // A display request: "Kyr:DisplaySequence" unless dynamic display skips a frame without pose.
    virtual int changedNotify(Sequence* sequence, Observer* changed);
    // The sequence's own actions (command attribute).
    virtual int changedNotify(Attribute* changed, Observer* info);

    // --- content -------------------------------------------------------------
    bool add(const FeaturePtr& feature);
    bool add(const FeaturePtr& feature, const FramePtr& frame, const TargetPtr& target);
    bool add(const FramePtr& frame);
    bool add(const TargetPtr& target);
    bool remove(const FeaturePtr& feature);
    bool remove(const FramePtr& frame);
    bool remove(const std::vector<FramePtr>& frames, bool informRepository);
    bool remove(const TargetPtr& target);
    void reset();

    // --- lookups -------------------------------------------------------------
    Feature* feature(std::uint32_t index) const;
    Feature* featureOf(const FramePtr& frame, const TargetPtr& target) const;
    std::vector<FeaturePtr> featuresOf(const FramePtr& frame) const;
    std::vector<FeaturePtr> featuresOf(const TargetPtr& target) const;
    Target* target(const Uuid& id) const;
    Target* target(std::uint32_t index) const;
    std::vector<TargetPtr> targetsOf(const FramePtr& frame, const TargetPredicate& keep = {}) const;
    std::vector<FeaturePtr> correspondingFeaturesOf(const FramePtr& a, const FramePtr& b) const;
    int age(const Target* target) const;
    // n = -1 is the newest key frame, -2 the one before; 0 and positive n find nothing.
    Frame* keyframe(int n, int* position = nullptr) const;
    Frame* finderFrame() const;
    Frame* predecessor(const Frame* frame) const;
    Frame* successor(const Frame* frame) const;
    // The loaded points of all frames (each scan read under its point-data read lock).
    unsigned numScanPoints() const;

    // --- processing state and history ----------------------------------------
    std::uint32_t processState() const;
    // Replaces the state bits by those of `state` and asks the host to refresh the object.
    void processState(std::uint32_t state);
    void processAddState(std::uint32_t bits);
    void processClearState(std::uint32_t bits);
    bool processDone() const;
    // Adds a history entry (text truncated to 1023 characters).
    bool history(const wchar_t* step, const wchar_t* format, ...);
    std::vector<Vek_1_1::SmartPtr<const ScanHistoryEntry>> history() const;

    // The output transform a new sequence starts with: the identity rotated by
    // -90 degrees about the x axis (y goes to -z, z to +y).
    static Vek_1_1::Mat4d<double> defaultTrafoOut();

    // --- names ---------------------------------------------------------------
    static Vek_1_1::String decorateName(const Vek_1_1::String& name);
    static Vek_1_1::String undecorateName(const Vek_1_1::String& name);

    // --- sub-sequences -------------------------------------------------------
    int subsequence(const Sequence* source, const std::vector<FramePtr>& frames, int minObservations);
    int subsequence(const Sequence* source, std::uint32_t start, std::uint32_t stop, std::uint32_t step,
                    int minObservations);
    // Moves the frames into a new sequence (not placed in the tree); null for an empty list.
    Vek_1_1::SmartPtr<Sequence> cutOffSubSequence(const std::vector<FramePtr>& frames);

    // --- display, views, recording, background work --------------------------
    void dynamicDisplay(bool on);
    void createTrackingDetailsView();
    // The sequence's own capture on its recording, opened when it is not open
    // yet; never null, but it may stay closed.
    SequenceCapture* getImageLoadCapture(Object* parent = nullptr);
    void updateScanPath();
    // Sleeps in seconds while tasks hold the sequence (a negative maximum waits until they end).
    void waitForFunctors(int maxSeconds);
    int pendingTasks() const { return m_pendingTasks.load(); }

    // --- point density grid --------------------------------------------------
    Grid& getPointDensityGrid() { return m_grid; }
    const Grid& getPointDensityGrid() const { return m_grid; }
    void aquirePointDensityGridLock() { m_gridLock.enter(); }
    void releasePointDensityGridLock() { m_gridLock.leave(); }
    int pointDensityGridLockDepth() const { return m_gridLock.depth(); }
    // Counts the scan points of the newest frame not counted yet.
    void updatePointDensityGrid();

    // The one lock of the tracking program on this sequence's poses, targets
    // and features: the per-frame program holds it for a frame and the
    // asynchronous local adjustment for its run, so the two never overlap.
    SequenceLock& trackingLock() { return m_trackingLock; }
    // A multi-frame sparse snapshot is owed to the next frame of this sequence
    // that has sparse depth only. Read and written on the tracking thread only.
    bool pendingSparseSnapshot() const { return m_pendingSparseSnapshot; }
    void pendingSparseSnapshot(bool v) { m_pendingSparseSnapshot = v; }
    // Frames since the line tracker last detected new segments; 9999 for a new
    // sequence, so that its first frames detect. Tracking thread only.
    int framesSinceLineDetection() const { return m_framesSinceLineDetection; }
    void framesSinceLineDetection(int v) { m_framesSinceLineDetection = v; }

protected:
    int readBody(ReadContext& context) override;
    void adoptRead(AttrContainer& staging) override;

private:
    friend class SequenceTaskHandle;

    void createFields();
    void setDefaults();
    void rebuildGrid();
    void repairAfterRead();
    void rejoinSharedFolders();
    std::vector<Frame*> frameList() const;
    void removeChildNamed(const Vek_1_1::String& name);
    Vek_1_1::String uniqueCutOffName() const;
    void copyVideoInto(Sequence& target);
    void copyRecordingInto(Sequence& target);
    int onAction(Attribute& changed, Observer* info);
    int displaySequence();
    int openView(Attribute& changed, Observer* info);
    int activateOrOpen(Attribute& changed);
    void titleAndShow(BaseViewer& view, bool moreDetails);

    std::atomic<int> m_pendingTasks{0};
    // A display refresh is queued for the user-interface thread and has not
    // run yet: later requests join it (it shows the state of when it runs).
    std::atomic<bool> m_displayQueued{false};
    Grid m_grid;
    double m_targetPtDistance = 0.002;
    SequenceLock m_gridLock;
    SequenceLock m_sequenceLock;
    SequenceLock m_trackingLock;
    bool m_pendingSparseSnapshot = false;
    int m_framesSinceLineDetection = 9999;
    const std::unique_ptr<SequenceCapture> m_imageLoadCapture = SequenceCapture::create();
    mutable std::mutex m_sensorMutex;
    SensorPtr m_cameraSensor;
};

// Counts once in a sequence's pending tasks while it holds the sequence.
class SequenceTaskHandle {
public:
    SequenceTaskHandle() = default;
    explicit SequenceTaskHandle(Vek_1_1::SmartPtr<Sequence> sequence) { *this = std::move(sequence); }
    ~SequenceTaskHandle() { drop(); }
    SequenceTaskHandle(const SequenceTaskHandle& other) : SequenceTaskHandle(other.m_sequence) {}
    SequenceTaskHandle& operator=(const SequenceTaskHandle& other)
    {
        if (this != &other) *this = other.m_sequence;
        return *this;
    }
    // Holds `sequence` (dropping the one held before).
    SequenceTaskHandle& operator=(Vek_1_1::SmartPtr<Sequence> sequence)
    {
        if (sequence) sequence->m_pendingTasks.fetch_add(1);
        drop();
        m_sequence = std::move(sequence);
        return *this;
    }
    Sequence* get() const { return m_sequence.get(); }
    Sequence* operator->() const { return m_sequence.get(); }
    explicit operator bool() const { return static_cast<bool>(m_sequence); }

private:
    void drop()
    {
        if (m_sequence) m_sequence->m_pendingTasks.fetch_sub(1);
        m_sequence.reset();
    }
    Vek_1_1::SmartPtr<Sequence> m_sequence;
};

} // namespace Tamv6m2p4i30t0
