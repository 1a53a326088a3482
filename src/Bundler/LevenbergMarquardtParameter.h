// Settings of one Levenberg-Marquardt run, its progress callback and stop codes.
#pragma once

#include <cfloat>

#include "src/Base/LeastSquares.h"

namespace Tamv6m2p4i30t0 {

class Variables;

// Asked after every iteration whether to go on; non-zero stops the run.
class ProgressCB {
public:
    virtual ~ProgressCB() = default;
    // `current` is a copy of the run's descriptor that shares its parameter array.
    virtual int progress(unsigned iteration, unsigned maxIterations, double error, double startError,
                         Variables* current);
};

class LevenbergMarquardtParameter {
public:
    LevenbergMarquardtParameter();
    // Thresholds from tau on; reductionEps 2e-6 for a non-zero mode, 5e-6 for 0.
    void setThresholdDefaults(int mode);

    ProgressCB* progressCB = nullptr;  // not owned
    unsigned maxIterations = 200;
    bool robustAdjustments = false;
    double robustCutoff = 7.0;
    double expectedAccuracy = 1e-8;
    double maxInitialError = DBL_MAX;
    bool printInfo = false;
    double tau = 1e-5;
    double minDamping = 1e-9;
    double maxDamping = 1e9;
    double singularEps = 1e-12;
    double gradientEps = DBL_EPSILON;
    double stepEps = 1e-10;
    double errorEps = 1e-10;
    double reductionEps = 2e-6;
    double singularOffset = 1e-10;
};

// Stop codes of a run. A named enum: the code is stored as a number in the
// result record (InfoStopCode) and logged, and read back from there.
enum LevenbergMarquardtStop : int {
    StopNormal = 0,
    StopSmallGradient = 1,
    StopSmallStep = 2,
    StopMaxIterations = 3,
    StopSmallReduction = 4,
    StopSmallError = 5,
    StopDampingTooLarge = 6,
    StopInvalidValues = 7,
    StopSmallDamping = 8,
    StopByUser = 10,
    StopCanceled = 11,
    StopInvalidInput = 12,
    StopIllConditioned = 13,
    StopUnknown = 14,
};

// Text of a stop code; codes above 14 (and below 0) get the text of 14.
const wchar_t* stopReasonText(int code) noexcept;

// The least-squares interface's reason for a stop code: codes 7, 12 and 13
// (and unknown ones) are failures, 10 and 11 a stop by the caller.
LeastSquares::Termination terminationOf(int code) noexcept;

// Entries of the ten-value result record.
enum LevenbergMarquardtInfo : int {
    InfoInitialError = 0,
    InfoFinalError = 1,
    InfoGradientMax = 2,
    InfoStepLength = 3,
    InfoDamping = 4,
    InfoIterations = 5,
    InfoStopCode = 6,
    InfoFinalMeanError = 7,
    InfoInitialMeanError = 8,
    InfoSize = 10,
};

} // namespace Tamv6m2p4i30t0
