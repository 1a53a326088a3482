/*
 * Reads a board description, finds its coded markers in a colour image and answers geometric
 * questions about the board from the pose found. readFile comes first, because detect returns
 * false without the detector it stores. A successful detect leaves the markers, the pose and two
 * error measures in the members, and the plane, contour and point queries read the pose from
 * there. The pose takes a board point b to R b + t, so the board's plane passes through t with the
 * third column of R as its normal.
 */
#include "src/Infield/InfieldBoard.h"

#include "src/Calibration/CodedBoardSearch.h"

#include "CheckedStorage/CheckedStorage.h"

#include <opencv2/calib3d.hpp>

#include <cmath>

namespace Tam = Tamv6m2p4i30t0;

namespace {

cv::Matx33d rotationOf(const cv::Mat& rvec)
{
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    return R;
}

cv::Vec3d vec(const cv::Mat& m) { return {m.at<double>(0), m.at<double>(1), m.at<double>(2)}; }

} // namespace

// Members are written only after the last failure return, so a failed read keeps the board loaded
// before.
int InfieldBoard::readFile(const Vek_1_1::String& path)
{
    Vek_1_1::SmartPtr<ExtendedBoardDetector> detector(new ExtendedBoardDetector());
    if (detector->loadFromFile(path) < 0)
        return -1;
    const std::map<int, cv::Point3d> board = detector->getBoard();
    if (board.size() < 4)
        return -1;
    const checked::Storage storage = checked::openStorage(path.stringAnsi());
    if (!storage)
        return -1;
    cv::Mat frame;
    try {
        storage.fs["coordinateSystemDefinition"] >> frame;
    } catch (const cv::Exception&) {
        // A node that cannot be converted to a matrix throws; that becomes -1 like the other
        // failures.
        return -1;
    }
    for (int i = 0; i < 3; ++i)
        m_frame[i] = frame.total() >= 3 && frame.type() == CV_32S ? frame.at<int>(i) : -1;
    CodedBoardSearch::outline(board, m_min, m_max);
    m_detector = detector;
    return 0;
}

// On a false return the markers are empty while pose, RMS and quality keep their earlier values,
// so only the return value tells whether they belong to this image.
bool InfieldBoard::detect(const cv::Mat& colour, const ConstCamera& camera)
{
    m_markers.clear();
    m_unknown = 0;
    if (!m_detector || !camera || colour.empty())
        return false;
    std::vector<Marker> found;
    Tam::VgOrvandineBlobDetector(CodedBoardSearch::blobParams()).detect(colour, found);
    const int kept = m_detector->detect(found, nullptr);
    // Counted before the test for four markers, so numUnkownMarker also answers for an image that
    // shows mostly another board.
    for (const Marker& m : found)
        if (m.isCoded() && !m_detector->getBoard().count(m.id))
            ++m_unknown;
    if (kept < 4)
        return false;
    cv::Mat rvec, tvec;
    if (!m_detector->getOrientation(camera, rvec, tvec))
        return false;
    m_markers = m_detector->getDetectedMarker();
    m_rvec = rvec.clone();
    m_tvec = tvec.clone();

    // Reprojection RMS and the in-plane quality of the pose.
    const cv::Matx33d R = rotationOf(m_rvec);
    const cv::Vec3d t = vec(m_tvec), n(R(0, 2), R(1, 2), R(2, 2));
    const std::map<int, cv::Point3d> board = m_detector->getBoard();
    std::vector<cv::Point3d> world;
    std::vector<cv::Point2d> seen;
    for (const auto& [id, m] : m_markers) {
        const cv::Point3d& b = board.at(id);
        const cv::Vec3d x = R * cv::Vec3d(b.x, b.y, b.z) + t;
        world.emplace_back(x[0], x[1], x[2]);
        seen.emplace_back(m.correctedCenter());
    }
    std::vector<cv::Point2d> projected;
    camera->projectPoints(world, projected);
    std::vector<cv::Point3d> rays;
    camera->rayReconstruction(seen, rays, true);
    const cv::Vec3d c = camera->center();
    double sq = 0.0, off = 0.0;
    for (std::size_t i = 0; i < world.size(); ++i) {
        const cv::Point2d d = projected[i] - seen[i];
        sq += d.dot(d);
        const cv::Vec3d ray(rays[i].x, rays[i].y, rays[i].z);
        // Scale at which the ray from the camera centre c meets the board plane. With c = 0, n =
        // (0, 0, 1), t = (0, 0, 0.5) and ray (0.1, 0, 1), s is 0.5 and the hit (0.05, 0, 0.5); a
        // marker posed at (0.051, 0, 0.5) then adds 0.001 m. The ray's length cancels out.
        const double s = n.dot(t - c) / n.dot(ray);
        const cv::Vec3d hit = c + s * ray;
        off += cv::norm(hit - cv::Vec3d(world[i].x, world[i].y, world[i].z));
    }
    // The mean is over markers, not coordinates: offsets (0.3, 0.4) and (0, 0) give sqrt(0.25 /
    // 2), about 0.35 pixels.
    m_rms = std::sqrt(sq / static_cast<double>(world.size()));
    m_quality = off / static_cast<double>(world.size());
    return true;
}

