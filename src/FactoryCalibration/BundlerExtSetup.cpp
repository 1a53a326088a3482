// Set-up of BundlerExt's problem from a sequence, write-back of its result
// and the sequence entry points.
#include "src/FactoryCalibration/BundlerExt.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"
#include "src/FactoryCalibration/RotationQuaternion.h"
#include "src/ProjectionDerivatives/ParameterLayout.h"

#include <opencv2/core/eigen.hpp>

namespace Tamv6m2p4i30t0 {

namespace PD = Kyr::ProjectionDerivatives;

namespace {

// Turns cameras, frames and targets into the parameter vector and equation lists of the solver,
// and writes the solved parameters back. The sequence entry points feed each other: one picks the
// marked frames, the next adds the targets, and the last sets up, solves and writes back.
// Variables come before equations, because the number of extrinsic sets limits which features are
// usable. Block k of the vector belongs to entry k of the list it came from, so the lists must
// keep their order until the write-back is done.
constexpr std::uint32_t kFrameTake = 0x1;
constexpr std::uint32_t kFrameFixed = 0x2;
// Has the same value as kFrameFixed but is tested on a target's flags, not a frame's.
constexpr std::uint32_t kTargetFixed = 0x2;
constexpr std::uint32_t kTargetFixedZ = 0x8;
constexpr std::uint32_t kFeatureImage = 0x1;
constexpr std::uint32_t kFeaturePoint = 0x4;
constexpr std::uint32_t kFeatureLowWeight = 0x400;

// Writes a pose block (v = 0, t, qref) and numbers its active parameters.
void setPose(VariablesExt& vars, int first, const Eigen::Vector3d& t, const Eigen::Vector4d& qref)
{
    // With a zero increment the whole start rotation sits in qref.
    vars.params.segment<3>(first + PD::kPoseIncrement).setZero();
    vars.params.segment<3>(first + PD::kPoseTranslation) = t;
    vars.params.segment<4>(first + PD::kPoseReference) = qref;
}

} // namespace

void BundlerExt::setupVariables(VariablesExt& vars, CameraList* cameras, FrameList& frames, TargetList& targets)
{
    // Without a camera list there is one extrinsic set at the identity. It stays fixed, and the
    // frame poses alone carry the motion.
    const int extrinsics = cameras ? static_cast<int>(cameras->size()) : 1;
    vars.resize(1, extrinsics, static_cast<int>(frames.size()), static_cast<int>(targets.size()));
    // The leading 100.0 equals the factor setupEquations puts on image coordinates. None of the
    // five is marked active, so the solver does not adjust them.
    vars.params.segment<5>(vars.idxIntrinsic(0)) << 100.0, 0.0, 0.0, 1.0, 0.0;

    // Which parameters stay fixed (activeIndex -1 after resize); numbered below.
    Eigen::VectorXi active = Eigen::VectorXi::Zero(vars.numVariables());
    if (cameras) {
        for (int k = 0; k < extrinsics; ++k) {
            const int first = vars.idxExtrinsic(k);
            cv::Mat R, t;
            (*cameras)[k]->getExtrinsicParameters(R, t);
            Eigen::Matrix3d Re;
            cv::cv2eigen(R, Re);
            // at<double> does not convert: R and t have to arrive as double matrices, t with three
            // elements.
            setPose(vars, first, {t.at<double>(0), t.at<double>(1), t.at<double>(2)}, unitQuaternionOf(Re));
            // The rotation can be held per axis, the position only as a whole. A camera listed in
            // all four sets contributes no active parameter, though its features still give
            // equations.
            active[first + 0] = fixCamRotationsX.count(k) ? 0 : 1;
            active[first + 1] = fixCamRotationsY.count(k) ? 0 : 1;
            active[first + 2] = fixCamRotationsZ.count(k) ? 0 : 1;
            active.segment<3>(first + PD::kPoseTranslation).setConstant(fixCamPositions.count(k) ? 0 : 1);
        }
    } else {
        setPose(vars, vars.idxExtrinsic(0), Eigen::Vector3d::Zero(), {1.0, 0.0, 0.0, 0.0});
    }
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const Frame& frame = *frames[k];
        const int first = vars.idxFrame(static_cast<int>(k));
        const Vek_1_1::Vec3d<double> t = frame.position();
        const Vek_1_1::Vec4d<double> q = frame.quaternion(); // (w, x, y, z) in (x, y, z, w)
        // The frame keeps w in the member x, so the members are passed straight on and w lands
        // first, as in the identity {1, 0, 0, 0} above. updateFrames relies on the same order.
        setPose(vars, first, {t.x, t.y, t.z}, {q.x, q.y, q.z, q.w});
        active.segment<6>(first).setConstant((frame.flags() & kFrameFixed) ? 0 : 1);
    }
    for (std::size_t j = 0; j < targets.size(); ++j) {
        const Target& target = *targets[j];
        const int first = vars.idxTarget(static_cast<int>(j));
        const Vek_1_1::Vec3d<double>& P = target.position();
        vars.params.segment<3>(first) << P.x, P.y, P.z;
        const bool fixed = (target.flags() & kTargetFixed) != 0;
        active[first] = active[first + 1] = fixed ? 0 : 1;
        // Flags 0x8 leave x and y free and hold z; 0x2 holds all three, whether 0x8 is set or not.
        active[first + 2] = (fixed || (target.flags() & kTargetFixedZ)) ? 0 : 1;
    }
    // Active parameters are numbered without gaps in parameter order: flags 0 1 1 0 1 give the
    // indices -1 0 1 -1 2.
    int counter = 0;
    for (int p = 0; p < vars.numVariables(); ++p)
        if (active[p]) vars.activeIndex[p] = counter++;
}

