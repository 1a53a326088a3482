// The extended calibration bundle adjuster of the factory camera
// calibration: refines the cameras' extrinsics (rig to camera), the board
// poses of the frames and the board points together, from the board
// observations of a calibration sequence.
//
// The solver (bundle(VariablesExt&, EquationsExt&)) is a Levenberg-Marquardt
// iteration over the active parameters that minimises E = sum (w_i r_i)^2,
// r = values - estimates. It solves (J^T W^2 J + mu I) d = J^T W^2 r
// (BundlerExtNormalEquations.h): with the targets eliminated first (the
// Schur complement on the camera extrinsics and frames, then
// back-substitution), or, for pose sets too large for that, with a sparse
// simplicial LDL^T factorisation under AMD ordering of the whole matrix,
// analysed once per call. Stop codes (ResultExt::code):
//   1 nothing to adjust (no active parameter or no equation row)
//   2 maxIterations outer iterations done
//   3 the damping passed 1e14
//   4 the gradient J^T W^2 r vanished (largest entry below DBL_EPSILON)
//   5 tiny step, |d|^2 <= 1e-20 |p|^2
//   6 huge step (nearly singular system), |d|^2 >= (|p|^2 + 1e-10) 1e24
//   7 relative reduction of sqrt(E) below 1e-8 (the step stays applied)
//   8 E below 1e-20 at the start of an iteration
// initialRms and finalRms are values of E (sums of squares, no root):
// finalRms is E at the start of the last iteration.
//
// The sequence entry points set up the problem from a sequence (frames flag
// 0x1 "take", 0x2 "fixed"; targets 0x2 fixed, 0x8 Z fixed; features 0x1
// image equation, 0x4 3-D equation, 0x400 low weight 0.001), run the solver
// and write the cameras, frames and targets back through the same lists
// the set-up used. The image equations use the fixed intrinsic set
// (100, 0, 0, 1, 0) on the features' linearised (normalised) positions.
// Frame poses are read and written as quaternion() and position() (the
// frame's pose as the data model stores it); camera poses as the sensors'
// extrinsics.
//
// Runs on the calling thread; nothing here takes a lock or starts a thread.
// The sequence, frames, targets and cameras must not change under a call.
// Allocation failure raises std::bad_alloc; an OpenCV error of the stereo
// calibration reaches the caller of initializeCams.
#pragma once

#include "src/DataStructures/Sequence.h"
#include "src/FactoryCalibration/EquationsExt.h"
#include "src/FactoryCalibration/VariablesExt.h"

#include "VekBase/SmartPtr.h"
#include "VekCamCal/CameraSensor.h"

#include <Eigen/SparseCore>
#include <opencv2/core.hpp>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Tamv6m2p4i30t0 {

class Frame;
class Target;

// Counts of one solver call (for benchmarks and tests): analyses of the
// normal matrix's structure (its sparse pattern, or the block layout of the
// form with the targets eliminated), factorisations, damping tries.
struct BundleStatsExt {
    int symbolicAnalyses = 0;
    int factorizations = 0;
    int dampingTries = 0;
};

class BundlerExt {
public:
    using CameraList = std::vector<std::shared_ptr<CameraSensor>>;
    using FrameList = std::vector<Vek_1_1::SmartPtr<Frame>>;
    using TargetList = std::vector<Vek_1_1::SmartPtr<Target>>;

    // Codes of the test-file bundle beyond the solver's: the file cannot be
    // opened (the default record's 0), or breaks the format's rules.
    static constexpr int kFileUnreadable = 0;
    static constexpr int kFileMalformed = -1;

    int maxIterations = 100;
    int maxDampingTries = 100;
    bool robustWeighting = false;
    double robustFactor = 7.0;
    double robustMinMeanSquare = 1e-8;
    std::set<int> fixCamPositions;
    std::set<int> fixCamRotationsX;
    std::set<int> fixCamRotationsY;
    std::set<int> fixCamRotationsZ;

    BundlerExt() = default;

    // The solver. Changes vars.params by accepted steps and, with
    // robustWeighting, eqs.weights; nothing else.
    ResultExt bundle(VariablesExt& vars, EquationsExt& eqs, BundleStatsExt* stats = nullptr);

