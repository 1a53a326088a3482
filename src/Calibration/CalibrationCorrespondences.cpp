// Marker correspondences of a calibration object: the detected circles of
// every view matched to the markers projected with the current model, their
// ellipse-centre corrections, the outlier rejection by RMS, the point lists
// of OpenCV's calibration, and the refinement of poses and board positions.
//
// The printed board's grid circles and additional circles are both dark
// plain circles, so the detector gives them one id: every plain (uncoded)
// detection is a candidate of both classes, and the projected positions
// (unique within 5 px) tell the classes apart.
#include "src/Calibration/Calibration.h"

#include "src/Base/PluginOption.h"
#include "src/Base/VgLogging.h"

#include "VekCamCal/EllipseDetectionDistortionCorrection.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/flann.hpp>

#include <cmath>

namespace Tam = Tamv6m2p4i30t0;

namespace {

constexpr float kSearchRadiusSq = 25.f;         // 5 px, FLANN compares squared distances
constexpr int kSearchResults = 10;
// Measured from the principal point; detections further out are not matched.
constexpr double kMaxPrincipalDistance = 750.0; // pixels
constexpr float kBoardCircleRadius = 0.01f;     // metres, the printed circles of the board

// Takes a pose's rotation in either form, as a rotation vector of three values (row or column) or
// as a 3x3 matrix, in any element type, and returns the matrix in double.
cv::Matx33d rotationOf(const cv::Mat& rvec)
{
    cv::Mat r;
    rvec.convertTo(r, CV_64F);
    if (r.total() == 3) {
        cv::Mat R;
        cv::Rodrigues(r.reshape(1, 3), R);
        return cv::Matx33d(R);
    }
    return cv::Matx33d(r);
}

cv::Vec3d translationOf(const cv::Mat& tvec)
{
    cv::Mat t;
    tvec.convertTo(t, CV_64F);
    t = t.reshape(1, 3);
    return {t.at<double>(0), t.at<double>(1), t.at<double>(2)};
}

} // namespace

