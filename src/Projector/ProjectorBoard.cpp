#include "src/Projector/ProjectorBoard.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/calib3d.hpp>

#include "VekCamCal/VgOrvandineBlobDetector.h"

namespace Kyr::Projector {

namespace Tam = Tamv6m2p4i30t0;

namespace {

// Dark coded dots of a large board seen from 0.3 to 1.3 m.
Tam::VgOrvandineBlobDetector::Params boardBlobParams()
{
    Tam::VgOrvandineBlobDetector::Params p;
    p.thresholdStep = 20;
    p.minThreshold = 40;
    p.maxThreshold = 200;
    p.minRepeatability = 2;
    p.minDistBetweenBlobs = 5.f;
    p.blobColor = 0;
    p.minArea = 10.f;
    p.maxArea = 40000.f;
    p.minContrast = 30.0;
    p.codeReadRadii = 3;
    // Searched at half size: the dots stay 4 px and more across there, and
    // a full-size search of a textured scene takes seconds.
    p.scale = 0.5;
    return p;
}

} // namespace

int ProjectorBoard::readFile(const Vek_1_1::String& path)
{
    Vek_1_1::SmartPtr<ExtendedBoardDetector> detector(new ExtendedBoardDetector());
    if (detector->loadFromFile(path) < 0)
        return -1;
    const std::map<int, cv::Point3d> board = detector->getBoard();
    if (board.empty())
        return -1;
    const double inf = std::numeric_limits<double>::infinity();
    m_min = {inf, inf};
    m_max = {-inf, -inf};
    double spacing = inf;
    for (const auto& [id, p] : board) {
        m_min = {std::min(m_min.x, p.x), std::min(m_min.y, p.y)};
        m_max = {std::max(m_max.x, p.x), std::max(m_max.y, p.y)};
        for (const auto& [other, q] : board)
            if (other != id)
                spacing = std::min(spacing, std::hypot(p.x - q.x, p.y - q.y));
    }
    const double margin = std::isfinite(spacing) ? 0.5 * spacing : 0.0;
    m_min -= cv::Point2d(margin, margin);
    m_max += cv::Point2d(margin, margin);
    m_detector = detector;
    return 0;
}

int ProjectorBoard::detect(const cv::Mat& colour, const ConstCamera& camera)
{
    m_markers.clear();
    m_planeValid = false;
    m_outline.clear();
    if (!m_detector || !camera || colour.empty())
        return 0;
    std::vector<Tam::CircularMarker> found;
    Tam::VgOrvandineBlobDetector(boardBlobParams()).detect(colour, found);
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
    m_normal = cv::Vec3d(R(0, 2), R(1, 2), R(2, 2));
    if (m_normal.dot(m_point) < 0)
        m_normal = -m_normal;
    for (const cv::Point2d& c : {m_min, cv::Point2d(m_max.x, m_min.y), m_max, cv::Point2d(m_min.x, m_max.y)}) {
        const cv::Vec3d x = R * cv::Vec3d(c.x, c.y, 0.0) + t;
        m_outline.emplace_back(static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2]));
    }
    m_planeValid = true;
    return static_cast<int>(m_markers.size());
}

} // namespace Kyr::Projector
