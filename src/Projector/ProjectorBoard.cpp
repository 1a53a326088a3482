/*
 * Loads a board description and locates that board in colour images. Loading keeps the detector
 * and the corners of the marker rectangle; each detection then finds blobs, lets the detector pick
 * out the coded markers, solves the pose and derives plane and outline from it. A board must be
 * loaded before detection can find anything, and every detection replaces the previous frame's
 * results.
 */
#include "src/Projector/ProjectorBoard.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>

#include "src/Calibration/CodedBoardSearch.h"

namespace Kyr::Projector {

namespace Tam = Tamv6m2p4i30t0;

int ProjectorBoard::readFile(const Vek_1_1::String& path)
{
    Vek_1_1::SmartPtr<ExtendedBoardDetector> detector(new ExtendedBoardDetector());
    if (detector->loadFromFile(path) < 0)
        return -1;
    const std::map<int, cv::Point3d> board = detector->getBoard();
    if (board.empty())
        return -1;
    // Reached only after both checks, so a failed load keeps the previous board and its corners.
    CodedBoardSearch::outline(board, m_min, m_max);
    m_detector = detector;
    return 0;
}

int ProjectorBoard::detect(const cv::Mat& colour, const ConstCamera& camera)
{
    // Cleared before the input checks, so an early return cannot leave the last frame's markers or
    // outline behind.
    m_markers.clear();
    m_planeValid = false;
    m_outline.clear();
    if (!m_detector || !camera || colour.empty())
        return 0;
    std::vector<Tam::CircularMarker> found;
    Tam::VgOrvandineBlobDetector(CodedBoardSearch::blobParams()).detect(colour, found);
    m_detector->detect(found, nullptr);
    m_markers = m_detector->getDetectedMarker();
    if (m_markers.size() < 4)
        return static_cast<int>(m_markers.size());
    cv::Mat rvec, tvec;
    if (!m_detector->getOrientation(camera, rvec, tvec))
        return static_cast<int>(m_markers.size());
    m_markers = m_detector->getDetectedMarker();
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    const cv::Vec3d t(tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2));
    m_point = t;
    // The third column of R is the board's z axis; a normal of (0, 0, -1) with the board at z =
    // 0.8 gives -0.8 and is flipped.
    m_normal = cv::Vec3d(R(0, 2), R(1, 2), R(2, 2));
    if (m_normal.dot(m_point) < 0)
        m_normal = -m_normal;
    // The corners go round the rectangle, so neighbours in the list share an edge.
    for (const cv::Point2d& c : {m_min, cv::Point2d(m_max.x, m_min.y), m_max, cv::Point2d(m_min.x, m_max.y)}) {
        const cv::Vec3d x = R * cv::Vec3d(c.x, c.y, 0.0) + t;
        m_outline.emplace_back(static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2]));
    }
    m_planeValid = true;
    return static_cast<int>(m_markers.size());
}

} // namespace Kyr::Projector
