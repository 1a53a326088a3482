/*
 * Measures how well a calibration explains captured frames and packs the resulting numbers into a
 * container. analyseRMS drives the work: per frame it inverts the board pose, triangulates the
 * dots, then uses that one point list for the projector error, the board-plane distance and the
 * marker search. Index k ties a point to its dot pair and projector coordinate, so non-finite
 * points stay in the list and are skipped only where values are gathered. Outliers and marker
 * statistics need values from all frames and are therefore built after the frame loop.
 */
#include "src/Infield/InFieldCalibrationReliability.h"

#include "src/Base/VgLogging.h"
#include "src/Infield/InFieldFitHelper.h"
#include "src/Infield/InfieldGeometry.h"

#include "TamLib/ExtractPlaneParam.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

using Vek_1_1::SmartPtr;
using Vec3 = InFieldCalibrationReliability::Vec3;
using Points3 = InFieldCalibrationReliability::Points3;
using Statistic = InFieldCalibrationReliability::Statistic;

namespace {

const Tamv6m2p4i30t0::CameraSensor& sensorOf(const VgCaptureCalibration& calibration, int channel)
{
    const auto sensor = calibration.calibration(channel);
    // Returns a reference while the local pointer is dropped, so the calibration has to stay alive
    // and keep its sensor for as long as the caller uses the result.
    if (!sensor)
        throw std::invalid_argument("reliability analysis: the calibration has no sensor " + std::to_string(channel));
    return *sensor;
}

bool finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Narrows to float one for one; non-finite points are converted too, so index i still means the
// same dot after a projection.
std::vector<cv::Point3f> asFloat(const Points3& points)
{
    std::vector<cv::Point3f> out;
    out.reserve(points.size());
    for (const Vec3& p : points)
        out.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
    return out;
}

Vec3 asVec(const cv::Point3f& p) { return {p.x, p.y, p.z}; }

// |den| too small to divide by (at a scale of 1e8), or not a number.
bool parallel(double den) { return std::isnan(den) || KyrInfield::nint(den * 1e8) == 0.0; }

// The line o + s r through the plane (c, n); false when it runs parallel.
bool hitPlane(const Vec3& o, const Vec3& r, const Vec3& c, const Vec3& n, Vec3& hit)
{
    // The length of r cancels out in the hit but not in the parallel test. With o = (0,0,0), r =
    // (0,0,1), c = (0,0,2) and n = (0,0,1), den is 1 and the hit is (0,0,2).
    const double den = r.dot(n);
    if (parallel(den)) return false;
    hit = o + r * ((c - o).dot(n) / den);
    return true;
}

// An empty result becomes the zero vector, whose product with the plane normal is 0; hitPlane then
// reports a miss, so callers need no separate check.
Vec3 rayThrough(const Tamv6m2p4i30t0::CameraSensor& sensor, cv::Point2f imagePoint, const std::vector<cv::Point3f>& depth)
{
    std::vector<cv::Point3f> directions;
    sensor.rayReconstruction({imagePoint}, directions, true, depth);
    if (directions.empty()) return {};
    return asVec(directions.front());
}

struct MarkerPair {
    int id1;
    int id2;
    double nominal;
    std::vector<double> measured;
};

// Three markers A, B, C give AB, AC, BC in that order. analyseRMS relies on the order, because it
// takes the last pair as the control pair.
std::vector<MarkerPair> markerPairs(const InFieldCalibrationReliability::ControlMarkers& markers)
{
    std::vector<MarkerPair> pairs;
    for (std::size_t i = 0; i < markers.size(); ++i)
        for (std::size_t j = i + 1; j < markers.size(); ++j) {
            const cv::Point3f d = markers[i].second - markers[j].second;
            const double dx = d.x, dy = d.y, dz = d.z;
            pairs.push_back({markers[i].first, markers[j].first, std::sqrt(dx * dx + dy * dy + dz * dz), {}});
        }
    return pairs;
}

InFieldCalibrationReliability::MarkerMap markersOf(const InFieldCalibrationDataFrame& frame)
{
    InFieldCalibrationReliability::MarkerMap markers;
    // Ids and coordinates are parallel lists that may differ in length; surplus entries are
    // ignored. If an id occurs twice, the later detection replaces the earlier one.
    const std::size_t n = std::min(frame.detectedMarkerCoords.size(), frame.detectedMarkerCoordIDs.size());
    for (std::size_t i = 0; i < n; ++i) {
        Tamv6m2p4i30t0::CircularMarker m;
        // Only the centre comes from the frame; the record holds no extent or angle, so these are
        // constants.
        m.ellipse = cv::RotatedRect(cv::Point2f(frame.detectedMarkerCoords[i][0], frame.detectedMarkerCoords[i][1]),
                                    cv::Size2f(3.0f, 3.0f), 0.0f);
        m.id = frame.detectedMarkerCoordIDs[i];
        markers[m.id] = m;
    }
    return markers;
}

} // namespace

