/*
 * Builds a dense scan by letting several sparse frames vote on the depth samples of the middle
 * one. syncedPrepare has to come first, since it extends m_frames from the single given frame
 * backwards to the requested count. createScanImpl then samples the centre frame with densePoints,
 * calls interpolateFromFrame once for each other frame and hands the points without a miss to
 * buildScan. Points, normals, misses and best distances share one index, and points pass between
 * the steps in world coordinates; each step converts to a frame's own coordinates by itself.
 */
#include "src/Processing/MultiSparseScanCreator.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/Processing/FrameTransform.h"
#include "src/Processing/ProcessingServices.h"
#include "src/Processing/ScanLimits.h"
#include "src/Processing/VectorAngle.h"
#include "src/ScanPoints/ScanPointRecord.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Widest row buildScan makes; longer point lists wrap onto further rows.
constexpr int kMaxColumns = 65535;

// A null frame counts as having no sparse data.
bool hasSparse(const Frame* frame) { return frame && !frame->depthData()->sparse().empty(); }

} // namespace

MultiSparseScanCreator::MultiSparseScanCreator(SmartPtr<Sequence> sequence, std::vector<SmartPtr<Frame>> frames,
                                               int numFrames)
    : FrameBasedScanCreator(std::move(sequence), std::move(frames)), m_numFrames(numFrames)
{
}

bool MultiSparseScanCreator::syncedPrepare()
{
    if (m_frames.size() != 1 || !m_frames.front() || m_frames.front()->colorData()->empty() ||
        !hasSparse(m_frames.front().get()))
        return false;
    if (m_numFrames < 2) {
        KYR_LOG(1, L"An interpolated scan needs 2 or more frames, not %d.", m_numFrames);
        return false;
    }
    if (!m_sequence) return false;
    // Integer division: 4 frames give a step of 3, 2 frames a step of 7.
    const int step = 15 / m_numFrames;
    Frame* current = m_frames.front().get();
    // A frame without a valid pose or dots uses up its round and the walk goes on from it, so
    // gathered frames can lie further apart than step. The 19 rounds bound the search: with a step
    // of 3 it ends at most 57 frames back.
    for (int round = 0; round < 19 && current; ++round) {
        for (int k = 0; k < step && current; ++k) current = m_sequence->predecessor(current);
        if (!current) break;
        if ((current->flags() & PoseValid) && hasSparse(current)) {
            holdFrame(SmartPtr<Frame>(current));
            // The given frame counts too, so a request for 4 is met after three additions.
            if (static_cast<int>(m_frames.size()) == m_numFrames) break;
        }
    }
    if (static_cast<int>(m_frames.size()) != m_numFrames) return false;
    KYR_LOG(1000, L" dense: orvandine multi frame scan: %d frames", m_numFrames);
    return true;
}

void MultiSparseScanCreator::createScanImpl()
{
    if (!m_sequence || m_frames.empty()) return;
    // The index is 2 for both 4 and 5 frames. The given frame stays at the front and carries the
    // finished scan.
    const SmartPtr<Frame> centre = m_frames[m_frames.size() / 2];
    if (!centre || !(centre->flags() & PoseValid) || !hasSparse(centre.get())) {
        KYR_LOG(1000, L" center frame not sparse");
        return;
    }
    KYR_LOG(1000, L"dense: create for center fr %d", static_cast<int>(centre->index()));
    Points points, normals;
    densePoints(centre, points, &normals);
    KYR_LOG(1000, L" dense created %d pts", static_cast<int>(points.size()));
    std::vector<int> misses(points.size(), 0);
    // The centre's own samples start without a score, so the first finite distance from another
    // frame replaces the centre's position.
    std::vector<float> best(points.size(), FLT_MAX);
    for (const SmartPtr<Frame>& frame : m_frames) {
        if (frame == centre) continue;
        Points positions;
        std::vector<float> distances;
        // A point moved by an earlier frame is checked at its new position by the next one, while
        // its normal stays that of the centre frame.
        interpolateFromFrame(points, normals, frame, misses, &positions, &distances);
        for (std::size_t j = 0; j < distances.size(); ++j) {
            // The measurement closest to a real dot wins: after 0.0004 from one frame, 0.0001 from
            // the next replaces the position. A point refused for its angle can still be moved
            // here, but its miss count keeps it out of the result.
            if (distances[j] < best[j]) {
                best[j] = distances[j];
                points[j] = positions[j];
            }
        }
    }
    Points kept, keptNormals;
    // With any other mode kept stays empty, and buildScan returns without making a scan.
    if (processingOption<int>(L"InterpolationMode") == 0) {
        for (std::size_t j = 0; j < points.size(); ++j) {
            if (misses[j] != 0) continue;
            kept.push_back(points[j]);
            keptNormals.push_back(normals[j]);
        }
    }
    buildScan(kept, keptNormals, m_frames.front());
}

