// The model objects of the camera-calibration library's multi-board fit
// (CameraCalibrationFit.h): rigid transforms, the observations of board
// markers, and the three model objects that hold what the fit estimates:
// the boards' poses (BoardsPositioner), the cameras (CamsModifier) and the
// poses of the frames (CamSystemPositioner).
//
// Frames and units: board coordinates in the board file's unit (metres);
// the "world" is the reference board's frame; a board pose maps board into
// world coordinates, a frame pose world into rig coordinates, and a
// camera's extrinsics rig into camera coordinates. The rig frame is the
// reference camera's frame (RelativeFixCams: the reference camera sits at
// the origin). Image positions in pixels, pixel centres at integer
// coordinates.
//
// Ownership and threads: the model objects and observations are reference
// counted (Vek_1_1::SmartPtr) and shared by every fit that a calculator
// builds; no locks, one thread uses them at a time.
#pragma once

#include "VekBase/SmartPtr.h"
#include "VekCamCal/CameraSensor.h"
#include "VekCamCal/CircularMarker.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include <opencv2/core.hpp>

namespace Tamv6m2p4i30t0 {

// A rigid motion X_to = R X_from + t.
class Trafo {
public:
    Trafo() = default;
    Trafo(const cv::Matx33d& R, const cv::Vec3d& t) : m_R(R), m_t(t) {}
    // From a rotation vector and a translation.
    static Trafo fromRvec(const cv::Vec3d& rvec, const cv::Vec3d& t);

    cv::Mat getRot() const { return cv::Mat(m_R, true); }   // 3x3, CV_64F
    cv::Mat getTrans() const { return cv::Mat(m_t, true); } // 3x1, CV_64F
    const cv::Matx33d& R() const { return m_R; }
    const cv::Vec3d& t() const { return m_t; }
    cv::Vec3d rvec() const;

    cv::Vec3d apply(const cv::Vec3d& x) const { return m_R * x + m_t; }
    Trafo inverse() const { return {m_R.t(), -(m_R.t() * m_t)}; }
    // (a * b).apply(x) = a.apply(b.apply(x)).
    Trafo operator*(const Trafo& b) const { return {m_R * b.m_R, m_R * b.m_t + m_t}; }

private:
    cv::Matx33d m_R = cv::Matx33d::eye();
    cv::Vec3d m_t{0, 0, 0};
};

// One circular marker seen by one camera in one frame. Board and marker id
// -1 mean "not assigned to a board marker". The detector's id (`code`) stays
// as it came: coded markers carry their code (>= 1000), plain circles the
// detector's circle id.
class Observation : public Vek_1_1::RefCounted {
public:
    Observation(int frame, int camera, const CircularMarker& marker, int board = -1, int markerId = -1);

    int FrameID() const { return m_frame; }
    int CameraID() const { return m_camera; }
    int BoardID() const { return m_board; }
    void BoardID(int id) { m_board = id; }
    int MarkerID() const { return m_marker; }
    void MarkerID(int id) { m_marker = id; }
    // Left out of every fit (set by the caller, e.g. coded markers at the end).
    bool Deactivated() const { return m_deactivated; }
    void Deactivated(bool off) { m_deactivated = off; }
    // Left out as an outlier by the last ellipse update with a threshold.
    bool Outlier() const { return m_outlier; }
    void Outlier(bool out) { m_outlier = out; }

    cv::Vec2d RawEllipseCenter() const { return m_centre; }
    cv::Vec2d RawEllipseDistortionCorrection() const { return m_correction; }
    void RawEllipseDistortionCorrection(const cv::Vec2d& c) { m_correction = c; }
    // The raw centre with its correction: the measured image of the marker centre.
    cv::Vec2d correctedCenter() const { return m_centre + m_correction; }
    const cv::RotatedRect& ellipse() const { return m_ellipse; }
    int code() const { return m_code; }
    bool assigned() const { return m_board >= 0 && m_marker >= 0; }
    // Assigned, neither deactivated nor an outlier.
    bool active() const { return assigned() && !m_deactivated && !m_outlier; }

private:
    int m_frame, m_camera, m_board, m_marker, m_code;
    bool m_deactivated = false, m_outlier = false;
    cv::RotatedRect m_ellipse;
    cv::Vec2d m_centre, m_correction;
};

// Board geometry and board poses. Every board has a pose once it has been
// placed (the reference board at the identity from the start).
class BoardsPositioner : public Vek_1_1::RefCounted {
public:
    using Board = std::map<int, cv::Point3d>;

