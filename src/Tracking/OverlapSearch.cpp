/*
 * Finds pairs of frames that lie close together or share a ring marker but are not yet tied by
 * tracking, without testing each pair. The constructor reduces each frame to a View and builds two
 * indexes from the views: positions sorted by centre x, and frames per marker target. candidatesOf
 * merges what both indexes give for a frame and lets the pair test decide; worthMatching then cuts
 * that list to a limit. Positions refer to the frame list given to the constructor, and results
 * name later frames only, so a pair comes up once.
 */
#include "src/Tracking/OverlapSearch.h"
#include "src/Base/OptionCatalog.h"

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/Tracking/CoarseRegistration.h"
#include "src/Tracking/FrameCentre.h"
#include "src/Tracking/Frustum.h"
#include "src/Tracking/TrackingOptions.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Kyr {

using namespace Tamv6m2p4i30t0;

namespace {

constexpr double kDegree = 0.017453292519943295;
// Common valid targets (no markers) that tie two frames by tracking; ten is
// what the loop matcher needs to bind a pair (Matcher::kMinMatches). A few
// do not: a target in the middle of the scene may be tracked all the way
// round a loop, and it alone would leave every pair connected.
constexpr int kTrackedConnection = 10;

enum class Connection { None, Tracked, Marker };

// Tracked when the frames share kTrackedConnection valid plain targets, else
// Marker when they share a valid ring marker, else None.
Connection connection(const OverlapSearch::View& a, const OverlapSearch::View& b)
{
    // Both target lists are sorted by pointer, so one merge pass finds the common targets. Markers
    // do not count as plain: nine shared plain targets and one marker give Marker, while a tenth
    // plain target gives Tracked even after a marker was seen.
    int plain = 0;
    bool marker = false;
    auto i = a.targets.begin(), j = b.targets.begin();
    while (i != a.targets.end() && j != b.targets.end()) {
        if (*i < *j) ++i;
        else if (*j < *i) ++j;
        else {
            if ((*i)->flags() & TargetFlag::RingMarker) marker = true;
            else if (++plain >= kTrackedConnection) return Connection::Tracked;
            ++i;
            ++j;
        }
    }
    return marker ? Connection::Marker : Connection::None;
}

double distance(const Vek_1_1::Vec3d<double>& a, const Vek_1_1::Vec3d<double>& b)
{
    const Vek_1_1::Vec3d<double> d = a - b;
    return std::sqrt(d.dot(d));
}

// A centre with three numbers: its distances are numbers too.
bool placed(const OverlapSearch::View& v)
{
    return std::isfinite(v.centre.x) && std::isfinite(v.centre.y) && std::isfinite(v.centre.z);
}

TrackingOptions::OptionsPtr options() { return TrackingOptions::current(); }
double option(const OptionKey<double>& key)
{
    const double fallback = OptionCatalog::defaultValue(key);
    return TrackingOptions::finite(key.name(), TrackingOptions::named<double>(options(), key), fallback);
}

} // namespace

OverlapSearch::Settings OverlapSearch::Settings::read(double tanX, double tanY)
{
    Settings s;
    s.maxDistance = option(L"LoopMaxFrameDistance");
    s.boxTest = TrackingOptions::named<bool>(options(), L"LoopBoxTest");
    // The option is in degrees while Settings holds radians: 60 becomes 1.0471975511965976, the
    // member's default.
    s.maxAngle = option(L"LoopMaxFrameAngle") * kDegree;
    s.frustumTest = !TrackingOptions::named<bool>(options(), L"LoopFrustumCheck");
    s.tanX = tanX;
    s.tanY = tanY;
    return s;
}

void OverlapSearch::Box::grow(const Eigen::Vector3d& p)
{
    // The box starts inverted, lo at the largest double and hi at its negative, so the first point
    // sets both corners.
    lo = lo.cwiseMin(p);
    hi = hi.cwiseMax(p);
}