// Works in two passes: the first collects the usable features and counts equations and rows, the
// second fills arrays of exactly that size. Both must test the same flag bits, or n and row would
// run past the arrays or leave entries unset. Equations end up ordered by target, then by frame. A
// negative extrinsicSets sets the camera limit to 16.
void BundlerExt::setupEquations(TargetList& targets, FrameList& frames, Vek_1_1::SmartPtr<Sequence> sequence,
                                EquationsExt& equations, int extrinsicSets)
{
    KYR_LOG(1000, "using %d targets", static_cast<int>(targets.size()));
    KYR_LOG(1000, "using %d frames", static_cast<int>(frames.size()));
    // A feature of a camera without extrinsic set would make the models read
    // past the parameter array: it gives no equation.
    const unsigned extrinsics = extrinsicSets < 0 ? 16u : static_cast<unsigned>(extrinsicSets);

    // Fetched once per frame rather than once per target and frame. The lists also hold the
    // pointers that the raw ones in Entry refer to, so they must outlive the second pass.
    std::vector<std::vector<Sequence::FeaturePtr>> featuresOfFrame(frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) featuresOfFrame[k] = sequence->featuresOf(frames[k]);

    struct Entry {
        const Feature* feature;
        int frame, target;
    };
    std::vector<Entry> entries;
    int count = 0, rows = 0, skipped = 0;
    for (std::size_t j = 0; j < targets.size(); ++j) {
        const Uuid& id = targets[j]->id();
        for (std::size_t k = 0; k < frames.size(); ++k)
            for (const Sequence::FeaturePtr& feature : featuresOfFrame[k]) {
                if (!(feature->target() == id)) continue;
                const std::uint32_t flags = feature->flags();
                // A feature with neither an image position nor a 3D point has nothing to compare
                // with an estimate.
                if (!(flags & (kFeatureImage | kFeaturePoint))) continue;
                if (feature->cam() >= extrinsics) {
                    ++skipped;
                    continue;
                }
                entries.push_back({feature.get(), static_cast<int>(k), static_cast<int>(j)});
                // The comma puts both updates under the if. A feature with both bits passes here
                // and on the next line: 2 equations with 2 + 3 = 5 rows.
                if (flags & kFeatureImage) ++count, rows += 2;
                if (flags & kFeaturePoint) ++count, rows += 3;
            }
    }
    KYR_LOG(1000, "using %d measurements", count);
    if (skipped > 0)
        KYR_LOG(5, "%d features name a camera without extrinsic set (%u sets); they give no equation", skipped,
                extrinsics);

    equations.intrinsicIdx.resize(count);
    equations.extrinsicIdx.resize(count);
    equations.frameIdx.resize(count);
    equations.targetIdx.resize(count);
    equations.values.resize(rows);
    equations.weights = Eigen::VectorXd::Ones(rows);
    int n = 0, row = 0;
    for (const Entry& e : entries) {
        const Feature& f = *e.feature;
        // Advances only n; the caller moves row, since the two kinds of equation differ in length.
        const auto add = [&](int intrinsic) {
            equations.intrinsicIdx[n] = intrinsic;
            equations.extrinsicIdx[n] = static_cast<int>(f.cam());
            equations.frameIdx[n] = e.frame;
            equations.targetIdx[n] = e.target;
            ++n;
        };
        if (f.flags() & kFeatureImage) {
            add(0);
            equations.values[row] = 100.0 * f.positionLin().x;
            equations.values[row + 1] = 100.0 * f.positionLin().y;
            // The cost squares the weighted residual, so such a point counts 1e-6 of a normal one.
            if (f.flags() & kFeatureLowWeight) equations.weights.segment<2>(row).setConstant(0.001);
            row += 2;
        }
        if (f.flags() & kFeaturePoint) {
            // The index -1 makes the normal equations choose the model without intrinsics, whose
            // rows are the three coordinates set below.
            add(-1);
            equations.values.segment<3>(row) << f.position3D().x, f.position3D().y, f.position3D().z;
            row += 3;
        }
    }
}

