/*
 * Loads a board's marker coordinates, picks that board's markers out of an image's detections and
 * solves the board pose from them. Loading merges a file into the marker map and may then move all
 * points into a frame defined by three markers. Detection filters by that map and by the uncoded
 * start id, so a board has to be loaded first. The pose step works on the markers kept by the last
 * detection: it solves once, derives a centre shift per marker from that pose, and solves again.
 */
#include "src/Calibration/ExtendedBoardDetector.h"

#include "src/Base/VgLogging.h"

#include "CheckedStorage/CheckedStorage.h"
#include "VekCamCal/EllipseDetectionDistortionCorrection.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include <opencv2/calib3d.hpp>
#include <opencv2/core/persistence.hpp>

namespace {

using Tamv6m2p4i30t0::EllipseDetectionDistortionCorrection;

// A coordinate matrix of doubles with at least `columns` columns (empty when missing).
bool readCoordinates(const cv::FileStorage& fs, const char* key, int columns, const std::string& path, cv::Mat& out)
{
    const cv::FileNode node = fs[key];
    out.release();
    // An absent key is no error: the caller gets an empty matrix, whose zero rows pass the id
    // check and the loops that follow.
    if (node.empty() || node.isNone())
        return true;
    cv::Mat m;
    try {
        node >> m;
    } catch (const cv::Exception&) {
        m.release();
    }
    if (m.empty() && !node.isMap() && !node.isSeq()) {
        KYR_LOG(1, L"board file '%hs': \"%hs\" is not a matrix", path.c_str(), key);
        return false;
    }
    // A scalar was refused above; a map or sequence that yields no elements counts as an empty
    // matrix.
    if (m.empty())
        return true;
    if (m.type() != CV_64FC1 || m.cols < columns) {
        KYR_LOG(1, L"board file '%hs': \"%hs\" needs %d or more columns of doubles", path.c_str(), key, columns);
        return false;
    }
    out = m;
    return true;
}

// Marker ids (the first column) are numbers within +-2^30, so that ids and the ids counted on from them are ints.
bool readIds(const cv::Mat& m, const char* key, const std::string& path)
{
    for (int r = 0; r < m.rows; ++r) {
        const double id = m.at<double>(r, 0);
        // The comparison is negated so that NaN, for which each comparison is false, is refused as
        // well.
        if (!(std::abs(id) < 1073741824.0)) {
            KYR_LOG(1, L"board file '%hs': \"%hs\" holds a marker id that is no integer within +-2^30", path.c_str(),
                    key);
            return false;
        }
    }
    return true;
}

} // namespace

// The pose matrices are cloned because assigning a cv::Mat only shares its buffer: a later solve
// writing into one detector's pose could otherwise change the other's.
ExtendedBoardDetector& ExtendedBoardDetector::operator=(const ExtendedBoardDetector& other)
{
    if (this == &other)
        return *this;
    // The host object part holds no attribute of the detector's: it stays as it is.
    m_boardId = other.m_boardId;
    m_boardPoints = other.m_boardPoints;
    m_boardRvec = other.m_boardRvec.clone();
    m_boardTvec = other.m_boardTvec.clone();
    m_poseValid = other.m_poseValid;
    m_detectedMarkers = other.m_detectedMarkers;
    m_circleGridPresent = other.m_circleGridPresent;
    m_uncodedMarkerStartId = other.m_uncodedMarkerStartId;
    m_minCodedMarkerArea = other.m_minCodedMarkerArea;
    return *this;
}

int ExtendedBoardDetector::loadFromFile(const Vek_1_1::String& path)
{
    const std::string file = path.stringAnsi();
    KYR_LOG(1000, L" try open board coordinate file '%hs'", file.c_str());
    const checked::Storage storage = checked::openStorage(file);
    if (!storage) {
        KYR_LOG(1000, L"cannot open board coordinate file '%hs'", file.c_str());
        if (storage.refusal == checked::Refusal::damaged)
            KYR_LOG(1, L"board file '%hs' %hs", file.c_str(), storage.why.c_str());
        return -1;
    }
    // Read into a copy: a file refused part-way leaves this detector as it was.
    ExtendedBoardDetector loaded;
    // Starting from the present state lets the file's markers merge with those held, and carries
    // the pose, the detections and the area limit through the load.
    loaded = *this;
    if (loaded.readBoard(storage.fs, file) != 0)
        return -1;
    *this = loaded;
    return 0;
}

