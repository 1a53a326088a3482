// The point colouriser: gives the points of recorded scans the colour the
// scanner's colour camera saw.
//
// Bound to one sequence (or to a scan object whose field "Scan" holds the
// sequence), a run first builds colour sources from at most 100 evenly
// spaced frames: each an undistorted colour image of the virtual camera
// (1280 x 1024 pixels, focal length 1000, principal point (640, 512)) whose
// fourth byte is a weight falling from 255 at 200 pixels inside the lens's
// view to 0 at its border, a depth image rendered from the frame's pose
// (the distance along the optical axis to the nearest drawn surface, 5.0
// where nothing was drawn, eroded so that points near depth edges count as
// hidden) and the pose. A point then gets, channel by channel, the weighted
// mean (cut towards zero) of the pixels it falls on in the sources where
// its distance differs from the source's depth by less than the option
// "colorizeDepthThreshold" (0.03, scan units); a point seen nowhere keeps
// its colour. Points are taken in runs of consecutive points: a source that
// cannot see the run's bounding box (behind the camera or beyond a side of
// its view) is passed over for the whole run, which leaves the colours as
// testing every point against every source gives. A sequence's frames are
// coloured in batches of about a million points (some 60 MB of working
// data), each batch in one pass over the sources, so that a source's images
// serve the whole batch while they are in the cache.
//
// Frames: the sources' poses are in the sequence's coordinates (a frame's
// pose maps them into its camera). Points are coloured in those
// coordinates too: each scan's points are brought into them by the scan
// object's transform into the sequence (Object::calcTrafoTo), so scans
// anywhere in the project colour correctly, not only while the sequence
// sits at the world's origin.
//
// Lifetime: a run builds the sources and releases them when it ends (about
// 10 MB a source); a failed preparation keeps nothing, so the next run
// starts anew. The frames chosen as sources are kept.
//
// Threads: runs on its caller's thread; the depth rendering creates its
// offscreen view on the user-interface thread (directly when the caller is
// that thread) and renders from the caller's. Colour preparation, the
// colouring of a sequence's frames and of a scan's runs of points run in
// parallel (the project's parallel loops). Scans are read
// and written under their point-data access lock (5 s); a scan whose lock is
// not obtained is left as it was.
//
// Failures are logged (level 1000) and leave the points unchanged.
#pragma once

#include "src/Base/PluginClass.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"

#include "TamLib/ScanPoints.h"
#include "VekBase/BaseNode.h"
#include "VekBase/Vec.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace Tamv6m2p4i30t0 {

struct ColorSource {
    // Undistorted colour image of the virtual camera, 8-bit blue, green, red, weight.
    cv::Mat image;
    // 32-bit float, virtual height x width: distance along the optical axis (scan units).
    cv::Mat depth;
    Vek_1_1::SmartPtr<Frame> frame;
    Vek_1_1::SmartPtr<Sequence> sequence;
    // Sequence coordinates into the frame's camera coordinates (the frame's pose).
    Vek_1_1::Mat4d<double> worldToCamera = Vek_1_1::Mat4d<double>::identity();
};

class ColorizerSingleSequenceSource : public Vek_1_1::BaseNode {
    KYR_DECLARE_PLUGIN_CLASS()

public:
    static constexpr int kVirtualWidth = 1280;
    static constexpr int kVirtualHeight = 1024;
    static constexpr double kVirtualFocal = 1000.0;
    static constexpr int kMaxFrames = 100;
    static constexpr double kDefaultDepthThreshold = 0.03;
    // String resources of the progress texts.
    static constexpr unsigned kPrepareText = 53177;
    static constexpr unsigned kApplyText = 53178;

    // One point's colour: the index in the point list and blue, green, red.
    struct PointColor {
        int index;
        std::array<std::uint8_t, 3> bgr;
    };
    struct Sample {
        int index;
        cv::Vec4b pixel;
    };