Points3 InFieldCalibrationReliability::triangulatePoints(const InFieldCalibrationDataFrame& frame,
                                                         const VgCaptureCalibration& calibration)
{
    // The loop below reads both lists with the same k, so unequal lengths must be rejected before
    // any pairing.
    if (frame.dots0.size() != frame.dots1.size())
        throw std::invalid_argument("reliability analysis: frame " + std::to_string(frame.mappedKey) + " has " +
                                    std::to_string(frame.dots0.size()) + " dots in camera 20 and " +
                                    std::to_string(frame.dots1.size()) + " in camera 21");
    const auto& cam0 = sensorOf(calibration, VgCaptureCalibration::kIr0);
    const auto& cam1 = sensorOf(calibration, VgCaptureCalibration::kIr1);
    std::vector<cv::Point2f> p0, p1;
    p0.reserve(frame.dots0.size());
    p1.reserve(frame.dots1.size());
    for (std::size_t k = 0; k < frame.dots0.size(); ++k) {
        p0.emplace_back(frame.dots0[k][0], frame.dots0[k][1]);
        p1.emplace_back(frame.dots1[k][0], frame.dots1[k][1]);
    }
    std::vector<cv::Point3f> x;
    if (!p0.empty()) cam0.stereoIntersect(cam1, p0, p1, x, nullptr, false);
    Points3 out;
    out.reserve(x.size());
    for (const cv::Point3f& p : x) out.push_back(asVec(p));
    return out;
}