void MultiSparseScanCreator::densePoints(const SmartPtr<Frame>& frame, Points& points, Points* normals) const
{
    // Returning here leaves the caller's vectors as they were; after the next two statements they
    // are empty or hold only new samples.
    if (!m_sequence || !frame || !(frame->flags() & PoseValid) || !hasSparse(frame.get())) return;
    points.clear();
    if (normals) normals->clear();
    const int step = processingOption<int>(L"OrvandineDenseStep");
    if (step < 1) {
        KYR_LOG(1, L"\"OrvandineDenseStep\" %d is no pixel step: no interpolated scan.", step);
        return;
    }
    const cv::Size size = frame->colorData()->correctedColorImg(frame->scanColor()).size();
    const double maxDistance = m_sequence->filterMaxDistance();
    const KyrData::DepthData& depth = *frame->depthData();
    const FrameTransform pose(*frame);
    cv::Vec3d normal;
    // A 640 x 480 image with a step of 3 gives 214 x 160 = 34240 positions to sample.
    for (int r = 0; r < size.height; r += step) {
        for (int c = 0; c < size.width; c += step) {
            const cv::Vec3d p = depth.depthVal(cv::Point2d(c, r), normals ? &normal : nullptr, nullptr);
            const double d = cv::norm(p);
            // The negated test also drops a NaN distance. Points and normals are appended together
            // below, so their indices keep matching.
            if (!(d > 0.0 && d < maxDistance)) continue;
            points.push_back(pose.toWorld(p));
            if (normals) normals->push_back(pose.directionToWorld(normal));
        }
    }
}

