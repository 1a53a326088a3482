// The calibration object of one camera against a printed board with an
// asymmetric grid of circles (marker class 0) and, optionally, further
// circles at measured positions (class 1): the board model, the current
// image and what was found in it, the accepted views with one observation
// of every marker per view, the board pose per view and the camera model.
//
// Units and frames: board coordinates in metres (z = 0 on the board), image
// positions in pixels (pixel centres at integer coordinates). A board pose
// (rvec, tvec) maps board into camera coordinates; the camera position is
// the camera centre in board coordinates.
//
// Frames of the observation getters: -1 is the current image (each marker's
// `current`), 0 .. getNumDonePerspectives() - 1 the accepted views in the
// order of acceptance.
//
// The board coordinate file (cv::FileStorage, YAML or XML): "board_width",
// "board_height" (int, circles per row and rows), "board_scale" (metres, the
// grid unit), "board_type" (int, logged), "ch_20_width", "ch_20_height"
// (int, read, unused), "exactBoardCoordinates" (N x >= 3 doubles, the
// measured grid circles in grid order) and "additionalBoardCoordinates"
// (M x >= 3 doubles, class 1 by row). The grid's three keys must be there
// (a file cut short lacks them); another missing key takes its default (0,
// no matrix). A key of the wrong kind (a text or a real where an int
// belongs, a matrix with fewer than 3 columns, of integers or with values
// that are not finite) or a grid out of range (fewer than 2 circles per row
// or rows, more than 100000 circles, a unit not 0.0001 to 10 m) refuses the whole
// file with a log line naming the file, the line and the key, and the
// object is unchanged.
//
// Ownership and threads: a plain value (copies share cv::Mat pixel buffers
// and the first-pass model). No locks: one thread uses one object at a time;
// different objects may run on different threads.
// Errors: reported through results and the host log; exceptions of OpenCV
// reach the caller.
#pragma once

#include "KyrDevice/VgCaptureDevice.h"
#include "VekBase/Vec.h"
#include "VekCamCal/CircularMarker.h"
#include "VekCamCal/SingleCameraCalibration.h"
#include "VekCamCal/TableBasedDistortionCorrection.h"
#include "VekCamCal/VgOrvandineBlobDetector.h"
#include "src/Calibration/CalibrationViewSet.h"

#include "VekBase/File.h"
#include "VekBase/String.h"

#include <atomic>
#include <cfloat>
#include <map>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

class Calibration {
public:
    // One observation of one board marker in one image.
    struct MarkerObservation {
        cv::Point2f point{FLT_MAX, FLT_MAX};    // marker centre, pixels
        cv::Point2f residual{FLT_MAX, FLT_MAX}; // projected minus observed, pixels (calibration run)
        float weight = -1.f;                    // -1 not observed, 1 observed; counted when not below 0
    };

    // One board marker with its observations.
    struct CalibrationMarker {
        int markerClass = 0;                // 0 grid circle, 1 additional marker
        int id = 0;                         // index inside its class
        cv::Point3f position{0, 0, 0};      // board coordinates, metres
        MarkerObservation current;          // frame -1
        std::vector<MarkerObservation> observations; // one per accepted view
    };

    // Kinds of frame around the grid; getPatternCorners does not tell them apart.
    enum class Pattern { AsymmetricCircleGrid = 0, Frame = 1 };

    enum class [[nodiscard]] CalibrationResultCode {
        // The initial estimation's RMS gate rejected the board (the run then answers 2).
        EstimationRejected = 1,
        InitialEstimationFailed = 2,
        CalibrationDone = 3,
        BadQualityAreas = 4,
        QuestionableQualityAreas = 5,
        // The views cannot determine the camera (too few, too little tilt, a
        // parameter beyond its deviation bound): nothing was calibrated.
        UndeterminedViews = 6,
    };
    using enum CalibrationResultCode;

    using CameraModel = std::shared_ptr<Tamv6m2p4i30t0::SingleCameraCalibration>;

    // Reads the option "EllipseCorrectionMode" (created with 2 when missing).
    Calibration();

    // --- board model ---
    // Reads a board coordinate file and sets classes 0 and 1 (see above);
    // false, with a log line and the object unchanged, when the file cannot
    // be opened or read or a key is of the wrong kind.
    [[nodiscard]] bool initFromFile(const char* path);
    // Builds class 0 as an asymmetric circle grid of `boardSize` (circles
    // per row, rows) and `scale`; the int does not matter (class 0 is built).
    void setCalibrationMarkerByBoard(int markerClass, cv::Size boardSize, float scale);
    // Circle k = i w + j at x = (2 j + i mod 2) s, y = i s, z = 0 (products in float).
    static void patternToPoints(std::vector<cv::Point3f>& points, cv::Size boardSize, float scale);
    // The frame corners (-s, -s), (w s, -s), (w s, h s), (-s, h s), z = 0
    // (w s and h s formed in float). It is w grid units wide, while a row of
    // the grid reaches x = (2 w - 1) s.
    static std::vector<cv::Vec3d> getPatternCorners(cv::Size boardSize, float scale, Pattern pattern);
    // Replaces the class-0 positions by measured ones: 0; -1 (nothing
    // changed) when the counts differ; -2 at the first point farther than
    // 5 mm from its model position (the points before it are replaced).
    int setRefinedCalibrationPattern(const std::vector<cv::Point3f>& refined);
    // Class 1 becomes `markers`, stored as given.
    void setAdditionalCalibrationPts(std::vector<CalibrationMarker> markers);

