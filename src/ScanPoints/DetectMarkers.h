// Ring-marker detection in the colour frames of a sequence: each coded
// marker found in a frame becomes a 2-D observation (Feature) of the marker's
// target (Target, Uuid from the code number, markerUuid), with a 3-D position
// from the frame's depth where the marker's surface allows; reliable marker
// targets get a Marker object in the sequence's folder "Marker".
//
// Entry points
//   - Live loop, queued: DetectMarkers::detect(sequence, reference, frame)
//     queues a detection on worker thread 2 when that thread is idle; a frame
//     that arrives while one is queued or running is dropped. Fast mode. The
//     recording reads the frame's pose: the loop hands over a frame only
//     once its per-frame program has placed it.
//   - Live loop, in place: DetectMarkers d(sequence, reference, frame);
//     d.fastMode(fast); d.detectRingMarker(); on the caller's thread.
//   - Whole sequence (the processing step): the static
//     detectRingMarker(sequence, reference, fast) reloads each frame's
//     images from the sequence's recording, key frames first; the other
//     frames only when a key frame showed a marker. The frames are loaded in
//     batches and their images searched on the task pool; verification and
//     recording follow in frame order on the caller's thread.
//   - Before a live run with marker detection: DetectMarkers::init(sequence).
//   - After a registration: DetectMarkers::updateMarkers(sequence, -1, true).
//
// Frames and units
//   - Image positions: pixels of the colour image (distorted, pixel centres
//     at integer coordinates). Normalised positions: undistorted by the
//     sequence's colour camera sensor, (x/z, y/z) in the colour camera frame.
//   - A detection's 3-D position: metres, in the frame's coordinates (those
//     of its sparse depth points), where the sensor's extrinsics place the
//     colour camera; with identity extrinsics the colour camera's frame.
//     A known marker's position is in the sequence's coordinates.
//   - Target and Marker positions: the sequence's coordinates (Frame::from
//     takes frame coordinates there). Deviations and limits: metres.
//   - Reference object: a host object whose Point3d children named
//     markerDisplayName(markerUuid(code)) are markers measured before; their
//     positions are taken over (target flag 0x40) instead of measured.
//
// Ownership: a DetectMarkers holds counted references to the sequence, the
// reference object and the frame, counts as one pending task of the
// sequence (Sequence::waitForFunctors waits for it) and as a user of the
// frame's images for its life; its destructor then releases the frame's
// images (Frame::releaseAllImages(false, false): nothing while another user
// holds them). Queued ones are created on the heap and owned by the queue.
//
// Threads: the detection runs on the thread that calls it (worker 4 for the
// live loop and the processing step, worker 2 when queued); the sequence,
// target and feature containers lock themselves and every change of the
// host tree (the marker folder and its markers) is made under the model's
// allocation lock. isRunning() may be read from any thread.
//
// Errors: nothing is thrown to the caller and nothing is reported to the
// user. Missing inputs (no sequence, frame, colour image or camera sensor)
// give no detections; a frame whose images cannot be reloaded is skipped;
// a detection without usable depth stays a 2-D observation (flag 0x4 clear).
#pragma once

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"
#include "src/ScanPoints/MarkerFeature.h"

#include "TamLib/GenericFunctor.h"
#include "TamLib/Object.h"

#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>

#include <atomic>
#include <vector>

namespace Tamv6m2p4i30t0 {

class DetectMarkers : public GenericFunctor {
public:
    using SequencePtr = Vek_1_1::SmartPtr<Sequence>;
    using ObjectPtr = Vek_1_1::SmartPtr<Object>;
    using FramePtr = Vek_1_1::SmartPtr<Frame>;

    static constexpr double kMaxPlaneResidual = 0.002; // metres
    static constexpr int kDefaultMinDotsOnMarker = 5;  // option "MinDotsOnMarker"

    // The frame must be set (every caller has one). The acceptance limit is
    // 10 x Estimator::expectedAccuracy of the sequence (0.01 without a
    // sequence or camera model).
    DetectMarkers(SequencePtr sequence, ObjectPtr referenceObject, FramePtr frame);
    ~DetectMarkers() override;
    DetectMarkers(const DetectMarkers&) = delete;
    DetectMarkers& operator=(const DetectMarkers&) = delete;

