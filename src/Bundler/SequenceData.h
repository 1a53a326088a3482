// The parts of a recorded sequence that the estimators and bundlers work on:
// its frames, targets and features, its camera and flags, with the look-ups
// they need. The containers and their objects are shared, not copied, so the
// results of an estimation land in the objects the caller holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>

#include "src/DataStructures/Features.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/Targets.h"

namespace Tamv6m2p4i30t0 {

// The frame list of a sequence: the frames of a folder, or a list of its own
// for a part of a sequence that shares frames with it (a frame sits in one
// folder only).
class SequenceFrames {
public:
    using FramePtr = Vek_1_1::SmartPtr<Frame>;

    explicit SequenceFrames(Vek_1_1::SmartPtr<Frames> folder = {}) : m_folder(std::move(folder)) {}

    bool add(const FramePtr& frame);
    unsigned size() const;
    // Frames whose flags share a bit with `mask`.
    unsigned size(unsigned mask) const;
    Frame* get(const Uuid& id) const;
    Frame* get(unsigned position) const;
    std::vector<FramePtr> fields(const Frames::Predicate& predicate) const;

private:
    Vek_1_1::SmartPtr<Frames> m_folder;
    std::vector<FramePtr> m_list;
    std::unordered_map<Uuid, Frame*, IndexKeyHash> m_index;
};

class SequenceData {
public:
    using FramePtr = Vek_1_1::SmartPtr<Frame>;
    using TargetPtr = Vek_1_1::SmartPtr<Target>;
    using FeaturePtr = Vek_1_1::SmartPtr<Feature>;
    using FeatureList = std::vector<FeaturePtr>;
    // Told of a frame whose pose changed (null: the whole sequence).
    using ChangedHook = std::function<void(Frame*)>;

    // Fresh, empty containers and no camera.
    SequenceData();
    SequenceData(Vek_1_1::SmartPtr<Frames> frames, Vek_1_1::SmartPtr<Targets> targets,
                 Vek_1_1::SmartPtr<Features> features, Vek_1_1::SmartPtr<KyrCamera> camera, std::uint32_t flags = 0);

    SequenceFrames& frames() const { return *m_frames; }
    Targets& targets() const { return *m_targets; }
    Features& features() const { return *m_features; }
    KyrCamera* camera() const { return m_camera.get(); }
    std::uint32_t flags() const { return m_flags; }
    void flags(std::uint32_t v) { m_flags = v; }
    void changedHook(ChangedHook hook) { m_changed = std::move(hook); }

    Target* target(const Uuid& id) const { return m_targets->get(id); }
    Feature* featureOf(const FramePtr& frame, const TargetPtr& target) const;
    // All features of the frame (or target), whatever their flags.
    FeatureList featuresOf(const FramePtr& frame) const { return m_features->featuresOf(frame); }
    FeatureList featuresOf(const TargetPtr& target) const { return m_features->featuresOf(target); }
    // Image features of the target once, 3-D features four times; 0 for null.
    int age(const Target* target) const;
    // The frame before this one in the frame list; null for the first, a
    // frame not in the list and null.
    Frame* predecessor(const Frame* frame) const;
    void changedNotify(Frame* frame) const;

    // This sequence made of the given frames of `source`, their features with
    // flag 0x1, and the source targets with at least `minimalCount` of those
    // features; the objects are the source's own. Keeps the camera and flags.
    int subsequence(const SequenceData& source, const std::vector<FramePtr>& frames, int minimalCount);
    // Frames start, start + step, ... up to stop (step 0 counts as 1; a stop
    // beyond the last frame, -1 included, as the last frame).
    int subsequence(const SequenceData& source, unsigned start, unsigned stop, unsigned step, int minimalCount);

private:
    std::shared_ptr<SequenceFrames> m_frames;
    Vek_1_1::SmartPtr<Targets> m_targets;
    Vek_1_1::SmartPtr<Features> m_features;
    Vek_1_1::SmartPtr<KyrCamera> m_camera;
    std::uint32_t m_flags = 0;
    ChangedHook m_changed;
};

class Sequence;

// The estimators' view of a recorded sequence: its own frames, targets,
// features and camera (shared, so results land in the sequence) and its
// flags. A changed pose asks the sequence to display itself again.
SequenceData sequenceData(Sequence& sequence);

// World-to-camera rotation R of a frame (a world point X at R·X + position).
Eigen::Matrix3d frameRotation(const Frame& frame);
void frameRotation(Frame& frame, const Eigen::Matrix3d& R);
Eigen::Vector3d framePosition(const Frame& frame);
void framePosition(Frame& frame, const Eigen::Vector3d& t);

inline bool hasFlag(std::uint32_t flags, std::uint32_t bit) { return (flags & bit) != 0; }

} // namespace Tamv6m2p4i30t0