    // --- images and views ---
    // Prepares the current image: the green channel of a three-channel
    // image, stretched to 0..255 and filtered (bilateral, d 6, sigmas 40).
    // 0; -1 (the current image emptied) for an empty image or one that is
    // not 8-bit with one or three channels.
    int setImage(const cv::Mat& image);
    // Finds the blobs and the grid in the current image, updates the
    // current observations, the pose and camera position (with a starting
    // camera) and whether the view is too close to the last accepted one,
    // and draws the result picture. Returns whether the grid was found;
    // false (logged) without a board model or image.
    bool detectPattern();
    // As detectPattern, with circles found elsewhere in an image of
    // `imageSize` in place of the blob detector's (the current image becomes
    // a blank one of that size). False without a board model or for an empty size.
    bool detectPatternInMarkers(std::vector<Tamv6m2p4i30t0::CircularMarker> markers, cv::Size imageSize);
    // Accepts the current view: its number, or -1 when it is too close to
    // the last accepted one or no grid was found in it.
    int grab();
    void addLaserImg(const cv::Mat& image);
    // Writes every accepted view with its residuals (100 times, green up to
    // 0.05 px, yellow up to 0.1, red above) to <prefix><n>.png.
    void saveImages(Vek_1_1::String prefix) const;

    int getMarkerClassObservationsByFrame(int frame, int markerClass, std::vector<MarkerObservation>& out) const;
    int getAllObservationsByFrame(int frame, std::vector<MarkerObservation>& out) const;
    int getMarkerClassPts(int markerClass, std::vector<cv::Point3f>& out);
    int getPose(int frame, cv::Mat& rvec, cv::Mat& tvec) const;
    std::vector<cv::Mat> getRVecs() const { return m_rvecs; }
    std::vector<cv::Mat> getTVecs() const { return m_tvecs; }
    std::vector<cv::Mat> getLaserImgs() const { return m_laserImgs; }
    // The option "NumCalibrationImages".
    int getNumRequiredPerspectives() const;

    // --- result models ---
    // A new model of the intrinsics with the summed table correction (sensor
    // resolution the image size, at the origin); null while the object has
    // no camera matrix (no starting camera, no run).
    CameraModel getSingleCameraCalibration() const;
    // The first-pass model of the last run; null before a run.
    CameraModel getSingleCameraCalibrationWithoutTableCorrection() const { return m_calibWithoutTableCorrection; }
    // The sum of the run's tables on the image's grid.
    Tamv6m2p4i30t0::TableBasedDistortionCorrection getTableBasedCalibration() const;

    // --- accessors ---
    const cv::Mat& cameraMatrix() const { return m_cameraMatrix; }
    const cv::Mat& distortionParams() const { return m_distortionParams; }
    const cv::Mat& detectionResultImg() const { return m_detectionResultImg; }
    bool found() const { return m_found; }
    int getNumDonePerspectives() const { return m_numDonePerspectives; }
    double getRMS() const { return m_rms; }
    const cv::Mat& patternLoc() const { return m_patternLoc; }
    const cv::Mat& patternRot() const { return m_patternRot; }
    void channel(int channel) { m_channel = channel; }
    void setEllipseDetectionMode(int mode) { m_ellipseDetectionMode = mode; }
    void setMinMovement(double metres) { m_minMovement = metres; }
    // True from the moment the interactive calibration has opened its device
    // until it has released it (InteractiveCalibration.h).
    static bool calibrationRuns() { return m_calibrationRuns.load(); }

    // Read-only views for the calibration run and tests.
    int channel() const { return m_channel; }
    int ellipseDetectionMode() const { return m_ellipseDetectionMode; }
    cv::Size boardSize() const { return m_boardSize; }
    float boardScale() const { return m_boardScale; }
    const std::map<int, std::vector<CalibrationMarker>>& markers() const { return m_markers; }
    const std::vector<Tamv6m2p4i30t0::CircularMarker>& detectedMarkers() const { return m_detectedMarkers; }
    const std::vector<std::vector<Tamv6m2p4i30t0::CircularMarker>>& viewMarkers() const { return m_viewMarkers; }
    const std::vector<cv::Mat>& images() const { return m_images; }
    const cv::Mat& image() const { return m_image; }
    cv::Size imageSize() const { return m_imageSize; }
    cv::Vec3d cameraPosition() const { return m_camPos; }
    bool skipGrab() const { return m_skipGrab; }
    // A starting camera (3x3 matrix, distortion coefficients; copied):
    // detection then also estimates the board pose. A matrix that is not
    // 3x3 is refused (logged, nothing changes).
    void setInitCam(cv::Mat cameraMatrix, cv::Mat distortionParams);