int ExtendedBoardDetector::readBoard(const cv::FileStorage& fs, const std::string& file)
{
    const cv::FileNode id = fs["boardID"];
    // A missing node has type NONE, so this test covers absence as well as a wrong type.
    if (id.type() != cv::FileNode::INT)
        return -1;
    m_boardId = static_cast<int>(id);

    cv::Mat coded, grid, additional, frame;
    if (!readCoordinates(fs, "codedMarkerCoordinates", 4, file, coded) || !readIds(coded, "codedMarkerCoordinates", file))
        return -1;
    // Stores each row under its id and keeps the start id one above the highest id seen: ids 3, 12
    // and 7 raise it from 0 to 13. It is never lowered, so ids held from an earlier load still
    // count.
    auto addIdentified = [this](const cv::Mat& m, bool isGrid) {
        for (int r = 0; r < m.rows; ++r) {
            const double* row = m.ptr<double>(r);
            const int markerId = static_cast<int>(std::trunc(row[0]));
            m_boardPoints[markerId] = cv::Point3d(row[1], row[2], row[3]);
            if (markerId >= m_uncodedMarkerStartId)
                m_uncodedMarkerStartId = markerId + 1;
            if (isGrid)
                m_circleGridPresent = true;
        }
    };
    addIdentified(coded, false);
    if (!readCoordinates(fs, "circleGridMarkerCoordinates", 4, file, grid) ||
        !readIds(grid, "circleGridMarkerCoordinates", file))
        return -1;
    // Added after the coded markers, so where both matrices hold an id, the grid's coordinates
    // stay.
    addIdentified(grid, true);
    // Counts distinct ids, including those held before this load; this file's additional markers
    // come later and do not help to reach four.
    if (m_boardPoints.size() < 4) {
        KYR_LOG(1000, L" insufficient number of identfiable marker (%d)", static_cast<int>(m_boardPoints.size()));
        return -1;
    }
    if (!readCoordinates(fs, "additionalMarkerCoordinates", 3, file, additional))
        return -1;
    for (int r = 0; r < additional.rows; ++r) {
        const double* row = additional.ptr<double>(r);
        // With start id 13, rows 0, 1 and 2 become 13, 14 and 15. The start id itself is not
        // advanced, which is how detectCodedMarkers tells these markers from the identifiable
        // ones.
        m_boardPoints[m_uncodedMarkerStartId + r] = cv::Point3d(row[0], row[1], row[2]);
    }
    const cv::FileNode definition = fs["coordinateSystemDefinition"];
    if (!definition.empty() && !definition.isNone()) {
        cv::Mat ids;
        try {
            definition >> ids;
        } catch (const cv::Exception&) {
            ids.release();
        }
        if (ids.empty() || ids.type() != CV_32SC1) {
            KYR_LOG(1, L"board file '%hs': \"coordinateSystemDefinition\" needs 32-bit integers", file.c_str());
            return -1;
        }
        if (ids.rows == 3 && !redefineCoordinateSystemOXY(ids.at<int>(0, 0), ids.at<int>(1, 0), ids.at<int>(2, 0))) {
            KYR_LOG(1, L"board file '%hs': the frame markers %d, %d, %d are not three board markers off one line",
                    file.c_str(), ids.at<int>(0, 0), ids.at<int>(1, 0), ids.at<int>(2, 0));
            return -1;
        }
    }
    return 0;
}

// Builds a right-handed frame from three markers and moves all points into it. With origin
// (1,1,0), x marker (1,3,0) and plane marker (0,1,0), ex is (0,1,0), ez (0,0,1) and ey (-1,0,0);
// the x marker becomes (2,0,0) and the plane marker (0,1,0).
bool ExtendedBoardDetector::redefineCoordinateSystemOXY(int origin, int xAxis, int xyPlane)
{
    const auto o = m_boardPoints.find(origin), x = m_boardPoints.find(xAxis), y = m_boardPoints.find(xyPlane);
    if (o == m_boardPoints.end() || x == m_boardPoints.end() || y == m_boardPoints.end())
        return false;
    // Copies, not references: the loop below overwrites the map's points, the origin's among them,
    // while it still needs the old origin.
    const cv::Vec3d O(o->second), X(x->second), Y(y->second);
    // A zero-length axis has no direction, so coinciding markers are refused before normalising.
    if (cv::norm(X - O) == 0.0 || cv::norm(Y - O) == 0.0)
        return false;
    const cv::Vec3d ex = cv::normalize(X - O), u = cv::normalize(Y - O);
    const cv::Vec3d n = ex.cross(u);
    // Both vectors have unit length, so this norm is the sine of the angle between them; close to
    // zero, the markers lie on one line.
    if (cv::norm(n) < 1e-9)
        return false;
    // The plane marker need not be at a right angle to the x axis, so ey is taken from ez and ex
    // instead of from u.
    const cv::Vec3d ez = cv::normalize(n), ey = cv::normalize(ez.cross(ex));
    for (auto& [id, p] : m_boardPoints) {
        const cv::Vec3d d = cv::Vec3d(p) - O;
        p = cv::Point3d(ex.dot(d), ey.dot(d), ez.dot(d));
    }
    for (const auto& [id, p] : m_boardPoints)
        KYR_LOG(1000, L"identifiable boardMarker %d %f %f %f", id, p.x, p.y, p.z);
    return true;
}

int ExtendedBoardDetector::detect(const std::vector<Marker>& markers, Camera)
{
    return detectCodedMarkers(markers);
}

