// The in-field optimisation: refines a scanner calibration from one in-field
// capture record by one Levenberg-Marquardt fit (Eigen's NumericalDiff,
// forward differences, over the functors of InFieldOptimizationFit.h) of
// either the symmetric x and y rotations of the infrared cameras (judged by
// how well each dot's two rays meet on the board) or the projector's pose
// (judged by the reprojection of the triangulated dots), starting from zero
// corrections. The fitted corrections are written into its own copy of the
// calibration (getOptimizedCalib).
//
// A log, the capture's run container, receives one step record per fit
// ("InfieldCalibrationOptimizationStep": fitted values under their fit
// parameter tokens, residual norms before and after, per-frame distance,
// frame index, wavelength scale, pose error), then "Accumulated" (the sum of
// all step records) and "StandardDeviations" (the MINPACK covariance
// estimate of each fitted value; 0 for the others). The log is written to
// the log file after each step and at the end of optimize (whole, through a
// durable write); when the video is given the fit's per-dot errors are drawn
// into each frame's colour image (10000 times enlarged, red camera 20, blue
// camera 21) and handed to it.
//
// Errors (each a std exception with a message that says what is wrong): a
// capture record that gives no log (construction), frames whose dot lists
// differ in length, a fit without parameters (a camera fit with both
// rotation flags off), a fit with no more residuals than parameters (no
// standard deviation), and a solver that refuses its input. Errors leave
// records and calibration changes made before them in place.
//
// Threads: one object is used by one thread at a time; several objects may
// run at once. While an object lives it holds its log file: another object
// given the same path writes "<name>-2<ext>" (and so on) instead, so that
// parallel optimisations never write one file.
#pragma once

#include "src/Base/LeastSquares.h"
#include "src/DataStructures/Video.h"
#include "src/Infield/CalibrationModifiers.h"
#include "src/Infield/InFieldCalibrationData.h"
#include "src/Infield/InFieldFitHelper.h"
#include "src/Infield/InfieldContainers.h"

#include "KyrDevice/VgCaptureCalibration.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class InFieldOptimization {
public:
    enum Optimizations : std::int32_t { OptimizeCameras = 0, OptimizeProjector = 1 };
    using FrameFitData = InFieldFitHelper::FrameFitData;
    using StdDevs = std::map<InFieldFitHelper::FitParameters, std::pair<double, double>>;
    using Modifiers = std::vector<Vek_1_1::SmartPtr<ParameterToModifiedCalib>>;

    // Fewer dots than this over all frames: optimize does not fit.
    static constexpr int kMinDots = 10;
    // Convergence tolerances (ftol and xtol) of the two fits.
    static constexpr double kCameraTolerance = 1e-12;
    static constexpr double kProjectorTolerance = 1e-10;

    InFieldOptimization(VgCaptureCalibration calibration, const InFieldCalibrationDataAll& data,
                        const Vek_1_1::String& logFilePath, const Vek_1_1::String& deviceId, bool includeDots,
                        Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Video> video, bool optimizeProjector, bool fitXSymmRotation,
                        bool fitYSymmRotation);
    // A copy shares the log and the video and holds a log file of its own.
    InFieldOptimization(const InFieldOptimization& other);
    InFieldOptimization& operator=(const InFieldOptimization&) = delete;
    ~InFieldOptimization();

    // Runs the fit; false (nothing fitted, logged or written) when the frames
    // hold fewer than kMinDots dots.
    bool optimize();
    Vek_1_1::SmartPtr<InFieldCalibrationDataAllCont> getLog() const { return m_log; }
    VgCaptureCalibration getOptimizedCalib() const { return m_optimizedCalib; }
    // The file this object writes its log to (empty: none).
    const Vek_1_1::String& logFilePath() const { return m_logFilePath; }
    // Function evaluations of the last fit (the numerical Jacobian's included).
    long lastEvaluations() const { return m_lastEvaluations; }

    // The indices of the points strictly inside the contour, and their number.
    static int getPtsInsideContour(const std::vector<cv::Point2f>& points, const std::vector<cv::Point>& contour,
                                   std::vector<int>& indices);

    // MINPACK's covariance estimate: s^2 = |fvec|^2 / (values - inputs), and
    // s_i = sqrt((J^T J)^-1_ii s^2) from the solver's final QR factor and
    // its column permutation (covar, tolerance sqrt(eps)). Throws
    // std::domain_error when values <= inputs.
    static Eigen::VectorXd standardDeviations(const Eigen::MatrixXd& qrFactor, const Eigen::VectorXi& permutation,
                                              const Eigen::VectorXd& fvec, int values, int inputs);
    // Throws that std::domain_error when values <= inputs (checked before a fit).
    static void requireDegreesOfFreedom(int values, int inputs);
    // Throws std::runtime_error for a solve that failed (improper input,
    // stopped by the functor, a cost that is not finite); the others pass.
    static void checkSolverStatus(LeastSquares::Termination termination, const char* fit);

    // The fit data of the record and the current calibration, one element
    // per frame in ascending key.
    std::vector<FrameFitData> getNextFitData() const;
    // One chain over the rotation modifiers the flags enable (y, then x).
    Modifiers getConverters() const;

private:
    double step(const Modifiers& modifiers, const std::vector<FrameFitData>& fitData, Optimizations optimization,
                std::vector<FrameFitData>& result, StdDevs& stdDevs, std::vector<int>& ignoredResiduals);
    void drawResult(const std::vector<FrameFitData>& result) const;
    void writeLog() const;
    void appendStep(Vek_1_1::SmartPtr<InfieldCalibrationOptimizationStep> record) const;

    InFieldCalibrationDataAll m_data;
    VgCaptureCalibration m_optimizedCalib;
    Vek_1_1::SmartPtr<InFieldCalibrationDataAllCont> m_log;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Video> m_video;
    Vek_1_1::String m_logFilePath;
    bool m_optimizeProjector;
    bool m_fitXSymmRotation;
    bool m_fitYSymmRotation;
    long m_lastEvaluations = 0;
};