    // --- calibration run (CalibrationRun.cpp) ---
    // Calibrates the camera from the accepted views: an initial estimate
    // from the nominal board, then passes of iterations that rebuild the
    // marker correspondences, drop outliers and correct the ellipse centres;
    // in table mode (option "TableBasedCalibration", default true) every pass
    // also fits a residual table and judges the residuals per 200 x 200 px
    // cell, writing the cell texts into the two strings. `directory` may be
    // null; given, each pass writes into a sub-folder "1", "2", ... of it.
    // The int is not read. Views need 4 valid points or more to enter
    // OpenCV's calibration; views with fewer are left out of it (logged).
    // The estimate drops points that are not numbers and misplaced points
    // before its RMS gate; a set of views that cannot determine the camera
    // ends the run at once with UndeterminedViews. A failed run
    // (InitialEstimationFailed, UndeterminedViews) says why in refusal() and
    // in `badAreas`, and leaves the model as it was before the run. A table
    // that does not lower the error on views it was not fitted on is left out.
    CalibrationResultCode runCalibration(Vek_1_1::String& questionableAreas, Vek_1_1::String& badAreas,
                                         const Vek_1_1::Directory* directory, int);
    double getRMSValue() const { return m_rms; }
    const std::vector<Tamv6m2p4i30t0::TableBasedDistortionCorrection>& tableCorrections() const
    {
        return m_tableCorrections;
    }
    bool initialEstimationDone() const { return m_initialEstimationDone; }
    // What the last runCalibration left out and why (views, points; one line
    // each, also logged as warnings).
    const std::vector<Vek_1_1::String>& runNotes() const { return m_runNotes; }
    // Why the last runCalibration failed; empty after a success.
    const Vek_1_1::String& refusal() const { return m_refusal; }
    // Wall time of the last runCalibration by stage, seconds.
    struct RunTimes {
        double estimation = 0, correspondences = 0, calibrate = 0, tableFit = 0, residualImages = 0;
    };
    const RunTimes& runTimes() const { return m_runTimes; }
    // Mean residual length before and after the last run's new table (table mode), pixels.
    std::pair<double, double> tableBeforeAfter() const { return m_tableBeforeAfter; }

    // --- correspondences and refinement (CalibrationCorrespondences.cpp) ---
    // Matches the detected circles of every view to the class's markers
    // projected with the current model (unique within 5 px, at most 750 px
    // from the principal point), corrects the ellipse centres and stores
    // point, residual and weight of each observation. Returns the number of
    // matches (a marker two detections matched keeps the later point and
    // counts twice) and their RMS in `rms`; 0 and `rms` unchanged for a class
    // that is missing or empty, 0 and `rms` 0 when nothing matched.
    int updateCorrespondencesByClass(int markerClass, double& rms, bool useEllipseCorrection);
    // Invalidates the valid observations of a class whose residual is longer
    // than `threshold` (pixels); the number invalidated. A threshold that is
    // not a number invalidates nothing.
    int invalidatePtsByRms(int markerClass, double threshold);
    // Board poses of every view from its valid class-0 observations
    // (solvePnP); a view with fewer than 4 keeps its pose. Always true.
    bool updateFramePoses();
    // Moves the nearest marker (within 5 mm, class 0 before 1 on a tie) to
    // each given position.
    void updateTargetPositions(const std::vector<cv::Point3f>& positions);
    // Per point: whether its projection with `camera` lies within
    // `threshold` pixels of its image point (points as the camera projects them).
    static std::vector<bool> getOutliersPairWise(const std::vector<cv::Point3f>& points,
                                                 const std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor>& camera,
                                                 const std::vector<cv::Point2f>& imagePoints, double threshold);

    // --- stereo calibration (CalibrationStereo.cpp) ---
    // The pose of `other`'s camera relative to this one from the board poses
    // both saw: entry i of `correspondences` names the view of pose i per
    // camera (component thisIndex for this camera, otherIndex for the other;
    // negative: not seen). X_other = R X_this + T. Bit 0 of
    // `updateIntrinsics` lets the intrinsics move (in the call's copies
    // only). With "StereocalibrateFilterByRMS" (default true) points beyond
    // twice the first run's RMS in either camera are dropped and the pair is
    // calibrated again. Returns the RMS of the last run; -1 (R and T
    // untouched, logged) when no pose is left to calibrate with. Throws
    // std::out_of_range for a view number beyond either object's views.
    double stereoCalibrate(Calibration& other, std::vector<Vek_1_1::Vec3d<int>>& correspondences, int thisIndex,
                           int otherIndex, cv::Mat& R, cv::Mat& T, int updateIntrinsics);

