/*
 * Gives the estimators one view of frames, targets and features, whether they come from a recorded
 * sequence or from a selection of its frames. SequenceFrames forwards to a folder if it has one
 * and otherwise uses its own list and id index. The sequenceData function wraps the containers of
 * a live sequence and routes pose changes back to it, while subsequence swaps in new containers
 * that refer to the source's objects.
 */
#include "src/Bundler/SequenceData.h"

#include "src/DataStructures/FieldFactory.h"
#include "src/DataStructures/Sequence.h"

#include <algorithm>
#include <unordered_map>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;

bool SequenceFrames::add(const FramePtr& frame)
{
    if (m_folder) return m_folder->add(frame);
    // The index decides on duplicates: a null frame or a repeated id is refused before the list is
    // touched. Its raw pointers stay valid because m_list holds the owning ones.
    if (!frame || !m_index.emplace(frame->id(), frame.get()).second) return false;
    m_list.push_back(frame);
    return true;
}

unsigned SequenceFrames::size() const
{
    return m_folder ? m_folder->size() : static_cast<unsigned>(m_list.size());
}

unsigned SequenceFrames::size(unsigned mask) const
{
    if (m_folder) return m_folder->size(mask);
    return static_cast<unsigned>(
        std::count_if(m_list.begin(), m_list.end(), [mask](const FramePtr& f) { return (f->flags() & mask) != 0; }));
}

Frame* SequenceFrames::get(const Uuid& id) const
{
    if (m_folder) return m_folder->get(id);
    const auto it = m_index.find(id);
    return it == m_index.end() ? nullptr : it->second;
}

Frame* SequenceFrames::get(unsigned position) const
{
    if (m_folder) return m_folder->get(position);
    return position < m_list.size() ? m_list[position].get() : nullptr;
}

std::vector<SequenceFrames::FramePtr> SequenceFrames::fields(const Frames::Predicate& predicate) const
{
    if (m_folder) return m_folder->fields(predicate);
    std::vector<FramePtr> out;
    // Without a folder, an empty predicate selects nothing rather than everything.
    if (!predicate) return out;
    for (const FramePtr& f : m_list)
        if (predicate(f.get())) out.push_back(f);
    return out;
}

SequenceData::SequenceData()
    : m_frames(std::make_shared<SequenceFrames>(createInitialised<Frames>())), m_targets(createInitialised<Targets>()), m_features(createInitialised<Features>()) {}

// Null containers are replaced by fresh ones because the accessors dereference them unchecked; the
// camera may stay null.
SequenceData::SequenceData(SmartPtr<Frames> frames, SmartPtr<Targets> targets, SmartPtr<Features> features,
                           SmartPtr<KyrCamera> camera, std::uint32_t flags)
    : m_frames(std::make_shared<SequenceFrames>(frames ? std::move(frames) : createInitialised<Frames>())),
      m_targets(targets ? std::move(targets) : createInitialised<Targets>()),
      m_features(features ? std::move(features) : createInitialised<Features>()),
      m_camera(std::move(camera)),
      m_flags(flags)
{
}

Feature* SequenceData::featureOf(const FramePtr& frame, const TargetPtr& target) const
{
    if (!frame || !target) return nullptr;
    return m_features->featureOf(frame, target);
}

int SequenceData::age(const Target* target) const
{
    if (!target) return 0;
    int age = 0;
    for (const FeaturePtr& f : m_features->featuresOfTarget(target->id())) {
        // The flags are tested independently, so a feature with both adds 5: two features with
        // only Valid and one with both give an age of 7.
        if (hasFlag(f->flags(), FeatureFlag::Valid)) age += 1;
        if (hasFlag(f->flags(), FeatureFlag::Has3D)) age += 4;
    }
    return age;
}

Frame* SequenceData::predecessor(const Frame* frame) const
{
    if (!frame) return nullptr;
    const unsigned n = m_frames->size();
    // Starting at 1 leaves the first frame without a predecessor and keeps i - 1 from wrapping;
    // the search is linear in the number of frames.
    for (unsigned i = 1; i < n; ++i)
        if (m_frames->get(i) == frame) return m_frames->get(i - 1);
    return nullptr;
}

