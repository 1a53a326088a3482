// Two passes of the in-field calibration over a whole capture, built on the
// in-field optimisation (InFieldOptimization.h):
//
// - the frame-wise optimisation fits the symmetric x and y rotations of the
//   infrared cameras on every frame alone and collects each frame's
//   accumulated correction;
// - the x (y) shift optimisation moves the calibration along x (y) by 13
//   trial shifts from -1 mm in steps of 0.15 mm, runs the frame-wise
//   optimisation at each, fits per frame a line through its (shift, fitted
//   y (x) rotation) points and returns the point closest to all lines: the
//   shift and the symmetric rotation that agree for every frame.
//
// Units: metres and radians, as the calibration's. The calibration is taken
// by value and never changed; the capture record is only read.
//
// Threads: the passes return on the caller's thread. The shift sweep runs
// its trial shifts as one parallel loop (src/Base/ParallelLoop.h) and files
// them in shift order; the frame-wise optimisation runs its frames as one
// (nested) parallel loop and files them in key order, except when it writes
// log files, which it does one frame after the other. So results and
// diagnostics do not depend on the thread count or on the order in which
// the iterations finish. Several passes may run at once on the same capture
// record.
//
// Errors: what the optimisation throws (a frame whose dot lists differ in
// length, a calibration without the infrared sensors) reaches the caller;
// the shift pass throws std::invalid_argument for a null output container, a
// step record without the triangulated-point count or residual it is
// judged by (or with no points), and a frame whose pose RMS is not positive
// (its line weight 1 / pose RMS).
#pragma once

#include "src/Infield/InFieldCalibrationData.h"

#include "KyrDevice/VgCaptureCalibration.h"
#include "TamLib/ArrayContainer.h"
#include "TamLib/AttrContainer.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"
#include "VekBase/Vec.h"

#include <vector>

class InfieldOptimizationPasses {
public:
    // The trial shifts: kFirstShift + i kShiftStep for i < kShiftCount (the
    // last is 0.0008; +1 mm itself is not tried).
    static constexpr double kFirstShift = -0.001;
    static constexpr double kShiftStep = 0.00015;
    static constexpr int kShiftCount = 13;
    static double trialShift(int i) { return kFirstShift + i * kShiftStep; }

    // One optimisation per frame of `capture` (in ascending key), each from a
    // copy of `calibration` on a record holding that frame alone, fitting the
    // symmetric x and y rotations; `logPath` and `deviceId` go to every
    // optimiser (empty path: no log file). The result holds, per frame whose
    // fit ran, its "Accumulated" step record (a copy) with the last step's
    // "rmsAfter", "frameIndices", "wavelengthScales", "distance",
    // "totalNumberTriangulatedPts", "numberTriangulatedPts" and "poseRMS" and
    // the first step's "rmsBefore", filed (flags 16) as "accumulated_<d>", d
    // the length of the frame's tvec. `outlierFrames` (emptied first) gets the
    // keys, ascending, whose ratio xTranslationRel / (d ySymmRotation) lies
    // more than two standard deviations from the mean ratio; a frame whose
    // fitted y rotation is 0 has no ratio (logged, left out of the statistics).
    static Vek_1_1::SmartPtr<Tam::ArrayContainer> doFrameWiseOptimization(VgCaptureCalibration calibration,
                                                                          const InFieldCalibrationDataAll& capture,
                                                                          const Vek_1_1::String& logPath,
                                                                          const Vek_1_1::String& deviceId,
                                                                          std::vector<int>& outlierFrames);

    // The x pass (`xPass`: shifts along x, rotation about y) or the y pass
    // (shifts along y, rotation about x); result (shift, rotation). Each
    // trial's frame-wise log path is `logPath` + "_yRot_" ("_xRot_") + the
    // shift (none for an empty `logPath`). Into `out` (flags 16):
    // "shifting_yRot" ("_xRot"), the trials' frame-wise results in shift
    // order, each record stamped with its shift in "xTranslationRel"
    // ("yTranslationRel"), without the records whose rmsAfter per point lies
    // above the mean plus two standard deviations; then "CenterPtSearch_yRot"
    // ("_xRot") with two InfieldCalibrationTransShiftOptimization records: the
    // search over all frame lines from (0, 0), and over the lines that lie
    // near its result (ShiftLines.h) from there. Fewer than two lines leave a
    // search where it started.
    static Vek_1_1::SVec2d<double> doTransShiftOptimization(VgCaptureCalibration calibration,
                                                            const InFieldCalibrationDataAll& capture,
                                                            const Vek_1_1::String& logPath,
                                                            const Vek_1_1::String& deviceId,
                                                            Vek_1_1::SmartPtr<Tam::AttrContainer> out, bool xPass);
};
