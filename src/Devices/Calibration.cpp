/*
 * Collects marker detections of one board, view by view, and turns them into camera models with
 * OpenCV. A board has to be set first, because each stored view is matched to it by index, and
 * both calibrations gather their point lists from those views. The single-camera run fills the
 * intrinsics and the poses of the views it used. The stereo run needs both cameras to hold a model
 * already and pairs views through index triples. Results reach the members or the caller's
 * matrices only after OpenCV has returned a finite error, so a failed run leaves the earlier state
 * in place.
 */
#include "src/Devices/Calibration.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>

namespace Tamv6m2p4i30t0 {

namespace {

// A NaN score also compares false here and so counts as not observed.
bool observed(const Calibration::MarkerObservation& o) { return o.score > 0; }

cv::Mat zeroVector() { return cv::Mat::zeros(3, 1, CV_64F); }

// The first five coefficients of an OpenCV distortion vector (missing ones 0).
cv::Vec<double, 5> fiveCoefficients(const cv::Mat& D)
{
    cv::Mat values;
    // The conversion writes a new, continuous matrix of doubles, so the loop below can walk a row
    // or a column vector through one pointer. Four coefficients give a fifth of 0; of eight, the
    // last three are dropped.
    D.convertTo(values, CV_64F);
    cv::Vec<double, 5> out{0, 0, 0, 0, 0};
    const double* p = values.ptr<double>();
    for (std::size_t i = 0; i < std::min<std::size_t>(5, values.total()); ++i) out[i] = p[i];
    return out;
}

} // namespace

bool Calibration::initBoard(std::vector<cv::Point3f> class0, std::vector<cv::Point3f> class1, cv::Size imageSize)
{
    if (class0.empty() || imageSize.width <= 0 || imageSize.height <= 0) return false;
    m_board = {std::move(class0), std::move(class1)};
    m_imageSize = imageSize;
    // Stored views are indexed by the points of the previous board, so they cannot outlive it.
    m_views.clear();
    m_calibrated = false;
    return true;
}

int Calibration::grab(const Detection& detection)
{
    for (std::size_t c = 0; c < m_board.size(); ++c)
        if (detection[c].size() != m_board[c].size()) return -1;
    m_views.push_back({detection, {}, {}});
    return static_cast<int>(m_views.size()) - 1;
}

void Calibration::observedPoints(const View& view, std::vector<cv::Point3f>& board,
                                 std::vector<cv::Point2f>& image) const
{
    board.clear();
    image.clear();
    for (std::size_t c = 0; c < m_board.size(); ++c)
        for (std::size_t i = 0; i < m_board[c].size(); ++i) {
            const MarkerObservation& o = view.markers[c][i];
            if (!observed(o)) continue;
            board.push_back(m_board[c][i]);
            image.emplace_back(o.x, o.y);
        }
}

double Calibration::calibrateSingleCamera()
{
    std::vector<std::vector<cv::Point3f>> boardPoints;
    std::vector<std::vector<cv::Point2f>> imagePoints;
    std::vector<std::size_t> used;
    for (std::size_t v = 0; v < m_views.size(); ++v) {
        std::vector<cv::Point3f> board;
        std::vector<cv::Point2f> image;
        observedPoints(m_views[v], board, image);
        // Skipped views make solver indices differ from view indices, which is what the used list
        // resolves: if view 1 of four is skipped, it holds 0, 2, 3 and the solver's pose 1 belongs
        // to view 2.
        if (static_cast<int>(board.size()) < kMinPointsPerView) continue;
        boardPoints.push_back(std::move(board));
        imagePoints.push_back(std::move(image));
        used.push_back(v);
    }
    if (static_cast<int>(used.size()) < kMinViews) return -1;

    cv::Mat K, D;
    std::vector<cv::Mat> rvecs, tvecs;
    double rms = -1;
    try {
        rms = cv::calibrateCamera(boardPoints, imagePoints, m_imageSize, K, D, rvecs, tvecs);
    } catch (const cv::Exception&) {
        return -1;
    }
    if (!std::isfinite(rms)) return -1;
    // Poses from an earlier run or from setPose belong to another solution, so views left out of
    // this run must end without one.
    for (View& view : m_views) view.rvec = view.tvec = cv::Mat();
    for (std::size_t i = 0; i < used.size(); ++i) {
        m_views[used[i]].rvec = rvecs[i].clone();
        m_views[used[i]].tvec = tvecs[i].clone();
    }
    setCameraModel(cv::Matx33d(K), fiveCoefficients(D));
    return rms;
}

void Calibration::setCameraModel(const cv::Matx33d& K, const cv::Vec<double, 5>& D)
{
    m_K = K;
    m_D = D;
    m_calibrated = true;
}

bool Calibration::getPose(int view, cv::Mat& rvec, cv::Mat& tvec) const
{
    if (view < 0 || view >= getNumDonePerspectives() || m_views[view].rvec.empty()) {
        rvec = zeroVector();
        tvec = zeroVector();
        return false;
    }
    // Copying a cv::Mat shares its data, so the clone keeps callers from changing the stored pose.
    rvec = m_views[view].rvec.clone();
    tvec = m_views[view].tvec.clone();
    return true;
}

bool Calibration::setPose(int view, const cv::Mat& rvec, const cv::Mat& tvec)
{
    if (view < 0 || view >= getNumDonePerspectives() || rvec.total() != 3 || tvec.total() != 3) return false;
    // The clone makes the data continuous, which reshape needs to change the row count, for
    // instance for a column cut from a larger matrix. A 1x3 input becomes 3x1.
    rvec.clone().reshape(1, 3).convertTo(m_views[view].rvec, CV_64F);
    tvec.clone().reshape(1, 3).convertTo(m_views[view].tvec, CV_64F);
    return true;
}

void Calibration::getMarkerClassPts(int markerClass, std::vector<cv::Point3f>& out) const
{
    out.clear();
    if (markerClass == 0 || markerClass == 1) out = m_board[markerClass];
}

void Calibration::getMarkerClassObservationsByFrame(int view, int markerClass,
                                                    std::vector<MarkerObservation>& out) const
{
    out.clear();
    if (view < 0 || view >= getNumDonePerspectives() || (markerClass != 0 && markerClass != 1)) return;
    out = m_views[view].markers[markerClass];
}

std::shared_ptr<const CameraSensor> Calibration::getSingleCameraCalibration() const
{
    if (!m_calibrated) return nullptr;
    // A cv::Mat built from a fixed-size matrix copies its values by default, so later model
    // changes do not reach the matrices handed over here.
    return std::make_shared<CameraSensorSimpleCV>(cv::Mat(m_K), cv::Mat(m_D), cv::noArray(), cv::noArray(),
                                                  m_imageSize);
}

double Calibration::stereoCalibrate(Calibration& other, const std::vector<cv::Vec3i>& matches, int thisComponent,
                                    int otherComponent, cv::Mat& R, cv::Mat& T, bool updateIntrinsics)
{
    const auto validComponent = [](int c) { return c >= 0 && c < 3; };
    if (!m_calibrated || !other.m_calibrated || !validComponent(thisComponent) || !validComponent(otherComponent))
        return -1;
    // Only the point counts are compared; the coordinates used below come from this object's
    // board.
    if (other.m_board[0].size() != m_board[0].size() || other.m_board[1].size() != m_board[1].size()) return -1;

    std::vector<std::vector<cv::Point3f>> boardPoints;
    std::vector<std::vector<cv::Point2f>> thisPoints, otherPoints;
    for (const cv::Vec3i& match : matches) {
        const int a = match[thisComponent];
        const int b = match[otherComponent];
        // With components 0 and 2, the triple (4, -1, 7) pairs view 4 here with view 7 of the
        // other camera. With component 1 it is skipped, as -1 names no view.
        if (a < 0 || a >= getNumDonePerspectives() || b < 0 || b >= other.getNumDonePerspectives()) continue;
        std::vector<cv::Point3f> board;
        std::vector<cv::Point2f> first, second;
        for (std::size_t c = 0; c < m_board.size(); ++c)
            for (std::size_t i = 0; i < m_board[c].size(); ++i) {
                const MarkerObservation& p = m_views[a].markers[c][i];
                const MarkerObservation& q = other.m_views[b].markers[c][i];
                if (!observed(p) || !observed(q)) continue;
                board.push_back(m_board[c][i]);
                first.emplace_back(p.x, p.y);
                second.emplace_back(q.x, q.y);
            }
        if (static_cast<int>(board.size()) < kMinPointsPerView) continue;
        boardPoints.push_back(std::move(board));
        thisPoints.push_back(std::move(first));
        otherPoints.push_back(std::move(second));
    }
    // One usable pair is enough here, since both cameras already have intrinsics.
    if (boardPoints.empty()) return -1;

    cv::Mat K1(m_K), D1(m_D), K2(other.m_K), D2(other.m_D); // copies
    cv::Mat rotation, translation, E, F;
    // Either flag makes the solver start from the current models: the first also refines them, the
    // second holds them fixed and solves only for the pose between the cameras.
    const int flags = updateIntrinsics ? cv::CALIB_USE_INTRINSIC_GUESS : cv::CALIB_FIX_INTRINSIC;
    double rms = -1;
    try {
        rms = cv::stereoCalibrate(boardPoints, thisPoints, otherPoints, K1, D1, K2, D2, m_imageSize, rotation,
                                  translation, E, F, flags,
                                  cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, 1e-6));
    } catch (const cv::Exception&) {
        return -1;
    }
    if (!std::isfinite(rms)) return -1;
    rotation.convertTo(R, CV_64F);
    translation.reshape(1, 3).convertTo(T, CV_64F);
    if (updateIntrinsics) {
        setCameraModel(cv::Matx33d(K1), fiveCoefficients(D1));
        other.setCameraModel(cv::Matx33d(K2), fiveCoefficients(D2));
    }
    return rms;
}

} // namespace Tamv6m2p4i30t0
