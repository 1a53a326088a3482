/*
 * Turns a window of frames, targets and features into plain arrays for the solver and carries the
 * results back through the same indices. load() numbers frames and targets by their place in the
 * window, so entry i of the problem and entry i of the window describe the same object.
 * markOutliers() and the write functions rely on that pairing, so the window's vectors must keep
 * their order and length after load(). Writing frames starts at the fixed count, which leaves held
 * poses untouched.
 */
#include "src/Bundler/BundleWindow.h"

#include <algorithm>
#include <cfloat>
#include <unordered_map>

#include "src/Bundler/Estimator.h"
#include "src/Bundler/ProjectionModel.h"
#include "src/Bundler/Variables.h"

namespace Tamv6m2p4i30t0 {

namespace {

using FeatureList = SequenceData::FeatureList;
using IndexOf = std::unordered_map<Uuid, int, IndexKeyHash>;

struct Entry {
    // The feature pointer is borrowed, so the list it came from must outlive the entry.
    int target, frame;
    Feature* feature;
};

// Observations of the window's pairs by the first camera, by target then
// frame, one per pair.
std::vector<Entry> entries(const FeatureList& features, const IndexOf& frameIndex, const IndexOf& targetIndex)
{
    std::vector<Entry> out;
    out.reserve(features.size());
    for (const SequenceData::FeaturePtr& f : features) {
        const auto fi = frameIndex.find(f->frame());
        const auto ti = targetIndex.find(f->target());
        if (f->cam() != 0 || fi == frameIndex.end() || ti == targetIndex.end()) continue;
        out.push_back({ti->second, fi->second, f.get()});
    }
    // std::unique drops only neighbouring equals, so the sort has to come first: the (target,
    // frame) pairs (1,0), (0,2), (1,0) become (0,2), (1,0), (1,0) and then (0,2), (1,0).
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        return a.target != b.target ? a.target < b.target : a.frame < b.frame;
    });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const Entry& a, const Entry& b) { return a.target == b.target && a.frame == b.frame; }),
              out.end());
    return out;
}

// Fills both lists in step, so owners[e] is the feature behind obs[e]; `fill` supplies only the
// values and the weight.
template <typename Fill>
void observations(const std::vector<Entry>& list, std::vector<BundleObservation>& obs, FeatureList& owners, Fill fill)
{
    obs.clear();
    owners.clear();
    obs.reserve(list.size());
    owners.reserve(list.size());
    for (const Entry& e : list) {
        BundleObservation o;
        o.frame = e.frame;
        o.target = e.target;
        fill(*e.feature, o);
        obs.push_back(o);
        owners.emplace_back(e.feature);
    }
}

void clearWhereRejected(const std::vector<BundleObservation>& obs, const FeatureList& owners, std::uint32_t flag)
{
    for (std::size_t e = 0; e < obs.size(); ++e) {
        Feature& f = *owners[e];
        if (hasFlag(f.flags(), flag) && obs[e].weight < DBL_EPSILON) f.flags(f.flags() & ~flag);
    }
}

void writePose(Frame& frame, const double q[4], const double t[3])
{
    frame.quaternion(Vek_1_1::Vec4d<double>(q[0], q[1], q[2], q[3]));
    frame.position(Vek_1_1::Vec3d<double>(t[0], t[1], t[2]));
}

} // namespace

void BundleWindow::load(const FeatureList& image, const FeatureList& points)
{
    IndexOf frameIndex, targetIndex;
    // A fresh problem drops whatever an earlier load() left, so the fixed counts have to be copied
    // in after it.
    problem = BundleProblem();
    problem.fixedFrames = fixedFrames;
    problem.fixedTargets = fixedTargets;
    problem.frames.resize(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Vek_1_1::Vec4d<double> q = frames[i]->quaternion();
        const Vek_1_1::Vec3d<double> t = frames[i]->position();
        BundleFrame& b = problem.frames[i];
        b.quaternion[0] = q.x; b.quaternion[1] = q.y; b.quaternion[2] = q.z; b.quaternion[3] = q.w;
        b.position[0] = t.x; b.position[1] = t.y; b.position[2] = t.z;
        // The id leads to the window position; for a repeated id emplace keeps the first position.
        frameIndex.emplace(frames[i]->id(), static_cast<int>(i));
    }
    problem.targets.resize(targets.size());
    for (std::size_t j = 0; j < targets.size(); ++j) {
        const Vek_1_1::Vec3d<double>& p = targets[j]->position();
        BundleTarget& b = problem.targets[j];
        b.position[0] = p.x; b.position[1] = p.y; b.position[2] = p.z;
        targetIndex.emplace(targets[j]->id(), static_cast<int>(j));
    }

    observations(entries(image, frameIndex, targetIndex), problem.image, imageFeatures,
                 [](const Feature& f, BundleObservation& o) {
                     // Image values are scaled by ten: a positionLin() of (1.5, -0.2) becomes (15,
                     // -2).
                     o.value[0] = f.positionLin().x * 10.0;
                     o.value[1] = f.positionLin().y * 10.0;
                     o.weight = Estimator::featureWeight(&f);
                 });
    observations(entries(points, frameIndex, targetIndex), problem.points, pointFeatures,
                 [](const Feature& f, BundleObservation& o) {
                     const Vek_1_1::Vec3d<double>& P = f.position3D();
                     o.value[0] = P.x; o.value[1] = P.y; o.value[2] = P.z;
                     // The two weights multiply, so a zero in either one gives the equation zero
                     // weight.
                     o.weight = Estimator::featureWeight(&f, P) * Estimator::featureWeight(&f);
                 });
}

void BundleWindow::markOutliers() const
{
    clearWhereRejected(problem.image, imageFeatures, FeatureFlag::Valid);
    clearWhereRejected(problem.points, pointFeatures, FeatureFlag::Has3D);
}

void BundleWindow::writeTargets(int from) const
{
    // A negative start is raised to 0 before the cast, which would otherwise turn -1 into a huge
    // index and write nothing.
    for (std::size_t j = static_cast<std::size_t>(std::max(from, 0)); j < targets.size(); ++j) {
        const double* p = problem.targets[j].position;
        targets[j]->position(Vek_1_1::Vec3d<double>(p[0], p[1], p[2]));
    }
}

void BundleWindow::writeFrames() const
{
    for (std::size_t i = static_cast<std::size_t>(fixedFrames); i < frames.size(); ++i)
        writePose(*frames[i], problem.frames[i].quaternion, problem.frames[i].position);
}

void BundleWindow::writeFrames(const Variables& current) const
{
    for (std::size_t i = static_cast<std::size_t>(fixedFrames); i < frames.size(); ++i) {
        double q[4];
        // Each frame has four quaternion values and six parameters, the last three being the
        // position: frame 2 reads from quaternions + 8, parameters + 12 and, for the position,
        // parameters + 15.
        ProjectionModel::composeRotation(current.quaternions + 4 * i, current.parameters + 6 * i, q);
        writePose(*frames[i], q, current.parameters + 6 * i + 3);
    }
}

} // namespace Tamv6m2p4i30t0