    // Sequence entry points: the marked frames (flag 0x1) of seq with every
    // target; the given frames with every target; the given frames and
    // targets. `cameras` may be null (one fixed identity extrinsic set).
    ResultExt bundle(Vek_1_1::SmartPtr<Sequence> seq, CameraList* cameras);
    ResultExt bundle(Vek_1_1::SmartPtr<Sequence> seq, FrameList& frames, CameraList* cameras);
    ResultExt bundle(Vek_1_1::SmartPtr<Sequence> seq, FrameList& frames, TargetList& targets, CameraList* cameras);

    // The test-file bundle (format in BundlerExtFile.cpp); logs its result
    // and changes nothing outside the call but `solved` (when given: the
    // adjusted variables). Code kFileUnreadable when the file cannot be
    // opened, kFileMalformed (with a level-1 log line) when it breaks the
    // format's rules.
    ResultExt bundle(const char* fileName, int unused = 0, VariablesExt* solved = nullptr);

    // Gives exactly three cameras their poses relative to camera 0 from the
    // stereo calibrations of the pairs 1-2 and 0-1; 0 on success, -1 (cameras
    // unchanged) for another count or when both pairs' RMS exceed 0.5 px.
    int initializeCams(CameraList& cameras, Vek_1_1::SmartPtr<Sequence> seq);

    // The relative pose (X2 = R X1 + T) of cameras cam1 and cam2 from the
    // pixel positions of the board observations of seq, with OpenCV's stereo
    // calibration (intrinsics from the sensors' best-fit models, refined and
    // dropped); returns OpenCV's RMS. Views (frames) with fewer than
    // kMinStereoPoints common points are left out; without any view left it
    // returns -1 and leaves R and T empty. The sensors are not changed.
    static constexpr int kMinStereoPoints = 6;
    double stereoCalibrate(cv::Mat& R, cv::Mat& T, int cam1, int cam2, Vek_1_1::SmartPtr<Sequence> seq,
                           CameraList& cameras);

    void setFixCamPositions(std::set<int> cams) { fixCamPositions = std::move(cams); }
    void setFixCamRotationsX(std::set<int> cams) { fixCamRotationsX = std::move(cams); }
    void setFixCamRotationsY(std::set<int> cams) { fixCamRotationsY = std::move(cams); }
    void setFixCamRotationsZ(std::set<int> cams) { fixCamRotationsZ = std::move(cams); }

    // Set-up: the variables from the cameras (or one identity set), frames
    // and targets; the equations from the features of the frames that
    // observe the targets, ordered by target, frame, feature. With
    // `extrinsicSets` 0 or more (the entry points pass the variables' count),
    // features whose camera index is not below it give no equation (logged
    // once at level 5); -1 takes every camera index.
    void setupVariables(VariablesExt& vars, CameraList* cameras, FrameList& frames, TargetList& targets);
    void setupEquations(TargetList& targets, FrameList& frames, Vek_1_1::SmartPtr<Sequence> sequence,
                        EquationsExt& equations, int extrinsicSets = -1);

    // Write-back. updateFrames and updateTargets write block k to the k-th
    // entry of the list the set-up used; the forms without a list take the
    // sequence's k-th frame (target), which agrees when the set-up took the
    // sequence's whole list in order.
    void updateCameras(CameraList* cameras, const VariablesExt& vars);
    void updateFrames(const VariablesExt& vars, const FrameList& frames);
    void updateTargets(const VariablesExt& vars, const TargetList& targets);
    void updateFrames(const VariablesExt& vars, Vek_1_1::SmartPtr<Sequence> sequence);
    void updateTargets(const VariablesExt& vars, Vek_1_1::SmartPtr<Sequence> sequence);

    // The factor by which the damping is scaled after an accepted step of
    // gain ratio rho: max(0.333, 1 - (2 rho - 1)^3).
    static double dampingScale(double rho);

private:
    template <class NormalEquations>
    ResultExt iterate(NormalEquations& normal, VariablesExt& vars, EquationsExt& eqs, BundleStatsExt& counts);
    void estimate(VariablesExt& vars, const EquationsExt& eqs, int frame);
};

} // namespace Tamv6m2p4i30t0