std::map<int, cv::Point3d> InfieldBoard::getMarkerCoordinatesInFile() const
{
    return m_detector ? m_detector->getBoard() : std::map<int, cv::Point3d>();
}

// Needs the pose of an earlier successful detect. Without a camera the distance is measured from
// the device origin.
double InfieldBoard::detectColorPlane(const ConstCamera& camera, cv::Vec3d& point, cv::Vec3d& normal) const
{
    const cv::Matx33d R = rotationOf(m_rvec);
    point = vec(m_tvec);
    normal = cv::Vec3d(R(0, 2), R(1, 2), R(2, 2));
    const cv::Vec3d c = camera ? camera->center() : cv::Vec3d(0, 0, 0);
    // Turns the normal away from the camera, so the returned distance is not negative: normal (0,
    // 0, -1) with the point 0.4 m in front gives -0.4, is flipped, and 0.4 is returned.
    if (normal.dot(point - c) < 0)
        normal = -normal;
    return normal.dot(point - c);
}

std::vector<cv::Point3f> InfieldBoard::outlineOnBoard() const
{
    std::vector<cv::Point3f> out;
    if (!m_detector)
        return out;
    // The corners run around the rectangle, so neighbours in the list share an edge;
    // getCurrentContourPts keeps the same order.
    for (const cv::Point2d& c : {m_min, cv::Point2d(m_max.x, m_min.y), m_max, cv::Point2d(m_min.x, m_max.y)})
        out.emplace_back(static_cast<float>(c.x), static_cast<float>(c.y), 0.0f);
    return out;
}

std::vector<cv::Point3f> InfieldBoard::getCurrentContourPts() const
{
    std::vector<cv::Point3f> out;
    if (m_rvec.empty())
        return out;
    const cv::Matx33d R = rotationOf(m_rvec);
    const cv::Vec3d t = vec(m_tvec);
    for (const cv::Point2d& c : {m_min, cv::Point2d(m_max.x, m_min.y), m_max, cv::Point2d(m_min.x, m_max.y)}) {
        const cv::Vec3d x = R * cv::Vec3d(c.x, c.y, 0.0) + t;
        out.emplace_back(static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2]));
    }
    return out;
}

std::vector<int> InfieldBoard::getPtsOnBoard(const std::vector<cv::Point3f>& points, double margin) const
{
    std::vector<int> out;
    if (m_rvec.empty())
        return out;
    const cv::Matx33d R = rotationOf(m_rvec);
    const cv::Vec3d t = vec(m_tvec);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Inverse of the pose; the transpose suffices because R is a rotation. With margin 0.01
        // and an outline from 0 to 0.2 in x and y, a point at board position (0.205, 0.1, 0.004)
        // counts, while one at height 0.012 does not.
        const cv::Vec3d b = R.t() * (cv::Vec3d(points[i].x, points[i].y, points[i].z) - t);
        if (std::abs(b[2]) < margin && b[0] > m_min.x - margin && b[0] < m_max.x + margin && b[1] > m_min.y - margin &&
            b[1] < m_max.y + margin)
            out.push_back(static_cast<int>(i));
    }
    return out;
}

bool InfieldBoard::getCodedMarker(int id, Vek_1_1::Vec3d<double>& position) const
{
    const auto board = getMarkerCoordinatesInFile();
    const auto it = board.find(id);
    if (it == board.end())
        return false;
    position = {it->second.x, it->second.y, it->second.z};
    return true;
}

// An id the board lacks comes back with position (0, 0, 0), so the position alone does not show
// that the marker exists.
std::pair<int, cv::Point3d> InfieldBoard::frameMarker(int i) const
{
    const auto board = getMarkerCoordinatesInFile();
    const auto it = board.find(m_frame[i]);
    return {m_frame[i], it == board.end() ? cv::Point3d(0, 0, 0) : it->second};
}