    std::set<int> getBoardIDs() const;
    // The markers of a board (a copy); empty for an unknown board.
    Board getBoard(int id) const;
    // A marker's position in the world (the reference board's frame); NaN
    // for an unknown board or marker or a board without a pose.
    cv::Point3d getMarkerPosition(int board, int marker) const;
    // A board's pose (board to world); the identity for one without a pose.
    Trafo getBoardPosition(int board) const;
    bool hasPosition(int board) const { return m_poses.count(board) > 0; }
    void setBoardPosition(int board, const Trafo& pose);
    // Forgets every pose but the reference board's.
    void clearPositions();
    // Unknown ids are ignored (logged nowhere: the fit has no log).
    void setRefID(int id);
    int refID() const { return m_ref; }
    // Boards whose pose the fit does not change (the reference always).
    bool isFixed(int board) const { return board == m_ref || m_fixed.count(board) > 0; }
    const cv::Point3d* marker(int board, int marker) const;

protected:
    BoardsPositioner(std::map<int, Board> boards, std::set<int> fixed);

private:
    std::map<int, Board> m_boards;
    std::set<int> m_fixed;
    std::map<int, Trafo> m_poses;
    int m_ref = -1;
};

// Boards that are fixed to each other (they do not move between frames),
// their relative poses found from frames that see several of them at once.
class RelativFixBoardsWithOverlapPositioner : public BoardsPositioner {
public:
    // `fixed`: boards whose pose stays as placed (besides the reference).
    RelativFixBoardsWithOverlapPositioner(std::map<int, Board> boards, std::set<int> fixed);
};

// The cameras being calibrated, by channel. Each is a pinhole camera with
// OpenCV's five distortion coefficients whose extrinsics map the rig frame
// (the reference camera's) into its own.
class CamsModifier : public Vek_1_1::RefCounted {
public:
    using Camera = std::shared_ptr<CameraSensorSimpleCV>;

    std::map<int, std::shared_ptr<CameraSensor>> getAllCalibs() const;
    // Null for a channel the modifier does not hold.
    std::shared_ptr<CameraSensor> getCalibration(int channel) const;
    const std::map<int, Camera>& cameras() const { return m_cams; }
    void setCamera(int channel, Camera camera);
    int referenceChannel() const { return m_refChannel; }

protected:
    explicit CamsModifier(int refChannel) : m_refChannel(refChannel) {}
    std::map<int, Camera> m_cams;
    int m_refChannel;
};

// Cameras fixed to each other in the rig; the reference channel's camera
// is the rig frame. Start models: each sensor's best pinhole model and its
// extrinsics taken relative to the reference camera's (a reference channel
// the map lacks leaves the extrinsics as given).
class RelativeFixCams : public CamsModifier {
public:
    // Channels whose sensor is null are left out.
    RelativeFixCams(const std::map<int, std::shared_ptr<const CameraSensor>>& cameras, int refChannel);
    // Every channel starts from the same camera (at the rig origin).
    RelativeFixCams(const std::set<int>& channels, const std::shared_ptr<const CameraSensor>& camera, int refChannel);
};

// The pose of every frame (world to rig).
class CamSystemPositioner : public Vek_1_1::RefCounted {
public:
    // The frames that have a pose.
    std::map<int, Trafo> getAllFrames() const { return m_poses; }
    bool hasFrame(int frame) const { return m_poses.count(frame) > 0; }
    Trafo getFrame(int frame) const;
    // Frames outside 0 .. count - 1 are refused (false).
    bool setFrame(int frame, const Trafo& pose);
    void clearFrames() { m_poses.clear(); }
    std::uint64_t count() const { return m_count; }

protected:
    explicit CamSystemPositioner(std::uint64_t count) : m_count(count) {}

private:
    std::uint64_t m_count;
    std::map<int, Trafo> m_poses;
};

// Frames 0 .. count - 1, each with a pose of its own.
class IndependentFramePositions : public CamSystemPositioner {
public:
    explicit IndependentFramePositions(std::uint64_t count) : CamSystemPositioner(count) {}
};

} // namespace Tamv6m2p4i30t0
