// The geometry of one calibration board with coded circular markers, read
// from its board description file, the identification of the board's
// markers among the circular markers found in one camera image, and the
// board's pose relative to the camera with the ellipse-centre correction.
//
// Board description file (cv::FileStorage, YAML or XML):
//   "boardID"                     int node, required
//   "codedMarkerCoordinates"      N x >= 4 doubles: id (truncated toward 0), x, y, z
//   "circleGridMarkerCoordinates" N x >= 4 doubles: as above (replaces a coded id)
//   "additionalMarkerCoordinates" N x >= 3 doubles: x, y, z; ids from the
//                                 uncoded start id (one more than the highest
//                                 coded or grid id) by row
//   "coordinateSystemDefinition"  3 x >= 1 int32: origin, x-axis and
//                                 xy-plane marker ids; the board frame is
//                                 redefined on them
// A missing matrix is empty. A matrix of fewer columns or another element
// type, or a frame definition naming a missing marker or three markers on
// one line, refuses the file (-1, logged).
//
// Units and frames: board coordinates in the file's unit (metres); a pose
// (rvec, tvec) maps board points into the camera sensor's world frame, the
// frame CameraSensor::projectPoints takes world points in (the camera frame
// for a sensor at the origin). Pixels with centres at integer coordinates.
//
// Ownership and threads: a host object (Vek_1_1::SmartPtr), never in the
// project tree; no locks, one thread at a time. Errors: results and the
// host log; OpenCV's exceptions reach the caller.
#pragma once

#include "TamLib/Object.h"
#include "VekBase/String.h"
#include "VekCamCal/CameraSensor.h"
#include "VekCamCal/CircularMarker.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

class ExtendedBoardDetector : public Tamv6m2p4i30t0::Object {
public:
    using Camera = std::shared_ptr<Tamv6m2p4i30t0::CameraSensor>;
    using ConstCamera = std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor>;
    using Marker = Tamv6m2p4i30t0::CircularMarker;

    ExtendedBoardDetector() = default;
    ~ExtendedBoardDetector() override = default;
    // Copies the board, pose and detection (the host object part is not copyable).
    ExtendedBoardDetector& operator=(const ExtendedBoardDetector& other);

    // 0, or -1 (logged) when the file does not open, "boardID" is missing or
    // not an integer, the file holds fewer than 4 coded and grid markers or
    // is malformed (above). Nothing is cleared first: the file's markers are
    // added to those held, replacing the same ids. A refused file changes nothing.
    [[nodiscard]] int loadFromFile(const Vek_1_1::String& path);
    // Keeps the board's coded and grid markers among `markers` (a later one
    // with the same id replaces an earlier one), refusing ellipses whose
    // area is below the minimum; returns how many it kept. `camera` is not used.
    int detect(const std::vector<Marker>& markers, Camera camera);
    // The board pose from the kept markers, refined once with their
    // ellipse-centre corrections (written into the kept markers). True and
    // copies in rvec and tvec on success; false, outputs unchanged, with
    // fewer than 4 markers of non-negative validity or a failed solve.
    bool getOrientation(ConstCamera camera, cv::Mat& rvec, cv::Mat& tvec);
    // Returns 0 and changes nothing.
    int updateCameraModel(Camera camera);

    int boardID() const { return m_boardId; }
    std::map<int, cv::Point3d> getBoard() const { return m_boardPoints; }
    std::map<int, Marker> getDetectedMarker() const { return m_detectedMarkers; }
    int getUncodedMarkerStartId() const { return m_uncodedMarkerStartId; }
    bool hasCircleGridMarker() const { return m_circleGridPresent; }
    // Minimum area value of a marker's ellipse: width x pi x height of its
    // two full axes in pixels (four times the ellipse's area); 0 or less
    // switches the test off.
    void setMinCodedMarkerArea(double area) { m_minCodedMarkerArea = area; }
    // A board marker under the current pose, in the sensor's world frame;
    // NaN for an id that is not on the board.
    cv::Point3d cameraCoordinates(int id) const;
    bool poseValid() const { return m_poseValid; }

private:
    // Steps of loadFromFile on the opened file; may stop part-way.
    [[nodiscard]] int readBoard(const cv::FileStorage& fs, const std::string& file);
    int detectCodedMarkers(const std::vector<Marker>& markers);
    bool redefineCoordinateSystemOXY(int origin, int xAxis, int xyPlane);
    bool calcOrientation(const ConstCamera& camera);
    bool solvePosition(const std::map<int, Marker>& markers, const ConstCamera& camera, cv::Mat& rvec,
                       cv::Mat& tvec) const;

    int m_boardId = 0;
    std::map<int, cv::Point3d> m_boardPoints;
    cv::Mat m_boardRvec, m_boardTvec;
    bool m_poseValid = false;
    std::map<int, Marker> m_detectedMarkers;
    bool m_circleGridPresent = false;
    int m_uncodedMarkerStartId = 0;
    double m_minCodedMarkerArea = -1.0;
};