    // Queues a fast detection of `frame` on worker thread 2 when the sequence
    // and frame are set, no queued detection is running and the worker exists
    // and is idle; otherwise does nothing.
    static void detect(SequencePtr sequence, ObjectPtr referenceObject, FramePtr frame);
    // The queued work: a fast detection of the frame (isRunning() meanwhile).
    void call() override;

    // Finds, verifies and records the markers of the frame and, when there
    // are any, updates the sequence's markers. True when markers were found.
    bool detectRingMarker();
    // The whole sequence (nothing unless it is three-dimensional, flag 0x1):
    // earlier marker results cleared, then every frame reloaded and examined.
    // Stops at once, leaving the recording open, when a stop is requested.
    static void detectRingMarker(SequencePtr sequence, ObjectPtr referenceObject, bool fast);

    // The coded markers of the frame's colour image, in detector order,
    // without 3-D positions.
    std::vector<MarkerFeature> findMarkers() const;
    // 3-D positions of the detections (see verifyMarker), with a k-d index
    // of the sparse points' pixels outside fast mode.
    void verifyMarkers(std::vector<MarkerFeature>& markers) const;
    // Known marker: its reference position. Otherwise a plane fitted to the
    // depth points on the marker, intersected with the viewing ray of its
    // centre; outside fast mode the centre is first corrected for
    // perspective. Without enough depth, with a poor plane, or with one
    // whose height on the ray its points fix less well than the mean of three
    // points would (points on one side of the marker only), the record keeps
    // its position (zero, or the fast-mode depth at its centre).
    void verifyMarker(MarkerFeature& marker, cv::flann::Index* index) const;

    // Drops the sequence's marker folder and its marker targets (0x20, 0x40).
    static void init(SequencePtr sequence);
    // Re-estimates the marker targets (flag 0x20), removes the unreliable
    // ones with their Marker and updates or creates the Markers of the
    // others. `limit` -1 asks for 2 x the upper median of the targets'
    // deviations, but at least one observation's expected accuracy
    // (Estimator::expectedAccuracy of the sequence's camera, read as metres
    // as the step's own limit rmsThresh is: 1 mm for 1000 pixels' focal);
    // with fewer than two targets no median exists and then nothing is
    // removed and no Marker created, the existing ones updated.
    // `fixedNames` false gives the Markers automatic names.
    static void updateMarkers(SequencePtr sequence, double limit, bool fixedNames);

    bool fastMode() const { return m_fastMode; }
    void fastMode(bool on) { m_fastMode = on; }
    double rmsThresh() const { return m_rmsThresh; }
    void rmsThresh(double limit) { m_rmsThresh = limit; }
    int minDotsOnMarker() const { return m_minDotsOnMarker; }
    // True while a queued detection runs.
    static bool isRunning() { return m_isRunning.load(); }

private:
    // Verifies and records the markers found in the frame (the second half of
    // detectRingMarker()).
    bool recordMarkers(std::vector<MarkerFeature> markers);
    bool referencePosition(MarkerFeature& marker) const;
    std::vector<cv::Vec3d> depthPoints(const MarkerFeature& marker, cv::flann::Index* index) const;
    void correctCentre(MarkerFeature& marker, const cv::Vec3d& normal, const cv::Vec3d& planePoint, cv::Vec3d& P) const;

    static std::atomic<bool> m_isRunning;

    SequencePtr m_sequence;
    ObjectPtr m_referenceObject;
    FramePtr m_frame;
    SequenceTaskHandle m_task;
    cv::Mat m_sparse; // the frame's sparse points (shared with its depth data)
    bool m_fastMode = false;
    double m_rmsThresh = 0.01;
    int m_minDotsOnMarker = kDefaultMinDotsOnMarker;
    double m_maxPlaneResidual = kMaxPlaneResidual;
};

} // namespace Tamv6m2p4i30t0