void OverlapSearch::Box::widen()
{
    for (int i = 0; i < 3; ++i) {
        // Taken before either bound moves, so both sides get the same margin: 0 to 2 becomes -0.1
        // to 2.1.
        const double d = 0.05 * (hi[i] - lo[i]);
        if (lo[i] > hi[i]) {
            lo[i] += d;
            hi[i] -= d;
        } else {
            lo[i] -= d;
            hi[i] += d;
        }
    }
}

bool OverlapSearch::Box::overlaps(const Box& o) const
{
    // Boxes that only touch do overlap, as 0 to 1 and 1 to 2 do. The negated test also turns a NaN
    // bound into no overlap.
    for (int i = 0; i < 3; ++i)
        if (!(lo[i] <= o.hi[i] && o.lo[i] <= hi[i])) return false;
    return true;
}

OverlapSearch::View OverlapSearch::View::of(const SequencePtr& sequence, const FramePtr& frame, bool withRange)
{
    View v;
    for (const auto& t : sequence->targetsOf(frame, [](const Target* t) { return (t->flags() & TargetFlag::Valid) != 0; })) {
        // The view stores bare pointers and owns nothing, so the targets must outlive it.
        v.targets.push_back(t.get());
        v.box.grow({t->position().x, t->position().y, t->position().z});
        v.hasMarker = v.hasMarker || (t->flags() & TargetFlag::RingMarker) != 0;
    }
    // connection() walks two of these lists in step and would miss common targets if they were
    // unsorted.
    std::sort(v.targets.begin(), v.targets.end());
    v.box.widen();
    v.pose = frame->getTrafoOut();
    v.centre = frameCentre(*frame);
    // Without withRange the range stays 0 to 0, so such a view must not meet settings that have
    // frustumTest on. The constructor passes the same setting to both.
    if (withRange) v.range = CoarseRegistration::depthRange(sequence, frame);
    return v;
}

bool OverlapSearch::candidate(const View& a, const View& b, const Settings& s)
{
    // The connection decides first: enough tracked targets rule the pair out, and a shared marker
    // lets it in whatever the distance, box or angle. Only unconnected pairs reach the geometric
    // tests.
    const Connection c = connection(a, b);
    if (c == Connection::Tracked) return false;
    if (c == Connection::Marker) return true;
    // A NaN distance does not exceed the limit, so a frame with a NaN centre goes on to the later
    // tests. That is why nearby() must not leave such frames out.
    if (distance(a.centre, b.centre) > s.maxDistance) return false;
    if (s.boxTest && !a.box.overlaps(b.box)) return false;
    if (!Frustum::sameViewDirection(a.pose, b.pose, s.maxAngle)) return false;
    if (s.frustumTest && !Frustum::intersect(a.pose, a.range.first - 1.0, a.range.second - 1.0, b.pose,
                                             b.range.first - 1.0, b.range.second - 1.0, s.tanX, s.tanY, 1.0))
        return false;
    return true;
}

OverlapSearch::OverlapSearch(const SequencePtr& sequence, const FrameList& frames, const Settings& settings)
    : m_settings(settings)
{
    m_views.reserve(frames.size());
    for (const FramePtr& f : frames) m_views.push_back(View::of(sequence, f, settings.frustumTest));
    // Running sums, so the path between two frames is one subtraction in worthMatching.
    m_path.assign(m_views.size(), 0.0);
    for (std::size_t i = 1; i < m_views.size(); ++i)
        m_path[i] = m_path[i - 1] + distance(m_views[i].centre, m_views[i - 1].centre);
    // A NaN x would break the ordering that the sort and the binary searches rely on, so such
    // frames are kept apart.
    for (std::size_t i = 0; i < m_views.size(); ++i)
        (placed(m_views[i]) ? m_byX : m_unplaced).push_back(i);
    std::stable_sort(m_byX.begin(), m_byX.end(),
                     [&](std::size_t i, std::size_t j) { return m_views[i].centre.x < m_views[j].centre.x; });
    // Runs parallel to m_byX: an offset found here is an offset there.
    for (const std::size_t i : m_byX) m_sortedX.push_back(m_views[i].centre.x);
    // Going through the frames in order leaves each marker's list ascending, which the upper_bound
    // in sharingMarkers needs.
    for (std::size_t i = 0; i < m_views.size(); ++i)
        for (const Target* t : m_views[i].targets)
            if (t->flags() & TargetFlag::RingMarker) m_markerFrames[t].push_back(i);
}