void SequenceData::changedNotify(Frame* frame) const
{
    if (m_changed) m_changed(frame);
}

int SequenceData::subsequence(const SequenceData& source, const std::vector<FramePtr>& frames, int minimalCount)
{
    // New containers are created instead of emptying the old ones, so copies of this object that
    // share those keep their contents. The source must be a different object, as it is read after
    // this replacement. The change hook stays as it was.
    m_frames = std::make_shared<SequenceFrames>();
    m_targets = createInitialised<Targets>();
    m_features = createInitialised<Features>();
    m_camera = source.m_camera;
    m_flags = source.m_flags;

    std::unordered_map<Uuid, int, IndexKeyHash> counts;
    for (const FramePtr& frame : frames) {
        // A null or repeated frame is skipped whole, so its features cannot count twice towards
        // minimalCount.
        if (!frame || !m_frames->add(frame)) continue;
        for (const FeaturePtr& f : source.features().featuresOf(frame, [](Feature* x) {
                 return hasFlag(x->flags(), FeatureFlag::Valid);
             })) {
            if (m_features->add(f)) ++counts[f->target()];
        }
    }
    for (std::uint32_t i = 0; i < source.targets().size(); ++i) {
        Target* t = source.targets().get(i);
        const auto c = counts.find(t->id());
        // Targets without a counted feature are missing from counts and are left out even when
        // minimalCount is 0. Features of left-out targets stay in m_features.
        if (c != counts.end() && c->second >= minimalCount) m_targets->add(TargetPtr(t));
    }
    return 1;
}

int SequenceData::subsequence(const SequenceData& source, unsigned start, unsigned stop, unsigned step,
                              int minimalCount)
{
    const unsigned n = source.frames().size();
    std::vector<FramePtr> frames;
    // Guards n - 1 against wrapping when the source has no frames; the result is then empty.
    if (n > 0) {
        if (static_cast<int>(start) < 0) start = 0;
        if (step == 0) step = 1;
        // A stop of -1 arrives as the largest unsigned value and becomes the last index. With 10
        // frames, start 2, stop -1 and step 3, frames 2, 5 and 8 are taken.
        if (stop >= n) stop = n - 1;
        for (unsigned i = start; i <= stop; i += step) frames.emplace_back(source.frames().get(i));
    }
    return subsequence(source, frames, minimalCount);
}

Eigen::Matrix3d frameRotation(const Frame& frame)
{
    const Vek_1_1::Mat4d<double> m = frame.rotation();
    Eigen::Matrix3d R;
    // The 4x4 matrix is indexed row by row, so R(1, 2) is element 4 * 1 + 2 = 6.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) R(r, c) = m[static_cast<std::size_t>(4 * r + c)];
    return R;
}

void frameRotation(Frame& frame, const Eigen::Matrix3d& R)
{
    // Starting from the identity keeps the fourth row and column at 0, 0, 0, 1, as only the upper
    // 3x3 part is filled.
    Vek_1_1::Mat4d<double> m = Vek_1_1::Mat4d<double>::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[static_cast<std::size_t>(4 * r + c)] = R(r, c);
    frame.rotation(m);
}

Eigen::Vector3d framePosition(const Frame& frame)
{
    const Vek_1_1::Vec3d<double> p = frame.position();
    return {p.x, p.y, p.z};
}

void framePosition(Frame& frame, const Eigen::Vector3d& t) { frame.position(Vek_1_1::Vec3d<double>(t.x(), t.y(), t.z())); }

SequenceData sequenceData(Sequence& sequence)
{
    // The flags are passed by value, so later changes to them in data do not reach the sequence.
    SequenceData data(SmartPtr<Frames>(sequence.frames()), SmartPtr<Targets>(sequence.targets()),
                      SmartPtr<Features>(sequence.features()), SmartPtr<KyrCamera>(sequence.camera()),
                      sequence.flags());
    // The hook captures the sequence by reference, so the sequence must outlive the returned data
    // and its copies. A null frame reports the sequence itself as the changed object.
    data.changedHook([&sequence](Frame* frame) {
        sequence.changedNotify(&sequence, frame ? static_cast<Observer*>(frame) : &sequence);
    });
    return data;
}

} // namespace Tamv6m2p4i30t0