void MultiSparseScanCreator::interpolateFromFrame(const Points& points, const Points& normals,
                                                  const SmartPtr<Frame>& frame, std::vector<int>& misses,
                                                  Points* positions, std::vector<float>* distances) const
{
    const std::size_t n = points.size();
    // The outputs get their full size before the early returns, because createScanImpl indexes
    // positions by the length of distances.
    if (distances) distances->assign(n, FLT_MAX);
    if (positions) positions->assign(n, cv::Vec3d(0, 0, 0));
    if (n == 0 || !frame || !m_sequence || misses.size() != n) return;
    const Sequence::SensorPtr sensor = m_sequence->cameraSensor();
    if (!sensor || !sensor->sensor()) return;
    const FrameTransform pose(*frame);
    std::vector<cv::Point3f> q;
    std::vector<std::size_t> index;
    for (std::size_t j = 0; j < n; ++j) {
        if (misses[j] != 0) continue;
        const cv::Vec3d p = pose.toFrame(points[j]);
        q.emplace_back(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
        // Points already refused are not projected again, so index leads from the shortened list
        // back to the full one. Misses of 0, 1, 0 give two projected points with index 0, 2.
        index.push_back(j);
    }
    if (q.empty()) return;
    std::vector<cv::Point2f> pixels;
    sensor->sensor()->projectPoints(q, pixels, true, false);
    const double m = processingOption<double>(L"MaxInterpolationDistance");
    const double maxAngle = processingOption<double>(L"MaxInterpolationAngle") * 3.141592 / 180.0;
    // Normals of a different count, such as an empty vector, switch the angle test off.
    const bool testNormals = normals.size() == n;
    const KyrData::DepthData& depth = *frame->depthData();
    cv::Vec3d normal, reference;
    for (std::size_t k = 0; k < q.size() && k < pixels.size(); ++k) {
        const std::size_t j = index[k];
        const cv::Vec3d d = depth.depthVal(cv::Point2d(pixels[k].x, pixels[k].y), &normal,
                                           distances ? &reference : nullptr);
        // A zero vector means that this frame has no depth at the pixel. The point is refused, and
        // the normal is not looked at.
        if (d == cv::Vec3d(0, 0, 0)) {
            ++misses[j];
            continue;
        }
        const double depth2 = d.dot(d);
        // depth2 is already the squared distance. With m = 0.01, a point at 2 m may deviate by
        // 0.04 m, while at 0.5 m the product 0.0025 is below m and 0.01 applies. The comparison
        // uses squares on both sides and so needs no root.
        const double t = std::max(m, m * depth2);
        const cv::Vec3d qj(q[k].x, q[k].y, q[k].z);
        if ((qj - d).dot(qj - d) >= t * t) {
            ++misses[j];
        } else {
            if (positions) (*positions)[j] = pose.toWorld(d);
            if (distances) (*distances)[j] = static_cast<float>((reference - d).dot(reference - d));
        }
        // A point that fails both distance and angle gets two misses from one frame, so the count
        // is only meaningful as zero or not zero.
        if (testNormals && angleBetweenVectors(normals[j], pose.directionToWorld(normal)) > maxAngle) ++misses[j];
    }
}

void MultiSparseScanCreator::buildScan(const Points& points, const Points& normals,
                                       const SmartPtr<Frame>& carrier) const
{
    // From here on n is at least 1, so cols is not zero in the division below.
    if (points.empty() || !carrier || !m_sequence) return;
    const int n = static_cast<int>(points.size());
    const cv::Mat image = carrier->colorData()->correctedColorImg(carrier->scanColor());
    const FrameTransform pose(*carrier);
    std::vector<cv::Point3d> local(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) local[static_cast<std::size_t>(k)] = pose.toFrame(points[static_cast<std::size_t>(k)]);

    // Colours through the sensor that placed the dots in the colour image,
    // with its pose in the frame; without one, the camera's intrinsics at the origin.
    std::vector<cv::Point2d> pixels;
    const Sequence::SensorPtr sensor = m_sequence->cameraSensor();
    if (sensor && sensor->sensor()) {
        sensor->sensor()->projectPoints(local, pixels, true, false);
    } else if (const KyrCamera* camera = m_sequence->camera()) {
        cv::Mat distortion, cameraMatrix, rvec;
        camera->getIntrinsicsOpenCV(distortion, cameraMatrix);
        // The points are already in the carrier's coordinates, so the projection uses no rotation
        // and no shift.
        cv::Rodrigues(cv::Mat::eye(3, 3, CV_64F), rvec);
        cv::projectPoints(local, rvec, cv::Mat::zeros(3, 1, CV_64F), cameraMatrix, distortion, pixels);
    }
    const bool haveColour = image.type() == CV_8UC3 && pixels.size() == local.size();

    const int cols = std::min(n, kMaxColumns);
    // Rounds up: 70000 points take 65535 columns and 2 rows, the second with 4465 points and 61070
    // fillers.
    const int rows = (n + cols - 1) / cols;
    const SmartPtr<ScanDataXYZ> scan = newScan(L"Tolvane", rows, cols, true);
    const SmartPtr<ScanDataInterf> grid = scan->getScanDataInterf();
    ScanLimits limits;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int k = r * cols + c;
            if (k >= n) {
                grid->writePoint(c, r, fillerRecord());
                continue;
            }
            const cv::Vec3d p(local[static_cast<std::size_t>(k)]);
            // A point whose colour pixel lies outside the image gets no colour.
            cv::Vec4b colour(0, 0, 0, 0);
            if (haveColour) {
                // Rounding to the nearest pixel can leave the image: x = 1279.6 becomes 1280,
                // which is outside a width of 1280.
                const long x = std::lrint(pixels[static_cast<std::size_t>(k)].x);
                const long y = std::lrint(pixels[static_cast<std::size_t>(k)].y);
                if (x >= 0 && y >= 0 && x < image.cols && y < image.rows) {
                    const cv::Vec3b bgr = image.at<cv::Vec3b>(static_cast<int>(y), static_cast<int>(x));
                    // OpenCV stores blue first, so the channels are swapped to red, green, blue.
                    // The fourth value is 1 here and 0 for a point without colour.
                    colour = cv::Vec4b(bgr[2], bgr[1], bgr[0], 1);
                }
            }
            const cv::Vec3d normal =
                static_cast<std::size_t>(k) < normals.size() ? normals[static_cast<std::size_t>(k)] : cv::Vec3d();
            const ScanPointRecord record = colouredRecord(p, packedNormal(pose.directionToFrame(normal)), colour);
            grid->writePoint(c, r, record);
            limits.add(record, cv::norm(p));
        }
    }
    carrier->flags(carrier->flags() | MultiSparseScan);
    initScanHeader(m_sequence, carrier, scan, limits.minDistance, limits.maxDistance, limits.minReflectance,
                   limits.maxReflectance);
    attachToFrames(carrier, scan, String(L"InterpolatedScans"));
}

} // namespace Tamv6m2p4i30t0
