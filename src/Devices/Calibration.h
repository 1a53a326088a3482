// Board calibration of one camera: the board's points in two marker classes,
// the detected image points of every accepted board view, the single-camera
// calibration computed from them (OpenCV's pinhole model with five distortion
// coefficients) and the stereo calibration against a second camera fed with
// the same board views.
//
// Units: board points in the board's own units (the simulator's metres),
// image points in pixels of the camera's image (pixel centres at integer
// coordinates). Board poses and stereo poses map the first frame into the
// second: X_camera = R * X_board + t, X_other = R * X_this + T.
// A Calibration is a copyable value; it reports failures through its
// results (false, -1, a negative RMS), never by throwing.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "VekCamCal/CameraSensor.h"

namespace Tamv6m2p4i30t0 {

class Calibration {
public:
    // One marker of a class in one view; a score of 0 or below means not observed.
    struct MarkerObservation {
        float x = 0;
        float y = 0;
        float score = 0;
    };
    // One record per board point of the class, in board-point order.
    using Detection = std::array<std::vector<MarkerObservation>, 2>;

    // A view needs this many observed points to be used in a calibration.
    static constexpr int kMinPointsPerView = 6;
    // A single-camera calibration needs this many usable views.
    static constexpr int kMinViews = 3;

    // The board points of marker classes 0 and 1 and the camera's image size.
    // False (nothing changed) without class-0 points or with an empty size.
    bool initBoard(std::vector<cv::Point3f> class0, std::vector<cv::Point3f> class1, cv::Size imageSize);

    // Stores a detection as a new view and returns its index; -1 (nothing
    // stored) when a list's length differs from its class's point count.
    int grab(const Detection& detection);

    int getNumDonePerspectives() const { return static_cast<int>(m_views.size()); }

    // Runs the single-camera calibration over every view with enough observed
    // points and returns its RMS re-projection error in pixels; -1 (nothing
    // changed) with fewer than kMinViews such views or when OpenCV refuses.
    double calibrateSingleCamera();
    bool isCalibrated() const { return m_calibrated; }

    // Takes a camera model as the calibration's result (a stored calibration,
    // a stereo refinement). Views calibrated before keep their poses.
    void setCameraModel(const cv::Matx33d& K, const cv::Vec<double, 5>& D);

    // Board pose of a view, as 3x1 CV_64F rotation and translation vectors;
    // false (zero vectors) for a view without a pose.
    bool getPose(int view, cv::Mat& rvec, cv::Mat& tvec) const;
    // Sets the board pose of a view (a calibration made elsewhere): copies
    // of the two 3-element vectors as 3x1 CV_64F. False (nothing changed)
    // for an unknown view or vectors of another size.
    bool setPose(int view, const cv::Mat& rvec, const cv::Mat& tvec);

    // The board points of class 0 or 1 (empty for another class).
    void getMarkerClassPts(int markerClass, std::vector<cv::Point3f>& out) const;
    // The records of one view and class; empty for an unknown view or class.
    void getMarkerClassObservationsByFrame(int view, int markerClass,
                                           std::vector<MarkerObservation>& out) const;

    // The calibrated camera at the origin (identity pose); null before a calibration.
    std::shared_ptr<const CameraSensor> getSingleCameraCalibration() const;
    const cv::Matx33d& cameraMatrix() const { return m_K; }
    const cv::Vec<double, 5>& distortion() const { return m_D; }
    cv::Size imageSize() const { return m_imageSize; }

    // Stereo calibration of this camera against `other` over the views that
    // `matches` pairs: component `thisComponent` of a triple is the view in
    // this calibration, `otherComponent` the view in `other`. Points observed
    // by both cameras in a view are used; views with fewer than
    // kMinPointsPerView of them are left out. Writes R (3x3) and T (3x1),
    // CV_64F, and returns the RMS; with `updateIntrinsics` both cameras' models
    // are refined too. Returns -1 (outputs and models unchanged) when a camera
    // is not calibrated, a component is not 0 to 2, no view is usable or
    // OpenCV refuses.
    double stereoCalibrate(Calibration& other, const std::vector<cv::Vec3i>& matches, int thisComponent,
                           int otherComponent, cv::Mat& R, cv::Mat& T, bool updateIntrinsics);

private:
    struct View {
        Detection markers;
        cv::Mat rvec; // empty until a calibration poses the view
        cv::Mat tvec;
    };

    // The observed points of a view (both classes), with their board points.
    void observedPoints(const View& view, std::vector<cv::Point3f>& board, std::vector<cv::Point2f>& image) const;

    std::array<std::vector<cv::Point3f>, 2> m_board;
    cv::Size m_imageSize;
    std::vector<View> m_views;
    cv::Matx33d m_K = cv::Matx33d::eye();
    cv::Vec<double, 5> m_D{0, 0, 0, 0, 0};
    bool m_calibrated = false;
};

} // namespace Tamv6m2p4i30t0