// The zero vector doubles as the answer for "not located", which getMarkerDistances tests for.
Vec3 InFieldCalibrationReliability::getMarkerPosition(const Points3& points, const SensorPtr& sensor, cv::Point2f imagePoint)
{
    if (!sensor) throw std::invalid_argument("marker position: no colour camera sensor");
    std::vector<cv::Point2f> projected;
    sensor->projectPoints(asFloat(points), projected, true, false);
    struct Candidate {
        double distance;
        std::size_t index;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(projected.size());
    for (std::size_t i = 0; i < projected.size() && i < points.size(); ++i) {
        // A non-finite point could yield a NaN distance, and NaN breaks the strict ordering the
        // sort depends on. The stored index keeps pointing into the unfiltered list.
        if (!finite(points[i])) continue;
        const double dx = static_cast<double>(projected[i].x) - imagePoint.x;
        const double dy = static_cast<double>(projected[i].y) - imagePoint.y;
        // The squared distance is enough, since it is only compared with other squared distances.
        candidates.push_back({dx * dx + dy * dy, i});
    }
    // Stable: equal image distances keep the points' order, so the seed is reproducible.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    if (candidates.empty()) return {};

    const Vec3 seed = points[candidates.front().index];
    std::vector<Tamv6m2p4i30t0::CollectedPoint> neighbours;
    // Walks through all candidates instead of stopping at the first one too far away: the order is
    // by image distance, and dots close together in the image can lie far apart in depth.
    for (const Candidate& c : candidates) {
        const Vec3 d = points[c.index] - seed;
        // Both sides are squared: a dot 0.04 from the seed gives 0.0016, below 0.0025, and is
        // kept; one at 0.06 gives 0.0036 and is dropped.
        if (d.dot(d) < kNeighbourhood) {
            Tamv6m2p4i30t0::CollectedPoint p;
            p.position = points[c.index];
            neighbours.push_back(p);
        }
    }
    // The seed is at distance 0 from itself and counts, so six further dots are enough.
    if (static_cast<int>(neighbours.size()) < kMinMarkerNeighbours) return {};

    Tamv6m2p4i30t0::ExtractPlaneParam plane;
    const Tamv6m2p4i30t0::ScanPtListIterator iterator(neighbours);
    plane.setPtIterator(iterator);
    if (!plane.calcPlaneParam(1)) return {};
    Vec3 n = plane.normal();
    // hitPlane compares r·n with a fixed threshold, so the normal needs unit length for that test
    // to mean the same for every plane.
    normalizeVec3(n);
    const Vec3 c = plane.position();

    const cv::Vec3d centre = sensor->center();
    const Vec3 o(centre[0], centre[1], centre[2]);
    Vec3 first;
    // The first ray is computed without a depth; its hit only supplies the depth for the second
    // ray, whose hit is the result.
    if (!hitPlane(o, rayThrough(*sensor, imagePoint, {}), c, n, first)) return {};
    const std::vector<cv::Point3f> depth{cv::Point3f(static_cast<float>(first.x), static_cast<float>(first.y),
                                                     static_cast<float>(first.z))};
    Vec3 second;
    if (!hitPlane(o, rayThrough(*sensor, imagePoint, depth), c, n, second)) return {};
    return second;
}

bool InFieldCalibrationReliability::getMarkerDistances(const MarkerMap& markers, const Points3& points, int id1, int id2,
                                                       const SensorPtr& sensor, Vec3& position1, Vec3& position2,
                                                       double& distance)
{
    const auto m1 = markers.find(id1);
    if (m1 == markers.end()) return false;
    const auto m2 = markers.find(id2);
    if (m2 == markers.end()) return false;
    position1 = getMarkerPosition(points, sensor, m1->second.correctedCenter());
    position2 = getMarkerPosition(points, sensor, m2->second.correctedCenter());
    // An exact comparison works because a failed search returns precisely the zero vector; a
    // marker located exactly at the device origin would count as not located.
    const Vec3 zero;
    if (position1 == zero || position2 == zero) return false;
    distance = (position1 - position2).length();
    return true;
}

InFieldCalibrationReliability::AnalysisResults InFieldCalibrationReliability::analyseRMS(
    const InFieldCalibrationDataAll& data, const VgCaptureCalibration& calibration, const ControlMarkers& controlMarkers)
{
    AnalysisResults results;
    std::vector<MarkerPair> pairs = markerPairs(controlMarkers);
    const auto& projector = sensorOf(calibration, VgCaptureCalibration::kProjector);
    const SensorPtr colour = calibration.calibration(VgCaptureCalibration::kColor);
    if (!colour) throw std::invalid_argument("reliability analysis: the calibration has no sensor 10");

    double errorSum = 0.0, correspondences = 0.0;
    for (const auto& [key, frame] : data.frames) {
        // The pose maps board to device, so its inverse takes triangulated points into the board
        // frame.
        const InFieldFitHelper::Mat4 toBoard = InFieldFitHelper::cvTrafoToQuarnTrafo(frame.rvec, frame.tvec).affineInverse();
        // The inverse's translation is the device origin seen from the board; a rotation keeps
        // lengths, so d equals the length of tvec.
        const double d = Vec3(toBoard(0, 3), toBoard(1, 3), toBoard(2, 3)).length();
        // Written as a negation so that NaN is rejected along with 0; d is squared and divided by
        // further down.
        if (!(d > 0.0) || !std::isfinite(d))
            throw std::invalid_argument("reliability analysis: frame " + std::to_string(key) +
                                        " has its board at distance " + std::to_string(d) +
                                        " from the scanner; its plane error per d^2 is undefined");
        const Points3 points = triangulatePoints(frame, calibration);
        // Surplus projector coordinates are tolerated, but too few would make the lookup by k run
        // past the end.
        if (frame.dotsProj.size() < points.size())
            throw std::invalid_argument("reliability analysis: frame " + std::to_string(key) + " has " +
                                        std::to_string(points.size()) + " dot pairs but " +
                                        std::to_string(frame.dotsProj.size()) + " projector coordinates");

        std::vector<cv::Point2f> projected;
        if (!points.empty()) projector.projectPoints(asFloat(points), projected, true, false);
        Statistic projStats;
        for (std::size_t k = 0; k < projected.size() && k < points.size(); ++k) {
            if (!finite(points[k])) continue;
            const cv::Point2f delta = projected[k] - cv::Point2f(frame.dotsProj[k][0], frame.dotsProj[k][1]);
            const double dx = delta.x, dy = delta.y;
            const double e = std::sqrt(dx * dx + dy * dy);
            projStats.add(e);
            errorSum += e;
            correspondences += 1.0;
        }
        // The count is tested first so that the mean is not asked of an empty statistic. The frame
        // is only logged here and still enters the results.
        if (projStats.count() == 0 || projStats.mean() < kStrangeProjectorError)
            KYR_LOG(1000, L" strange stats");
        results.projStats[key] = {d, projStats};

        Statistic planeStats;
        for (const Vec3& p : points)
            if (finite(p)) planeStats.add(toBoard.transform(p).z);
        results.planeStats[key] = {d, planeStats};
        const auto plane = planeStats.set();
        // Makes frames at different distances comparable: a deviation of 0.0002 at d = 0.5 and one
        // of 0.0008 at d = 1 both give 0.0008.
        results.normalizedRMSStats.add(plane.stdDev / (d * d));
        results.meanDistToPlaneStats.add(plane.mean);

        const MarkerMap markers = markersOf(frame);
        // Taken by reference, since the measured distances accumulate over the frames; a frame
        // adds at most one value to a pair.
        for (MarkerPair& pair : pairs) {
            Vec3 p1, p2;
            double distance = 0.0;
            if (getMarkerDistances(markers, points, pair.id1, pair.id2, colour, p1, p2, distance))
                pair.measured.push_back(distance);
        }
    }
    // Averaged over single dots, not over frames, so a frame with many dots weighs more.
    KYR_LOG(1000, L" numCorr analyzeRMS %d all frames proj RMS: %f", static_cast<int>(correspondences),
            correspondences > 0.0 ? errorSum / correspondences : 0.0);

    // Needs the means of all frames, hence the second pass over planeStats.
    const auto spread = results.meanDistToPlaneStats.set();
    const double m = spread.mean, s = spread.stdDev;
    for (const auto& [key, entry] : results.planeStats) {
        const double v = entry.second.mean();
        // With m = 0 and s = 0.0001, a mean of 0.00025 exceeds 0.0002 and is an outlier. The
        // negated second test also catches a NaN mean, for which both plain comparisons would be
        // false.
        if (v > m + 2.0 * s || !(v >= m - 2.0 * s)) results.outliers.emplace_back(key, entry.first);
    }

    for (const MarkerPair& pair : pairs) {
        Statistic stats;
        for (const double v : pair.measured) stats.add(v);
        results.markerStats[{pair.id1, pair.id2}] = {stats, pair.nominal};
        // back() is valid because the loop body runs only when there are pairs; without pairs the
        // control entry keeps its empty statistic and 0.
        if (pair.id1 == pairs.back().id1 && pair.id2 == pairs.back().id2) results.controlMarkerStats = {stats, pair.nominal};
    }
    return results;
}

SmartPtr<InfieldCalibrationReliabilityAnalysis> InFieldCalibrationReliability::AnalysisResults::getAttrContainer() const
{
    SmartPtr<InfieldCalibrationReliabilityAnalysis> out(new InfieldCalibrationReliabilityAnalysis());
    out->init(Tam::CreateType::Default, nullptr);
    KyrInfield::Doubles meanProj, planeRms, distances;
    // projStats and planeStats receive the same keys in analyseRMS and iterate in ascending order,
    // so entry i of the three per-frame lists belongs to the same frame.
    for (const auto& [key, entry] : projStats) meanProj.push_back(entry.second.set().mean);
    for (const auto& [key, entry] : planeStats) {
        planeRms.push_back(entry.second.set().stdDev);
        distances.push_back(entry.first);
    }
    out->meanProjRMS(meanProj);
    out->planeRMS(planeRms);
    out->distances(distances);
    out->normalizedRMS(normalizedRMSStats.set().mean);
    out->meanDistToPlane(meanDistToPlaneStats.set().mean);
    KyrInfield::Ints outlierKeys, ids1, ids2;
    for (const auto& [key, d] : outliers) outlierKeys.push_back(key);
    out->outliers(outlierKeys);
    KyrInfield::Points3 markerDistances;
    for (const auto& [ids, entry] : markerStats) {
        ids1.push_back(ids.first);
        ids2.push_back(ids.second);
        const auto s = entry.first.set();
        // The first value is a signed error: a mean of 0.5002 against a nominal 0.5 gives 0.0002,
        // positive when measured too long.
        markerDistances.push_back({s.mean - entry.second, entry.second, s.stdDev});
    }
    out->markerStatsIDs1(ids1);
    out->markerStatsIDs2(ids2);
    out->markerStatsDistances(markerDistances);
    const auto control = controlMarkerStats.first.set();
    out->controlMarkerDistanceTrue(controlMarkerStats.second);
    out->controlMarkerDistanceMea(control.mean);
    out->controlMarkerDistanceRMS(control.stdDev);
    return out;
}