std::vector<std::size_t> OverlapSearch::nearby(std::size_t p) const
{
    std::vector<std::size_t> out;
    const double x = m_views[p].centre.x;
    const double d = m_settings.maxDistance;
    if (!placed(m_views[p])) {
        // No place to cut a window around: every later frame is tested.
        for (std::size_t q = p + 1; q < m_views.size(); ++q) out.push_back(q);
        return out;
    }
    // A frame without a place is tested with every frame.
    for (const std::size_t q : m_unplaced)
        if (q > p) out.push_back(q);
    // A negative limit lets no placed pair through, since a distance is at least 0.
    if (!(d >= 0.0)) return out;
    // The difference in x never exceeds the full distance, so the window loses no pair within the
    // limit. Both ends are included because a distance equal to the limit passes: x = 5 with limit
    // 10 takes -5 to 15.
    const auto from = std::lower_bound(m_sortedX.begin(), m_sortedX.end(), x - d);
    const auto to = std::upper_bound(m_sortedX.begin(), m_sortedX.end(), x + d);
    for (auto it = from; it != to; ++it) {
        const std::size_t q = m_byX[static_cast<std::size_t>(it - m_sortedX.begin())];
        if (q > p) out.push_back(q);
    }
    return out;
}

std::vector<std::size_t> OverlapSearch::sharingMarkers(std::size_t p) const
{
    std::vector<std::size_t> out;
    if (!m_views[p].hasMarker) return out;
    for (const Target* t : m_views[p].targets) {
        const auto it = m_markerFrames.find(t);
        if (it == m_markerFrames.end()) continue;
        // Starts behind p, so p itself and earlier frames are skipped. A frame sharing several
        // markers is added once for each; candidatesOf removes the repeats.
        for (auto q = std::upper_bound(it->second.begin(), it->second.end(), p); q != it->second.end(); ++q)
            out.push_back(*q);
    }
    return out;
}

std::vector<std::size_t> OverlapSearch::candidatesOf(std::size_t p) const
{
    std::vector<std::size_t> tested = nearby(p);
    const std::vector<std::size_t> marked = sharingMarkers(p);
    tested.insert(tested.end(), marked.begin(), marked.end());
    // A frame may come from both sources. unique() drops only adjacent repeats, so the sort must
    // come first; it also makes the result ascending.
    std::sort(tested.begin(), tested.end());
    tested.erase(std::unique(tested.begin(), tested.end()), tested.end());
    std::vector<std::size_t> out;
    for (const std::size_t q : tested)
        if (candidate(m_views[p], m_views[q], m_settings)) out.push_back(q);
    return out;
}

std::vector<std::size_t> OverlapSearch::worthMatching(std::size_t p, const std::vector<std::size_t>& candidates,
                                                      std::size_t limit) const
{
    if (candidates.size() <= limit) return candidates;
    // Distance over path length; a pair without a way between ranks last.
    const auto score = [&](std::size_t q) {
        // Two frames 1 m apart after a 20 m walk score 0.05, while neighbours on a straight path
        // score 1. A NaN way fails the test below and ranks last too.
        const double way = std::fabs(m_path[q] - m_path[p]);
        const double d = distance(m_views[p].centre, m_views[q].centre);
        return way > 0.0 ? d / way : std::numeric_limits<double>::infinity();
    };
    std::vector<std::pair<double, std::size_t>> ranked;
    ranked.reserve(candidates.size());
    for (const std::size_t q : candidates) ranked.emplace_back(score(q), q);
    // The early return ensures that limit is below the list's size here. Equal scores are ordered
    // by position, so the choice is repeatable.
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(limit), ranked.end());
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < limit; ++i) out.push_back(ranked[i].second);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace Kyr
