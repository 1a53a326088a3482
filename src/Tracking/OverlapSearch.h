// The overlap search of the loop closing without testing every pair: what
// the tests of a pair read (valid targets, their box, pose, centre, depth
// range) is gathered once per frame, and only pairs that can pass are
// tested: those within the distance limit (frames sorted by one coordinate
// of their centre, a window of twice the limit along it) and those that
// share a valid ring marker (which pass without the geometric tests). The
// candidates are the ones the pairwise test of every pair gives.
//
// `worthMatching` bounds the matching: of a frame's candidates it keeps the
// few that return to its place after the longest way round (smallest
// distance over path length between them), so a frame is matched against
// a fixed number of frames however densely the path was sampled.
#pragma once

#include "VekBase/SmartPtr.h"
#include "VekBase/Vec.h"

#include <Eigen/Core>

#include <cstddef>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace Tamv6m2p4i30t0 {
class Frame;
class Sequence;
class Target;
} // namespace Tamv6m2p4i30t0

namespace Kyr {

class OverlapSearch {
public:
    using SequencePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>;
    using FramePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame>;
    using FrameList = std::vector<FramePtr>;

    // Candidates a frame is matched against: the matching stays linear in
    // the frames however densely the path is sampled, and a scan of a few
    // dozen key frames still has every candidate matched.
    static constexpr std::size_t kMatchedPerFrame = 16;

    // The options of the tests, read once per search.
    struct Settings {
        double maxDistance = 10.0;  // "LoopMaxFrameDistance", metres
        bool boxTest = true;        // "LoopBoxTest"
        double maxAngle = 1.0471975511965976; // "LoopMaxFrameAngle", radians
        bool frustumTest = false;   // "LoopFrustumCheck" false
        double tanX = 0.0, tanY = 0.0; // half-field tangents of the camera

        static Settings read(double tanX, double tanY);
    };

    // Axis-aligned box of target positions.
    struct Box {
        Eigen::Vector3d lo = Eigen::Vector3d::Constant(std::numeric_limits<double>::max());
        Eigen::Vector3d hi = Eigen::Vector3d::Constant(-std::numeric_limits<double>::max());
        void grow(const Eigen::Vector3d& p);
        void widen(); // 5 % of the extent on every side (an empty box, inverted, shrinks)
        bool overlaps(const Box& o) const;
    };

    // What the tests read of one frame.
    struct View {
        std::vector<const Tamv6m2p4i30t0::Target*> targets; // valid targets, sorted by identity
        Box box;                                            // of their positions, widened
        Vek_1_1::Mat4d<double> pose;
        Vek_1_1::Vec3d<double> centre;
        std::pair<double, double> range{0.0, 0.0}; // depth range, read only for the frustum test
        bool hasMarker = false;                    // a valid ring marker among the targets

        static View of(const SequencePtr& sequence, const FramePtr& frame, bool withRange);
    };

    // The pair test: whether b is an overlap candidate of a.
    static bool candidate(const View& a, const View& b, const Settings& settings);

    OverlapSearch(const SequencePtr& sequence, const FrameList& frames, const Settings& settings);

    // Positions (ascending) of the later frames that are candidates of the frame at `p`.
    std::vector<std::size_t> candidatesOf(std::size_t p) const;

    // At most `limit` of the candidates (positions after p, ascending) of the
    // frame at p, ascending: those with the smallest centre distance over the
    // path length between them along the frames.
    std::vector<std::size_t> worthMatching(std::size_t p, const std::vector<std::size_t>& candidates,
                                           std::size_t limit) const;

    std::size_t size() const { return m_views.size(); }

private:
    std::vector<std::size_t> nearby(std::size_t p) const;
    std::vector<std::size_t> sharingMarkers(std::size_t p) const;

    Settings m_settings;
    std::vector<View> m_views;
    std::vector<double> m_path;               // path length from the first frame
    std::vector<std::size_t> m_byX;           // positions sorted by centre x
    std::vector<std::size_t> m_unplaced;      // positions whose centre is not all numbers
    std::vector<double> m_sortedX;            // their x
    std::map<const Tamv6m2p4i30t0::Target*, std::vector<std::size_t>> m_markerFrames; // ascending positions
};

} // namespace Kyr
