// The factory calibration of the scanner's cameras from images of several
// coded boards: the observations of all frames (one per marker seen by one
// camera in one frame), the board geometry of the coded-board detectors,
// start cameras and a frame positioner go in; the solve estimates the
// cameras, the boards' poses relative to the reference board and every
// frame's pose over the reprojection errors of the marker centres, correcting
// the ellipse centres, removing outliers, identifying the markers without a
// code and finally leaving the coded markers out. The result goes into the
// device calibration for the channels 10, 20 and 21.
//
// Calling order: constructor, setSystemPositioner, setBoards, one of the
// channel setters, processObservations, then the getters and the reports
// (appendFrameAndBoardPositions, appendErrors, drawErrors).
//
// Optimiser: Levenberg-Marquardt on the fit's normal equations with its
// exact Jacobian (CalibrationFitSolver.h); the stop criteria of the
// forward-difference solve it replaces (maxfev 20000, ftol sqrt(eps), xtol
// 1e-8), the same minimum at a small share of its time and memory.
//
// Frames and units: as VekCamCal/CalibrationFitModels.h (world = the
// reference board's frame, the rig = channel 10's camera); pixels.
// RMS values are 0 over no residual at all, with a used count of 0.
// Ownership: the calculator owns its copy of the observation list (the
// observations themselves are shared); copies share the model objects.
// Threads: none of its own, no locks; one thread uses a calculator.
#pragma once

#include "src/Calibration/BoardErrorSet.h"
#include "src/Calibration/ExtendedBoardDetector.h"

#include "KyrDevice/VgCaptureCalibration.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"
#include "VekCamCal/CameraCalibrationFit.h"

#include <cstdint>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>

class CalibrationCalculator {
public:
    using Fit = Tamv6m2p4i30t0::CameraCalibrationFit;
    using Observations = Fit::Observations;
    using Boards = std::vector<Vek_1_1::SmartPtr<ExtendedBoardDetector>>;

    explicit CalibrationCalculator(Observations observations);

    // Frames 0 .. count - 1. Returns 0.
    int setSystemPositioner(std::uint64_t count);
    // 0; -1 ("empty boards vector passed") for no boards. The first board is the reference.
    int setBoards(Boards boards);
    // Start cameras from a device calibration (channels 10, 20, 21; channels
    // it lacks are left out). Returns 0.
    int setChannelsByCaptureCalibration(const VgCaptureCalibration& calibration);
    // Every channel starts from the same camera. Returns 0.
    int setChannelsByDefaultCalibration(const std::set<int>& channels,
                                        std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor> camera);

    // The whole solve. 0; -1 (logged, nothing solved) when a model object is
    // missing (a setter was not called) or the last optimisation used no marker.
    // Observations whose centre is not a number are left out and noted. A
    // set of views that cannot determine the cameras is refused with -1 and
    // a text saying what is missing (refusal()): a camera with fewer than
    // three board planes seen, or with planes all within 10 degrees of each
    // other; after the solve a rank-deficient normal matrix, or a camera
    // whose focal length deviates by more than 1 % or whose principal point
    // by more than 2 % of the image width (one standard deviation).
    int processObservations();
    // Why the last solve was refused; empty otherwise.
    const Vek_1_1::String& refusal() const { return m_refusal; }
    // What the solve left out and why (one line each, also logged).
    const std::vector<Vek_1_1::String>& notes() const { return m_notes; }
    double getRMS() const { return m_finalRms; }
    int getNumUsedObs() const { return m_numUsedObs; }
    // RMS of one camera's errors over every board and frame; 0 when it has
    // none. The second argument is not used.
    double getChannelRMS(int channel, int unused) const;
    // Writes the solved cameras of channels 10, 20 and 21 into the record
    // (a channel the solve does not hold is left as it is). Returns 0, -1
    // without cameras or after a refused solve (the record unchanged).
    int getResult(VgCaptureCalibration& calibration) const;

    // Reports (after processObservations; they change nothing). Channel -1
    // stands for the reference channel (10).
    void appendFrameAndBoardPositions(std::ostream& out) const;
    // One line per marker error of the frame and camera; returns their mean
    // length (0 when none).
    double appendErrors(std::ostream& out, int frame, int channel) const;
    // The frame's and camera's errors, 100 times, as lines from each
    // measured centre, its RMS as a caption and the measured centres as dots.
    void drawErrors(cv::Mat& image, int frame, int channel, const cv::Scalar& colour) const;

    // RMS values of a residual vector (x, y per marker); 0 for no residual.
    static double get1dRMS(const Eigen::VectorXd& r);
    static double get2dRMS(const Eigen::VectorXd& r);
    static double getXRMS(const Eigen::VectorXd& r);
    static double getYRMS(const Eigen::VectorXd& r);
    // Deactivates the observations of coded markers (id above 1000 and below
    // their board's uncoded start id); returns how many.
    static int deactivateCodedMarker(Observations& observations, const Boards& boards);
    // The components of an error e along a direction r and across it
    // (|e| cos a, |e| sin a, a the angle between them); a = 0 when either is
    // shorter than 1e-5.
    static std::pair<double, double> alongAndAcross(const cv::Point2d& e, const cv::Point2d& r);

    const Observations& observations() const { return m_observations; }
    const Fit::Cams& cams() const { return m_camsModifier; }
    const Fit::System& system() const { return m_systemPositioner; }
    const Fit::Boards& boardsPositioner() const { return m_boardsPositioner; }

private:
    bool modelsReady() const;
    void note(const Vek_1_1::String& text);
    void leaveOutNotNumbers();
    // The refusal text for a set of views that cannot determine a camera; empty when it can.
    Vek_1_1::String undeterminedViews() const;
    Vek_1_1::String undeterminedParameters(const Eigen::VectorXd& x) const;
    Vek_1_1::String parameterName(Eigen::Index index) const;
    int refuse(const Vek_1_1::String& text);
    Fit makeFit() const;
    double initSystem(Eigen::VectorXd& x);
    std::pair<double, int> optimizeSystem(Eigen::VectorXd& x, const Vek_1_1::String& label);
    void logCameraParameters() const;
    void logStartState(double rmsInit) const;
    int channelOf(int channel) const;
    // The projected markers and the errors of one frame, camera and board;
    // empty when the camera has no model.
    using ErrorSet = BoardErrorSet;
    ErrorSet errorSet(const Fit& fit, int frame, int channel, int board) const;

    Boards m_boards;
    Fit::Boards m_boardsPositioner;
    Fit::Cams m_camsModifier;
    Fit::System m_systemPositioner;
    Observations m_observations;
    double m_finalRms = 0.0;
    int m_numUsedObs = 0;
    Vek_1_1::String m_refusal;
    std::vector<Vek_1_1::String> m_notes;
};
