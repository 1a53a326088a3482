// The printed in-field board as the colour camera sees it: the board
// description (ExtendedBoardDetector.h: coded markers, frame definition
// origin / x / xy marker), and per detected frame its coded markers, pose,
// plane, outline and the quality of the pose.
//
// Units and frames: metres; the pose (rvec, tvec) maps board points into the
// device frame (the frame the colour camera's extrinsics map from); plane and
// outline in that frame as well. The outline is the rectangle around the
// board's markers widened by half the marker pitch, in board coordinates
// (outlineOnBoard) and in the device frame (outline).
//
// Threads: one thread at a time. Errors: results (readFile < 0, detect false).
#pragma once

#include "src/Calibration/ExtendedBoardDetector.h"

#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"
#include "VekBase/Vec.h"
#include "VekCamCal/CameraSensor.h"
#include "VekCamCal/CircularMarker.h"

#include <opencv2/core.hpp>

#include <map>
#include <memory>
#include <utility>
#include <vector>

class InfieldBoard {
public:
    using ConstCamera = std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor>;
    using Marker = Tamv6m2p4i30t0::CircularMarker;

    // 0, or -1 when the file cannot be read as a board with its frame definition.
    [[nodiscard]] int readFile(const Vek_1_1::String& path);
    // Finds the board's coded markers in the colour image (blue-green-red or
    // grey) and its pose from them; false without four markers or a pose.
    bool detect(const cv::Mat& colour, const ConstCamera& camera);

    // The board's marker positions of the file (board frame), by id.
    std::map<int, cv::Point3d> getMarkerCoordinatesInFile() const;
    // The frame's markers by id (corrected centres), its pose and plane.
    const std::map<int, Marker>& getMarkerCoordinates() const { return m_markers; }
    void getOrientation(cv::Mat& rvec, cv::Mat& tvec) const
    {
        rvec = m_rvec.clone();
        tvec = m_tvec.clone();
    }
    // Distance of the colour camera's centre to the board plane; the plane's
    // point (the board origin) and unit normal (towards the camera's side
    // away, n . (p - c) > 0).
    double detectColorPlane(const ConstCamera& camera, cv::Vec3d& point, cv::Vec3d& normal) const;
    // Reprojection RMS of the markers (pixels).
    double getRMS() const { return m_rms; }
    // Mean distance (metres) between each marker's viewing ray met with the
    // board plane and its position on the board: how well the pose explains
    // the markers in the plane; smaller is better, 0 or less never.
    double getOrientationTestQuality() const { return m_quality; }
    // The four corners of the outline in board coordinates (z 0); none before readFile.
    std::vector<cv::Point3f> outlineOnBoard() const;
    // The four corners of the outline in the device frame.
    std::vector<cv::Point3f> getCurrentContourPts() const;
    // The indices of the device-frame points that lie over the board's
    // outline widened by `margin` and within `margin` of its plane.
    std::vector<int> getPtsOnBoard(const std::vector<cv::Point3f>& points, double margin) const;
    // Markers not of this board among those found (a board of another id).
    int numUnkownMarker() const { return m_unknown; }
    int boardID() const { return m_detector ? m_detector->boardID() : 0; }

    // The frame definition's markers (id, board position) and a coded marker.
    std::pair<int, cv::Point3d> getOrigin() const { return frameMarker(0); }
    std::pair<int, cv::Point3d> getX() const { return frameMarker(1); }
    std::pair<int, cv::Point3d> getY() const { return frameMarker(2); }
    bool getCodedMarker(int id, Vek_1_1::Vec3d<double>& position) const;

private:
    std::pair<int, cv::Point3d> frameMarker(int i) const;

    Vek_1_1::SmartPtr<ExtendedBoardDetector> m_detector;
    int m_frame[3] = {-1, -1, -1};
    cv::Point2d m_min{0, 0}, m_max{0, 0};
    std::map<int, Marker> m_markers;
    cv::Mat m_rvec, m_tvec;
    double m_rms = 0.0, m_quality = 0.0;
    int m_unknown = 0;
};