    // Without a sequence (as the class record creates it): runs colour nothing.
    ColorizerSingleSequenceSource();
    explicit ColorizerSingleSequenceSource(Vek_1_1::SmartPtr<Sequence> sequence);
    // The sequence is the scan's field "Scan" when that holds a sequence.
    explicit ColorizerSingleSequenceSource(Vek_1_1::SmartPtr<Object> scan);
    ~ColorizerSingleSequenceSource() override;

    // Colours the points of one scan.
    void runColorizePts(Vek_1_1::SmartPtr<ScanDataInterf> scanData);
    // Colours the points of every frame of the sequence (frames not started
    // yet are skipped once a stop is requested through the progress channel).
    void runColorizeSequence();

    void setMaxFrames(int maxFrames) { m_maxFrames = maxFrames; }
    Sequence* sequence() const { return m_sequence.get(); }
    const cv::Matx33d& newCameraMatrix() const { return m_newCameraMatrix; }

    // --- the steps, for the entry points and their tests ------------------
    // Builds the sources (frames, virtual camera, poses, depth images, colour
    // images); false at the first failing step, and then no source is kept.
    bool prepareColorSources();
    bool createDepthImgs();
    bool createUndistortedColorImgs();
    void releaseColorSources() { m_sources.clear(); }
    std::vector<ColorSource>& sources() { return m_sources; }

    // Positions taken from `count` frames, at most about `max` evenly spaced:
    // trunc(t) for t = 0, step, 2 step ... below count, with the float step
    // count / max when count > max, else 1.
    static std::vector<int> selectFramePositions(int count, int max);
    // The colour of each point seen by a source, in point order (see above);
    // `threshold` in scan units.
    static std::vector<PointColor> computePointColors(const std::vector<Vek_1_1::Vec3d<double>>& points,
                                                      const std::vector<ColorSource>& sources, double threshold,
                                                      const cv::Matx33d& camera);
    // computePointColors for several point lists at once, one pass over the
    // sources for all of them; the colours of each list as for it alone.
    static std::vector<std::vector<PointColor>>
    computePointColorsOfLists(const std::vector<const std::vector<Vek_1_1::Vec3d<double>>*>& lists,
                              const std::vector<ColorSource>& sources, double threshold, const cv::Matx33d& camera);
    // The points visible in one source with the pixel each falls on.
    static std::vector<Sample> sampleColorSource(const std::vector<Vek_1_1::Vec3d<double>>& points,
                                                 const ColorSource& source, double threshold,
                                                 const cv::Matx33d& camera);
    // Colours the points of a scan, `toSequence` placing them in the sequence's coordinates.
    void colorizeScan(ScanDataInterf* scanData, const Vek_1_1::Mat4d<double>& toSequence) const;

private:
    // One scan being coloured: its points in the sequence's coordinates and
    // its colour matrix (FillPositionFlagsColor's rows, in walk order).
    struct ScanColouring {
        std::vector<Vek_1_1::Vec3d<double>> points;
        cv::Mat colors;
    };
    // Reads a scan's points and colours under its read lock; false when there
    // is no scan or the lock is not obtained.
    static bool readScan(ScanDataInterf* scanData, const Vek_1_1::Mat4d<double>& toSequence, ScanColouring& scan);
    // Writes the new colours (the others kept) under the scan's write lock.
    static void writeScan(ScanDataInterf* scanData, ScanColouring& scan, const std::vector<PointColor>& coloured);
    bool selectFrames();
    bool createColorSources();
    // The transform of the scan that holds `scanData` into the sequence's coordinates.
    Vek_1_1::Mat4d<double> scanToSequence(ScanDataInterf* scanData) const;
    double depthThreshold() const;

    std::vector<ColorSource> m_sources;
    cv::Matx33d m_newCameraMatrix;
    int m_virtualWidth = kVirtualWidth;
    int m_virtualHeight = kVirtualHeight;
    Vek_1_1::SmartPtr<Sequence> m_sequence;
    Vek_1_1::SmartPtr<Object> m_scan;
    int m_maxFrames = kMaxFrames;
    std::vector<Vek_1_1::SmartPtr<Frame>> m_frames;
};

} // namespace Tamv6m2p4i30t0