    // --- interactive calibration (InteractiveCalibration.cpp) ---
    // Calibrates one channel of a capture device from the live image with a
    // printed 5 x 3 asymmetric circle grid (InteractiveCalibration.h). 1 when
    // the picture or the device cannot be had, else 0.
    static int calibrate(VgCaptureDevice::DeviceType deviceType, VgCaptureDevice::Channel channel);

private:
    friend class InteractiveCalibration;

    void drawDetectionResult();
    bool findGridInDetectedMarkers();
    CalibrationResultCode runCalibrationInternal(Vek_1_1::String& questionableAreas, Vek_1_1::String& badAreas,
                                                 const Vek_1_1::Directory* directory, int flags, bool tableBased);
    CalibrationResultCode initialParameterEstimation(int flags);
    void prepareCalibration(std::vector<std::vector<cv::Point3f>>& objectPoints,
                            std::vector<std::vector<cv::Point2f>>& imagePoints, bool filterByRms,
                            bool useEllipseCorrection);
    double calibrateViews(const std::vector<std::vector<cv::Point3f>>& objectPoints,
                          const std::vector<std::vector<cv::Point2f>>& imagePoints, int flags,
                          cv::Mat* deviations = nullptr);
    void estimationLists(const std::vector<cv::Point3f>& board, std::vector<std::vector<cv::Point3f>>& objectPoints,
                         std::vector<std::vector<cv::Point2f>>& imagePoints, bool noteDropped);
    int dropEstimationOutliers(std::vector<std::vector<cv::Point3f>>& objectPoints,
                               std::vector<std::vector<cv::Point2f>>& imagePoints);
    calibration_views::Verdict judgeViewSet(const std::vector<std::vector<cv::Point2f>>& imagePoints,
                                            const cv::Mat& deviations) const;
    void note(const Vek_1_1::String& text);
    // What a failed run hands back: the model state from before it.
    struct ModelState {
        cv::Mat cameraMatrix, distortionParams;
        std::vector<cv::Mat> rvecs, tvecs;
        double rms = 0.0;
        bool initialEstimationDone = false;
        std::vector<Tamv6m2p4i30t0::TableBasedDistortionCorrection> tables;
        CameraModel firstPass;
    };
    ModelState modelState() const;
    void restore(const ModelState& state);
    Tamv6m2p4i30t0::VgOrvandineBlobDetector::Params blobParams() const;

    int m_ellipseDetectionMode = 2;
    int m_channel = -1;
    double m_minMovement = 0.2;
    std::map<int, std::vector<CalibrationMarker>> m_markers;
    bool m_initCamSet = false;
    cv::Size m_boardSize{0, 0};
    float m_boardScale = 0.f;
    cv::Mat m_image;
    cv::Mat m_detectionResultImg;
    cv::Mat m_rvec, m_tvec;
    cv::Vec3d m_lastGrabCamPos{1000, 1000, 1000};
    // Before the first pose the camera is taken as far from every view as the
    // "no view yet" position, so a view grabbed without a pose never blocks the next.
    cv::Vec3d m_camPos{1000, 1000, 1000};
    std::vector<Tamv6m2p4i30t0::CircularMarker> m_detectedMarkers;
    bool m_found = false;
    std::vector<std::vector<Tamv6m2p4i30t0::CircularMarker>> m_viewMarkers;
    std::vector<cv::Mat> m_rvecs, m_tvecs;
    std::vector<cv::Mat> m_images;
    std::vector<cv::Mat> m_laserImgs;
    cv::Mat m_cameraMatrix;
    cv::Mat m_distortionParams = cv::Mat::zeros(5, 1, CV_64F);
    double m_rms = 0.0;
    bool m_skipGrab = false;
    cv::Mat m_patternLoc;
    cv::Mat m_patternRot;
    int m_numDonePerspectives = 0;
    bool m_initialEstimationDone = false;
    std::vector<Tamv6m2p4i30t0::TableBasedDistortionCorrection> m_tableCorrections;
    cv::Size m_imageSize{0, 0};
    CameraModel m_calibWithoutTableCorrection;
    RunTimes m_runTimes;
    std::vector<Vek_1_1::String> m_runNotes;
    Vek_1_1::String m_refusal;
    bool m_lastTableKept = true;
    std::pair<double, double> m_tableBeforeAfter{0.0, 0.0};

    static inline std::atomic<bool> m_calibrationRuns{false};
};