int ExtendedBoardDetector::detectCodedMarkers(const std::vector<Marker>& markers)
{
    m_detectedMarkers.clear();
    for (const Marker& m : markers) {
        // Additional markers are on the board but have no code to be recognised by, so an id from
        // the start id upwards is not accepted.
        if (!m_boardPoints.count(m.id) || m.id >= m_uncodedMarkerStartId)
            continue;
        if (m_minCodedMarkerArea > 0.0) {
            // The area value on the two full axes: width x pi x height.
            const double area = m.ellipse.size.width * std::numbers::pi * m.ellipse.size.height;
            // Negated so that a NaN area is dropped too. Axes of 10 and 8 pixels give about 251.3.
            if (!(area >= m_minCodedMarkerArea))
                continue;
        }
        m_detectedMarkers[m.id] = m;
    }
    return static_cast<int>(m_detectedMarkers.size());
}

bool ExtendedBoardDetector::solvePosition(const std::map<int, Marker>& markers, const ConstCamera& camera,
                                          cv::Mat& rvec, cv::Mat& tvec) const
{
    std::vector<cv::Point3d> object;
    std::vector<cv::Point2d> image;
    for (const auto& [id, m] : markers) {
        // Skips a negative or NaN validity; such a marker stays in the detected map but has no
        // part in the pose.
        if (!(m.validity >= 0.0))
            continue;
        object.push_back(m_boardPoints.at(id));
        const cv::Point2f c = m.correctedCenter();
        image.emplace_back(c.x, c.y);
    }
    // Four usable markers at least: fewer leave the pose open.
    if (object.size() < 4 || !camera)
        return false;
    return camera->solvePnP(object, image, rvec, tvec, false, 0);
}

bool ExtendedBoardDetector::calcOrientation(const ConstCamera& camera)
{
    // Cleared first, so an early return or an exception cannot leave an older pose marked valid.
    // The old vectors may remain, and poseValid tells whether they are current.
    m_poseValid = false;
    if (m_detectedMarkers.size() < 4)
        return false;
    m_poseValid = solvePosition(m_detectedMarkers, camera, m_boardRvec, m_boardTvec);
    return m_poseValid;
}

cv::Point3d ExtendedBoardDetector::cameraCoordinates(int id) const
{
    const auto it = m_boardPoints.find(id);
    if (it == m_boardPoints.end() || m_boardRvec.empty() || m_boardTvec.total() != 3) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan};
    }
    cv::Mat R;
    // More than one column is taken as a rotation matrix already; a single column is a rotation
    // vector and goes through Rodrigues.
    if (m_boardRvec.cols > 1)
        m_boardRvec.convertTo(R, CV_64F);
    else
        cv::Rodrigues(m_boardRvec, R);
    cv::Mat t;
    m_boardTvec.convertTo(t, CV_64F);
    // The reshape gives three rows whether the translation was stored as a row or as a column.
    const cv::Vec3d c = cv::Matx33d(R) * cv::Vec3d(it->second) + cv::Vec3d(t.reshape(1, 3));
    return {c[0], c[1], c[2]};
}

// Solves, corrects the ellipse centres using that pose, and solves again with the shifted centres.
// If the second solve fails, the corrections stay in the detected markers but the caller's
// matrices are untouched.
bool ExtendedBoardDetector::getOrientation(ConstCamera camera, cv::Mat& rvec, cv::Mat& tvec)
{
    if (!calcOrientation(camera))
        return false;
    const EllipseDetectionDistortionCorrection correction(m_boardRvec, m_boardTvec, camera);
    std::vector<int> ids;
    std::vector<cv::RotatedRect> ellipses;
    for (const auto& [id, m] : m_detectedMarkers) {
        // Both lists follow the map's order, so index i means the same marker in ids, ellipses,
        // diameters and shifts.
        ids.push_back(id);
        ellipses.push_back(m.ellipse);
    }
    const std::vector<double> diameters = correction.getNormedRealWorldDiameters(ellipses);
    std::vector<EllipseDetectionDistortionCorrection::Circle> circles;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The depth in the camera's own frame (its extrinsics applied).
        const cv::Vec3d world(cameraCoordinates(ids[i]));
        const double depth = (camera->rotation() * world + camera->translation())[2];
        // The normed diameter scales with depth: 0.01 at depth 0.5 gives a diameter of 0.005 and a
        // radius of 0.0025.
        const double diameter = diameters[i] * depth;
        KYR_LOG(1000, L" marker %d diameter = %f", ids[i], diameter);
        EllipseDetectionDistortionCorrection::Circle circle;
        circle.centre = cv::Vec3d(m_boardPoints.at(ids[i]));
        // Each marker is taken to face along the board frame's z axis.
        circle.normal = {0, 0, 1};
        circle.radius = static_cast<float>(diameter / 2.0);
        circles.push_back(circle);
    }
    const std::vector<cv::Vec2d> shifts = correction.getCorrections(circles, nullptr, nullptr);
    for (std::size_t i = 0; i < ids.size(); ++i)
        m_detectedMarkers[ids[i]].correction =
            cv::Point2f(static_cast<float>(shifts[i][0]), static_cast<float>(shifts[i][1]));
    if (!calcOrientation(camera))
        return false;
    // Clones keep the caller's matrices apart from the members that the next solve writes into.
    rvec = m_boardRvec.clone();
    tvec = m_boardTvec.clone();
    return true;
}

int ExtendedBoardDetector::updateCameraModel(Camera) { return 0; }