// Rebuilds the class's observations for every view: project its markers with the view's pose, pair
// them with the plain detections, compute the ellipse corrections, then the residuals. Returns the
// number of matches. The two early returns do not write rms, so the caller has to initialise it.
int Calibration::updateCorrespondencesByClass(int markerClass, double& rms, bool useEllipseCorrection)
{
    const auto found = m_markers.find(markerClass);
    if (found == m_markers.end() || found->second.empty()) {
        KYR_LOG(1000, L" Class %d not valid", markerClass);
        return 0;
    }
    const CameraModel camera = getSingleCameraCalibration();
    if (!camera) {
        KYR_LOG(5, L" no camera model to match class %d with", markerClass);
        return 0;
    }
    std::vector<CalibrationMarker>& markers = found->second;
    const float cx = static_cast<float>(m_cameraMatrix.at<double>(0, 2));
    const float cy = static_cast<float>(m_cameraMatrix.at<double>(1, 2));
    const std::size_t views = static_cast<std::size_t>(m_numDonePerspectives);

    double sum = 0.0;
    int count = 0;
    for (std::size_t v = 0; v < views; ++v) {
        for (CalibrationMarker& m : markers) {
            if (m.observations.size() < views)
                m.observations.resize(views);
            // A negative weight means no valid observation. The residual is not reset and may be
            // left from an earlier run, so it may be read only where the weight is not negative.
            m.observations[v].weight = -1.f;
            m.observations[v].point = cv::Point2f(FLT_MAX, FLT_MAX);
        }
        // A view without a pose has just lost its old matches above and gets no new ones, so it
        // adds nothing to the sum.
        if (v >= m_rvecs.size() || m_rvecs[v].empty() || m_tvecs[v].empty() || v >= m_viewMarkers.size())
            continue;
        const cv::Matx33d R = rotationOf(m_rvecs[v]);
        const cv::Vec3d t = translationOf(m_tvecs[v]);
        std::vector<cv::Point3f> inCamera;
        inCamera.reserve(markers.size());
        for (const CalibrationMarker& m : markers) {
            // The view's pose is applied here, so projectPoints receives points already in the
            // camera's frame.
            const cv::Vec3d p = R * cv::Vec3d(m.position.x, m.position.y, m.position.z) + t;
            inCamera.emplace_back(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
        }
        std::vector<cv::Point2f> projected;
        camera->projectPoints(inCamera, projected, true, false);

        // FLANN wants one row per point, so N two-channel points become an N x 2 matrix of floats.
        // Row i is marker i, which makes a search result directly an index into markers.
        const cv::Mat features = cv::Mat(projected).reshape(1, static_cast<int>(projected.size())).clone();
        cv::flann::Index tree(features, cv::flann::KDTreeIndexParams(1), cvflann::FLANN_DIST_EUCLIDEAN);
        // -1 checks means no limit, so the search is exact. The results need no sorting, because a
        // match is used only when it is the single one.
        const cv::flann::SearchParams search(-1, 0.0f, false);
        std::vector<Tam::CircularMarker>& detections = m_viewMarkers[v];
        std::vector<std::pair<int, std::size_t>> matches; // (marker, detection)
        for (std::size_t k = 0; k < detections.size(); ++k) {
            if (detections[k].isCoded())
                continue;
            // Searches with the correction the detection holds from before; it is replaced further
            // down, so a repeated call can start from a better centre.
            const cv::Point2f q = detections[k].correctedCenter();
            std::vector<float> query{q.x, q.y};
            std::vector<int> indices(kSearchResults, -1);
            std::vector<float> distances(kSearchResults, 0.f);
            const int n = tree.radiusSearch(query, indices, distances, kSearchRadiusSq, kSearchResults, search);
            const double dx = q.x - cx, dy = q.y - cy;
            // Exactly one projected marker may lie within the radius. With markers 2 px and 4 px
            // away (squared 4 and 16, both below 25) n is 2 and the detection is dropped as
            // ambiguous; with none it is dropped too. An offset of (600, 450) from the principal
            // point is 750 px and still accepted.
            if (n == 1 && std::sqrt(dx * dx + dy * dy) <= kMaxPrincipalDistance)
                matches.emplace_back(indices[0], k);
        }
        if (matches.empty())
            continue;

        // One circle per match in the same order, so corrections[j] belongs to matches[j]. The
        // normal (0, 0, 1) states that the circles lie flat in the board's xy plane.
        std::vector<Tam::EllipseDetectionDistortionCorrection::Circle> circles;
        for (const auto& [marker, detection] : matches) {
            const cv::Point3f& p = markers[static_cast<std::size_t>(marker)].position;
            circles.push_back({cv::Vec3d(p.x, p.y, p.z), cv::Vec3d(0, 0, 1), kBoardCircleRadius});
        }
        const std::vector<cv::Vec2d> corrections =
            Tam::EllipseDetectionDistortionCorrection(m_rvecs[v], m_tvecs[v], camera).getCorrections(circles);
        for (std::size_t j = 0; j < matches.size(); ++j) {
            Tam::CircularMarker& d = detections[matches[j].second];
            d.correction = cv::Point2f(static_cast<float>(corrections[j][0]), static_cast<float>(corrections[j][1]));
            MarkerObservation& o = markers[static_cast<std::size_t>(matches[j].first)].observations[v];
            // The correction is stored in the detection either way; the flag only decides whether
            // the observed point includes it.
            o.point = useEllipseCorrection ? d.correctedCenter() : d.ellipse.center;
            o.weight = 1.f;
        }
        // Once per match: a marker two detections matched keeps the later
        // one's point, and its residual counts once for each of them.
        for (const auto& [marker, detection] : matches) {
            const std::size_t i = static_cast<std::size_t>(marker);
            MarkerObservation& o = markers[i].observations[v];
            if (o.weight < 0.f)
                continue;
            // Projected minus observed, and against the final point, which is why the residuals
            // have a loop of their own after all points are stored.
            o.residual = projected[i] - o.point;
            sum += o.residual.x * o.residual.x + o.residual.y * o.residual.y;
            ++count;
        }
    }
    // Nothing matched: no residual, an RMS of 0 (not 0 / 0).
    rms = count > 0 ? std::sqrt(sum / count) : 0.0;
    return count;
}

// Needs the residuals of a preceding updateCorrespondencesByClass. Only the weight changes; point
// and residual stay. Observations that are already invalid are skipped, so the result counts just
// the newly rejected ones.
int Calibration::invalidatePtsByRms(int markerClass, double threshold)
{
    const auto found = m_markers.find(markerClass);
    if (found == m_markers.end())
        return 0;
    int invalidated = 0;
    for (CalibrationMarker& m : found->second)
        for (MarkerObservation& o : m.observations) {
            const double length = std::sqrt(static_cast<double>(o.residual.x) * o.residual.x +
                                            static_cast<double>(o.residual.y) * o.residual.y);
            if (!(o.weight < 0.f) && length > threshold) {
                o.weight = -1.f;
                ++invalidated;
            }
        }
    return invalidated;
}

// Matches both classes anew, optionally rejects outliers, then fills the lists, with one entry per
// view. Both classes must be matched before any rejection, because they share one threshold.
void Calibration::prepareCalibration(std::vector<std::vector<cv::Point3f>>& objectPoints,
                                     std::vector<std::vector<cv::Point2f>>& imagePoints, bool filterByRms,
                                     bool useEllipseCorrection)
{
    double boardRms = 0.0, additionalRms = 0.0;
    const int boardCount = updateCorrespondencesByClass(0, boardRms, useEllipseCorrection);
    const int additionalCount = updateCorrespondencesByClass(1, additionalRms, useEllipseCorrection);
    const int total = boardCount + additionalCount;
    // Squares weighted by count, which equals the RMS over all residuals together. Example: 30
    // board markers at 0.2 px and 10 additional ones at 0.4 px give sqrt((1.6 + 1.2) / 40) = 0.26
    // px; with a factor of 3 the threshold is 0.79 px.
    const double combined =
        total > 0 ? std::sqrt((additionalRms * additionalRms * additionalCount + boardRms * boardRms * boardCount) / total)
                  : 0.0;
    KYR_LOG(1000, L" found %d board marker, %d additional with rms (board,add,all) %f %f %f", boardCount,
            additionalCount, boardRms, additionalRms, combined);

    if (filterByRms) {
        // A factor of 0 or less switches the rejection off.
        const double factor = pluginOption<double>(L"CalibrateFilterByRMS");
        if (factor > 0.0 && total == 0) {
            KYR_LOG(5, L" no marker matched: nothing to filter");
        } else if (factor > 0.0) {
            const double threshold = factor * combined;
            const int boardInvalid = invalidatePtsByRms(0, threshold);
            const int additionalInvalid = invalidatePtsByRms(1, threshold);
            KYR_LOG(1000, L" invalidated %d marker  ( %d board, %d additional) ", boardInvalid + additionalInvalid,
                    boardInvalid, additionalInvalid);
        }
    }

    // A view without valid markers keeps an empty entry, so index v stays the view's number.
    // Within a view, object and image points are appended together and match by position.
    const std::size_t views = static_cast<std::size_t>(m_numDonePerspectives);
    objectPoints.assign(views, {});
    imagePoints.assign(views, {});
    for (int markerClass : {0, 1}) {
        const auto found = m_markers.find(markerClass);
        if (found == m_markers.end())
            continue;
        for (const CalibrationMarker& m : found->second)
            for (std::size_t v = 0; v < views && v < m.observations.size(); ++v)
                if (!(m.observations[v].weight < 0.f)) {
                    objectPoints[v].push_back(m.position);
                    imagePoints[v].push_back(m.observations[v].point);
                }
    }
}

// True marks a point that passes, that is, one whose projection lies within the threshold or
// exactly on it. The result has one entry per point; points beyond the end of imagePoints stay
// false. No pose is applied here, so the points must already be in the frame projectPoints
// expects.
std::vector<bool> Calibration::getOutliersPairWise(const std::vector<cv::Point3f>& points,
                                                   const std::shared_ptr<const Tam::CameraSensor>& camera,
                                                   const std::vector<cv::Point2f>& imagePoints, double threshold)
{
    std::vector<cv::Point2f> projected;
    camera->projectPoints(points, projected, true, false);
    std::vector<bool> passes(points.size(), false);
    for (std::size_t i = 0; i < points.size() && i < imagePoints.size(); ++i) {
        const double dx = static_cast<double>(projected[i].x) - imagePoints[i].x;
        const double dy = static_cast<double>(projected[i].y) - imagePoints[i].y;
        passes[i] = !(std::sqrt(dx * dx + dy * dy) > threshold);
    }
    return passes;
}

// Estimates each view's pose from the class 0 markers alone, using the observations of the last
// matching. Additional markers have no influence on it.
bool Calibration::updateFramePoses()
{
    KYR_LOG(1000, L" grabbed frames %d ", m_numDonePerspectives);
    const std::size_t views = static_cast<std::size_t>(m_numDonePerspectives);
    // Entries added here are empty matrices, which updateCorrespondencesByClass recognises as
    // views without a pose.
    m_rvecs.resize(views);
    m_tvecs.resize(views);
    std::vector<cv::Point3f> board;
    getMarkerClassPts(0, board);
    for (std::size_t v = 0; v < views; ++v) {
        std::vector<MarkerObservation> observations;
        const int n = getMarkerClassObservationsByFrame(static_cast<int>(v), 0, observations);
        KYR_LOG(1000, L" fr %d : found %d pts out of %d  (%d obs)", static_cast<int>(v), n,
                static_cast<int>(board.size()), static_cast<int>(observations.size()));
        std::vector<cv::Point3f> object;
        std::vector<cv::Point2f> image;
        // Pairs by index: observation i must belong to board point i, so both getters have to
        // deliver the markers in the same order.
        for (std::size_t i = 0; i < observations.size() && i < board.size(); ++i)
            if (!(observations[i].weight < 0.f)) {
                object.push_back(board[i]);
                image.push_back(observations[i].point);
            }
        // The entry is left untouched, so the view keeps an earlier pose or, if it never had one,
        // stays empty.
        if (object.size() < 4) {
            KYR_LOG(5, L" fr %d keeps its pose: %d valid points", static_cast<int>(v), static_cast<int>(object.size()));
            continue;
        }
        // New matrices for every view: assigning a cv::Mat shares its data, so a pair declared
        // outside the loop could be overwritten by the next solvePnP and change the poses already
        // stored.
        cv::Mat rvec, tvec;
        cv::solvePnP(object, image, m_cameraMatrix, m_distortionParams, rvec, tvec, false, cv::SOLVEPNP_ITERATIVE);
        m_rvecs[v] = rvec;
        m_tvecs[v] = tvec;
    }
    return true;
}

// Moves, for each given position, the nearest marker of any class onto it; a position with no
// marker close enough is ignored. Positions are handled one after the other, so a later one is
// compared with markers already moved.
void Calibration::updateTargetPositions(const std::vector<cv::Point3f>& positions)
{
    for (const cv::Point3f& p : positions) {
        CalibrationMarker* best = nullptr;
        double bestDistance = 0.0;
        for (auto& [markerClass, markers] : m_markers) {
            CalibrationMarker* nearest = nullptr;
            double nearestDistance = 0.0;
            for (CalibrationMarker& m : markers) {
                const double dx = m.position.x - p.x, dy = m.position.y - p.y, dz = m.position.z - p.z;
                const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                if (!nearest || d < nearestDistance) {
                    nearest = &m;
                    nearestDistance = d;
                }
            }
            // The limit is 0.005 in board units (metres, so 5 mm), inclusive. Example: with class
            // 0 at 0.003 and class 1 at 0.002 the class 1 marker wins; at equal distance the class
            // visited first keeps it.
            if (nearest && nearestDistance <= 0.005 && (!best || nearestDistance < bestDistance)) {
                best = nearest;
                bestDistance = nearestDistance;
            }
        }
        if (best)
            best->position = p;
    }
}