void BundlerExt::updateCameras(CameraList* cameras, const VariablesExt& vars)
{
    // Without cameras the extrinsic set was only the fixed identity, so there is nothing to hand
    // back.
    if (!cameras) return;
    // The smaller count keeps both the list and the parameter vector within bounds should their
    // sizes differ.
    const int count = std::min(static_cast<int>(cameras->size()), vars.numExtrinsics);
    for (int k = 0; k < count; ++k) {
        const int first = vars.idxExtrinsic(k);
        cv::Mat R, t;
        // The explicit Matrix3d gives eigen2cv an evaluated matrix, and R becomes a double matrix,
        // the type that setupVariables reads back.
        cv::eigen2cv(Eigen::Matrix3d(vars.poseRotation(first)), R);
        cv::eigen2cv(Eigen::Vector3d(vars.poseTranslation(first)), t);
        (*cameras)[k]->setExtrinsicParameters(R, t);
    }
}

void BundlerExt::updateFrames(const VariablesExt& vars, const FrameList& frames)
{
    const int count = std::min(static_cast<int>(frames.size()), vars.numFrames);
    for (int k = 0; k < count; ++k) {
        const int first = vars.idxFrame(k);
        const Eigen::Vector3d t = vars.poseTranslation(first);
        const Eigen::Vector4d q = vars.poseQuaternion(first);
        frames[k]->position(Vek_1_1::Vec3d<double>{t.x(), t.y(), t.z()});
        frames[k]->quaternion(Vek_1_1::Vec4d<double>(q[0], q[1], q[2], q[3]));
    }
}

void BundlerExt::updateTargets(const VariablesExt& vars, const TargetList& targets)
{
    const int count = std::min(static_cast<int>(targets.size()), vars.numTargets);
    for (int j = 0; j < count; ++j) {
        const Eigen::Vector3d P = vars.params.segment<3>(vars.idxTarget(j));
        targets[j]->position(Vek_1_1::Vec3d<double>{P.x(), P.y(), P.z()});
    }
}

// Pairs block k with the k-th frame of the whole sequence, so it fits only variables set up from
// all frames in that order. After a selection of frames, use the overload that takes the list.
void BundlerExt::updateFrames(const VariablesExt& vars, Vek_1_1::SmartPtr<Sequence> sequence)
{
    FrameList frames;
    for (unsigned k = 0; k < sequence->frames()->size(); ++k) frames.emplace_back(sequence->frames()->get(k));
    updateFrames(vars, frames);
}

void BundlerExt::updateTargets(const VariablesExt& vars, Vek_1_1::SmartPtr<Sequence> sequence)
{
    TargetList targets;
    for (std::uint32_t j = 0; j < sequence->targets()->size(); ++j) targets.emplace_back(sequence->target(j));
    updateTargets(vars, targets);
}

ResultExt BundlerExt::bundle(Vek_1_1::SmartPtr<Sequence> seq, CameraList* cameras)
{
    FrameList frames;
    for (unsigned k = 0; k < seq->frames()->size(); ++k) {
        Frame* frame = seq->frames()->get(k);
        // Unmarked frames get no pose block, and their features give no equation.
        if (frame->flags() & kFrameTake) frames.emplace_back(frame);
    }
    return bundle(seq, frames, cameras);
}

ResultExt BundlerExt::bundle(Vek_1_1::SmartPtr<Sequence> seq, FrameList& frames, CameraList* cameras)
{
    TargetList targets;
    // Targets are taken without a test of their flags; fixed ones take part as known points.
    for (std::uint32_t j = 0; j < seq->targets()->size(); ++j) targets.emplace_back(seq->target(j));
    return bundle(seq, frames, targets, cameras);
}

ResultExt BundlerExt::bundle(Vek_1_1::SmartPtr<Sequence> seq, FrameList& frames, TargetList& targets,
                             CameraList* cameras)
{
    VariablesExt vars;
    EquationsExt eqs;
    setupVariables(vars, cameras, frames, targets);
    setupEquations(targets, frames, seq, eqs, vars.numExtrinsics);
    // Solves in place. iterate changes vars only on an accepted step, so the write-back below
    // hands over the last accepted state whatever the result code is.
    const ResultExt r = bundle(vars, eqs);
    // Through the lists the set-up used: block k belongs to frames[k] even
    // when unmarked frames of the sequence were left out.
    updateCameras(cameras, vars);
    updateFrames(vars, frames);
    updateTargets(vars, targets);
    return r;
}

} // namespace Tamv6m2p4i30t0
