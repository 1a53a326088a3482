/*
 * Finds isolated points by counting neighbours and deletes them from the scans they came from.
 * Both filters take the same path: they collect the points of several frames into one position
 * matrix with a flag column beside it, search it through one tree, set flag bits by row, and let
 * DeleteVisitor walk each frame again to turn its bits into deletions. The row number is the
 * shared key between these steps. The sequence filter also drops points seen from farther scanners
 * where nearer ones cover the place densely enough. The functor at the end decides when window
 * runs are queued and which frames they take.
 */
#include "src/ScanPoints/StrayPointFilter.h"

#include "src/Base/ParallelLoop.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Frames.h"
#include "src/Reconstruction/ScanPointCount.h"
#include "src/ScanPoints/FrameScanRows.h"
#include "src/ScanPoints/PointTree.h"
#include "src/Base/PluginOption.h"
#include "TamLib/FunctorThread.h"
#include "TamLib/PointSet.h"
#include "TamLib/ScanDataXYZ.h"



#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Upper limit of the neighbours one window search asks for.
constexpr int kWindowBuffer = 1000;
// Entries reserved for each search of the sequence filter; its point number is capped to the same
// value.
constexpr int kSequenceBuffer = 5000;
// Search results held at once by the parallel window marking.
constexpr int kWindowBlockEntries = 1 << 22;

// Deletes the marked rows of each collected frame from that frame's scan.
void deleteMarked(const std::vector<FrameRows>& frames, const cv::Mat& flags, StrayFilterResult& result)
{
    for (const FrameRows& c : frames) {
        DeleteVisitor remover(flags, c.firstRow, c.endRow);
        // A frame whose walk does not run adds nothing to the counts, and its points stay even
        // where their rows are marked.
        if (!walkCollectedFrame(c, remover, PtDataAccess::Delete)) continue;
        if (const SmartPtr<ScanDataXYZ> pointSet = c.frame->getPointSet()) pointSet->setModified(true);
        result.visited += remover.visited();
        result.deleted += remover.deleted();
    }
}

void notifyChanged(Sequence* sequence)
{
    if (sequence) sequence->changedNotify(sequence, sequence);
}

} // namespace

WindowFilterSettings WindowFilterSettings::fromOptions()
{
    WindowFilterSettings s;
    s.radius = pluginOption<double>(L"StrayPointRadius");
    s.number = pluginOption<int>(L"StrayPointNumber");
    return s;
}

SequenceFilterSettings SequenceFilterSettings::fromOptions()
{
    SequenceFilterSettings s;
    s.strayRadius1m = pluginOption<double>(L"StrayPointRadius1m");
    s.number = pluginOption<int>(L"StrayPointNumber");
    s.longRadius1m = pluginOption<double>(L"KeepBestPointLongRadius1m");
    s.maxOrthoRadius1m = pluginOption<double>(L"KeepBestPointMaxOrthoRadius1m");
    s.ptDistance1m = pluginOption<double>(L"KeepBestPointPtDistance1m");
    s.validDistanceFactor = pluginOption<double>(L"KeepBestPointValidDistanceFactor");
    return s;
}

// Keeps a reference to the flag matrix, so the matrix has to outlive the visitor. The end row is
// cut to the matrix height so that no flag past the last row is read.
DeleteVisitor::DeleteVisitor(const cv::Mat& flags, int firstRow, int endRow)
    : ScanPtVisitor(0, -1), m_flags(flags), m_firstRow(firstRow), m_endRow(std::min(endRow, flags.rows))
{
    setPointInfoRequested(true);
}

int DeleteVisitor::visit(const ScanPoint&)
{
    // The visit order is the only link between a point and its row: with a first row of 100, the
    // third point visited has index 2 and belongs to row 102.
    const int row = m_firstRow + m_index;
    if (row < m_endRow && (m_flags.at<std::uint8_t>(row) & StrayFlag::Invalid)) {
        if (ScanDataInterf* data = getPointDataInterf(); data && data->deletePoint(getSelectItem())) ++m_deleted;
    }
    // Advances for each visited point, deleted or not and past the end row too; a skipped step
    // would shift the later points onto wrong rows.
    ++m_index;
    return 0;
}

// Only the tree searches run in parallel. They write to their own slots and leave the flags alone,
// which the calling thread reads and changes by itself, so the marks do not depend on how the
// searches are scheduled.
int markWindowStrays(const PointTree& tree, const cv::Mat& positions, cv::Mat& flags,
                     const WindowFilterSettings& settings, int blockRows)
{
    const int rows = positions.rows;
    // The tree is given the squared radius: 0.015 becomes 0.000225.
    const float radius2 = static_cast<float>(settings.radius) * static_cast<float>(settings.radius);
    // One more than the setting, because a tested row is itself in the tree and finds itself at
    // distance 0. A number of 3 asks for 4 results.
    const int wanted = std::clamp(settings.number + 1, 1, kWindowBuffer);
    const int needed = settings.number + 1;
    // Serial: rows are searched as they come. In blocks: the rows of a block
    // not yet confirmed are searched in parallel, then decided in row order
    // as the serial loop decides them; a row that an earlier row of its block
    // confirms was searched for nothing. The tree does not change, so each
    // search finds what the serial loop's would.
    const int block = blockRows < 1 ? 1 : std::clamp(blockRows, 1, kWindowBlockEntries / wanted);
    std::vector<int> pending;
    std::vector<int> found(static_cast<std::size_t>(block));
    // Slot j owns the `wanted` entries from j * wanted on, so no two searches share an entry. The
    // block limit bounds these arrays: 4 results per row allow blocks of 1048576 rows, 1000
    // results only 4194.
    std::vector<int> indices(static_cast<std::size_t>(block) * static_cast<std::size_t>(wanted));
    std::vector<float> dists(indices.size());
    auto search = [&](int row, std::size_t slot) {
        found[slot] = tree.nearestWithin(positions.at<cv::Vec3f>(row), radius2, wanted,
                                         indices.data() + slot * static_cast<std::size_t>(wanted),
                                         dists.data() + slot * static_cast<std::size_t>(wanted));
    };
    int invalid = 0;
    for (int first = 0; first < rows; first += block) {
        const int end = std::min(rows, first + block);
        pending.clear();
        for (int i = first; i < end; ++i)
            if (!(flags.at<std::uint8_t>(i) & StrayFlag::Confirmed)) pending.push_back(i);
        // A serial block is a single row, so pending holds that row or nothing.
        if (blockRows < 1) {
            if (!pending.empty()) search(pending.front(), 0);
        } else {
            Kyr::Tools::forEachIndex(pending.size(), [&](std::size_t j) { search(pending[j], j); }, 256);
        }
        for (std::size_t j = 0; j < pending.size(); ++j) {
            std::uint8_t& flag = flags.at<std::uint8_t>(pending[j]);
            // Read again, since pending was filled before the earlier rows of the block were
            // decided.
            if (flag & StrayFlag::Confirmed) continue;
            // With number 3, a row that finds 3 points including itself is marked invalid; with 4
            // it confirms all four, itself among them.
            if (found[j] < needed) {
                flag |= StrayFlag::Invalid;
                ++invalid;
                continue;
            }
            const int* near = indices.data() + j * static_cast<std::size_t>(wanted);
            // A row already marked invalid can be among these neighbours and then carries both
            // bits. It is still deleted, because DeleteVisitor looks at the invalid bit alone.
            for (int k = 0; k < found[j]; ++k) flags.at<std::uint8_t>(near[k]) |= StrayFlag::Confirmed;
        }
    }
    return invalid;
}

// Frames that are null, carry no scan or have no point set or scan data are left out before
// anything is counted. An empty result comes back when no frame or no point remains.
StrayFilterResult filterStrayPointsWindow(const std::vector<SmartPtr<Frame>>& frames,
                                          const WindowFilterSettings& settings)
{
    StrayFilterResult result;
    std::vector<SmartPtr<Frame>> scans;
    std::int64_t count = 0;
    for (const SmartPtr<Frame>& frame : frames) {
        if (!frame || !carriesScan(*frame)) continue;
        const SmartPtr<ScanDataXYZ> pointSet = frame->getPointSet();
        if (!pointSet || !frame->getScanDataInterf()) continue;
        count += pointSet->numPoints();
        scans.push_back(frame);
    }
    if (scans.empty() || count < 1) return result;
    // The sum is kept in 64 bits and cut to the int range here, because matrix rows are counted in
    // int.
    FillPositionFlags fill(static_cast<int>(std::min<std::int64_t>(count, std::numeric_limits<int>::max())));
    const std::vector<FrameRows> collected = collectFrameScans(scans, fill);
    // The matrix was sized from the point counts, but fewer rows may have been filled. Everything
    // after this uses the filled rows only; otherwise the tree would hold unfilled rows as if they
    // were points.
    const int rows = filledRows(fill);
    result.collected = rows;
    if (rows < 1) return result;

    const cv::Mat positions = fill.positions().rowRange(0, rows);
    cv::Mat flags = fill.flags();
    {
        // An exact search: with an approximate one (4 trees, 8 checks) points
        // of dense surfaces miss neighbours they have and are deleted.
        const PointTree tree(positions);
        result.invalid = markWindowStrays(tree, positions, flags, settings);
    }
    // Runs after the tree's block has ended, so the tree's memory is already released during the
    // deletion walks.
    deleteMarked(collected, flags, result);
    return result;
}

namespace {

// One ray group of a tested point.
struct RayGroup {
    // Index into the frame records. It also breaks ties between groups at equal distance.
    std::uint32_t record;
    // Squared distance from the tested point, not from the members, to this record's scanner.
    double distance2;
    // Collected rows of the neighbours that came from this record.
    std::vector<int> members;
};

// The record owning `row`: the last whose first row is at most `row`, else 0.
std::size_t recordOf(const std::vector<FrameRows>& records, int row)
{
    // Needs records in ascending order of first row. With first rows 0, 100 and 250, row 99 gives
    // record 0 and row 100 gives record 1. Of records sharing a first row the last is taken, so a
    // record without rows is passed over in favour of the one that follows it.
    const auto it = std::upper_bound(records.begin(), records.end(), row,
                                     [](int r, const FrameRows& c) { return r < c.firstRow; });
    return it == records.begin() ? 0 : static_cast<std::size_t>(it - records.begin() - 1);
}

// Posts the progress step and reads the reply in one call; a non-zero reply means stop.
bool stopRequested(unsigned id) { return postProgressMessageRes(L"pie:", id) != 0; }

// The search of a tested row: its point, its viewing ray from its scanner,
// the squared distance along it and the squared radii of the tests.
struct StrayQuery {
    cv::Vec3f p;
    cv::Vec3f v;
    double d2 = 0.0;
    double rs2 = 0.0;
    double ro2 = 0.0;
    double rl2 = 0.0;
    float radius2 = 0.0f;
};

// Scales the settings given for 1 m to the point's distance. At 2 m (d2 = 4) the default stray
// radius of 0.005 becomes 0.01 and the ortho radius of 0.006 becomes 0.012, both growing with the
// distance, while the long radius grows with its square to 0.024.
StrayQuery strayQuery(const cv::Mat& positions, const std::vector<FrameRows>& records, int row, double rs1,
                      double ro1, double longRadius1m)
{
    StrayQuery q;
    q.p = positions.at<cv::Vec3f>(row);
    q.v = q.p - records[recordOf(records, row)].scanner;
    q.d2 = static_cast<double>(q.v[0] * q.v[0] + q.v[1] * q.v[1] + q.v[2] * q.v[2]);
    // Below 1 m the stray radius stops shrinking: at 0.5 m it is still 0.005.
    q.rs2 = rs1 * std::max(q.d2, 1.0);
    q.ro2 = ro1 * q.d2;
    const double rl = longRadius1m * q.d2;
    q.rl2 = rl * rl;
    // The largest of the three radii, so that one search serves both the stray test and the
    // keep-best test.
    q.radius2 = static_cast<float>(std::max({q.rs2, q.ro2, q.rl2}));
    return q;
}

// The keep-best marking of the tested point p (row `row`, viewing ray v from
// its scanner) over its neighbours; returns the number newly marked invalid.
class KeepBest {
public:
    KeepBest(const std::vector<FrameRows>& records, const cv::Mat& positions, cv::Mat& flags,
             const SequenceFilterSettings& s)
        : m_records(records), m_positions(positions), m_flags(flags), m_settings(s),
          m_groupOf(records.size(), -1)
    {
    }

    // Keeps the neighbours inside a cylinder around the viewing ray and groups them by the frame
    // record they came from; mark() then decides group by group. The neighbour rows may lie
    // outside the cylinder, as the search used the largest radius.
    int run(const cv::Vec3f& p, const cv::Vec3d& v, double d2, double ro2, double rl2, const int* rows, int n)
    {
        m_used = 0;
        for (int j = 0; j < n; ++j) {
            const int m = rows[j];
            const cv::Vec3f& pm = m_positions.at<cv::Vec3f>(m);
            const cv::Vec3d q(double(pm[0]) - p[0], double(pm[1]) - p[1], double(pm[2]) - p[2]);
            const double along = q.dot(v);
            // The squared part of the offset along the ray; what remains of the squared length is
            // the part across it. The lower bound avoids a division by zero for a point at its own
            // scanner.
            const double t2 = along * along / std::max(d2, 1e-8);
            const double o2 = q.dot(q) - t2;
            // Written as a negated condition so that a NaN in either value also leaves the
            // neighbour out.
            if (!(t2 < rl2 && o2 < ro2)) continue;
            const std::size_t r = recordOf(m_records, m);
            if (m_groupOf[r] < 0) {
                // Groups left from earlier runs are reused with the memory of their member lists;
                // only the first m_used of them are valid.
                if (m_used == m_groups.size()) m_groups.push_back({});
                RayGroup& g = m_groups[m_used];
                const cv::Vec3f s = m_records[r].scanner;
                const cv::Vec3d ps(double(p[0]) - s[0], double(p[1]) - s[1], double(p[2]) - s[2]);
                g.record = static_cast<std::uint32_t>(r);
                g.distance2 = ps.dot(ps);
                g.members.clear();
                m_groupOf[r] = static_cast<int>(m_used++);
            }
            m_groups[static_cast<std::size_t>(m_groupOf[r])].members.push_back(m);
        }
        // Resets just the entries this run touched, so the map is all -1 again before the next
        // point without a pass over every record.
        for (std::size_t g = 0; g < m_used; ++g) m_groupOf[m_groups[g].record] = -1;
        return mark(ro2);
    }

private:
    // Walks the groups from the nearest scanner outwards and compares how many points the nearer
    // ones gave with how many a surface at that place should have.
    int mark(double ro2)
    {
        if (m_used == 0) return 0;
        // Equal distances are ordered by record, as std::sort alone would leave their order open
        // and the marks could vary.
        std::sort(m_groups.begin(), m_groups.begin() + static_cast<std::ptrdiff_t>(m_used),
                  [](const RayGroup& a, const RayGroup& b) {
                      return a.distance2 != b.distance2 ? a.distance2 < b.distance2 : a.record < b.record;
                  });
        const double best = m_groups.front().distance2;
        // The expected count is the area of the ortho disc divided by the squared point spacing at
        // the nearest scanner's distance. If the tested point's own scanner is the nearest, the
        // defaults give pi * (0.006 / 0.0025)^2 = 18.09, cut to 18, at any distance.
        const double p2 = m_settings.ptDistance1m * m_settings.ptDistance1m;
        // A nearest scanner at the point itself (or a zero spacing) expects
        // without bound: nothing is marked invalid by count then.
        const double expectedD = best > 0.0 && p2 > 0.0 ? std::numbers::pi * ro2 / (p2 * best)
                                                        : std::numeric_limits<double>::infinity();
        // Converting a double beyond the 64-bit range is undefined, so large values and infinity
        // are replaced by the largest integer first.
        const std::uint64_t expected = expectedD >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max()
                                                           : static_cast<std::uint64_t>(expectedD);
        // The factor is squared because the distances are: with 1.15 and a nearest scanner at 2 m,
        // groups up to 2.3 m are confirmed.
        const double limit = m_settings.validDistanceFactor * m_settings.validDistanceFactor * best;
        std::uint64_t total = 0;
        int invalid = 0;
        // A farther group is marked invalid only when the nearer groups together hold more points
        // than expected: with 18 expected, 19 are enough and 18 are not. In that case its rows
        // stay unmarked and are tested in their own turn.
        for (std::size_t g = 0; g < m_used; ++g) {
            const RayGroup& group = m_groups[g];
            std::uint8_t markBits = 0;
            if (group.distance2 <= limit)
                markBits = StrayFlag::Confirmed;
            else if (expected < total)
                markBits = StrayFlag::Invalid;
            if (markBits)
                for (const int m : group.members) {
                    std::uint8_t& f = m_flags.at<std::uint8_t>(m);
                    // The first mark stands; a later tested point neither confirms an invalid row
                    // nor the other way round.
                    if (f & (StrayFlag::Invalid | StrayFlag::Confirmed)) continue;
                    f |= markBits;
                    if (markBits == StrayFlag::Invalid) ++invalid;
                }
            // Counts every member, including rows that already had a mark.
            total += group.members.size();
        }
        return invalid;
    }

    const std::vector<FrameRows>& m_records;
    const cv::Mat& m_positions;
    cv::Mat& m_flags;
    const SequenceFilterSettings& m_settings;
    // Sized once for all records and kept at -1 between runs.
    std::vector<int> m_groupOf;  // record -> group, -1 when none
    std::vector<RayGroup> m_groups;
    std::size_t m_used = 0;
};

} // namespace

// Collects all scan frames at once, so points of different frames count as each other's
// neighbours. A row is first tested for being stray, and only a row that passes starts the
// keep-best marking around it.
StrayFilterResult doFilterStrayPoints(SmartPtr<Sequence> sequence, const SequenceFilterSettings& settings)
{
    StrayFilterResult result;
    if (!sequence || !sequence->frames()) return result;
    // The assignment inside the condition records the stop in the result that is returned.
    if ((result.stopped = stopRequested(53071))) return result;
    const std::vector<SmartPtr<Frame>> frames =
        sequence->frames()->fields([](Frame* f) { return f && carriesScan(*f); });
    const std::vector<SmartPtr<PtSetObject>> scans(frames.begin(), frames.end());
    const std::uint32_t count = countScanPoints(scans);
    if (count < 1) return result;

    if ((result.stopped = stopRequested(53072))) return result;
    FillPositionFlags fill(static_cast<int>(std::min<std::uint32_t>(count, std::numeric_limits<int>::max())));
    const std::vector<FrameRows> records = collectFrameScans(frames, fill);
    const int rows = filledRows(fill);
    result.collected = rows;
    if (rows < 1) return result;

    if ((result.stopped = stopRequested(53073))) return result;
    KYR_LOG(1000, L" create kd tree with %d points", rows);
    const cv::Mat positions = fill.positions().rowRange(0, rows);
    cv::Mat flags = fill.flags();
    const PointTree tree(positions);

    const int number = std::min(settings.number, kSequenceBuffer);
    // The lengths are squared once here; strayQuery scales them for each row.
    const double rs1 = settings.strayRadius1m * settings.strayRadius1m;
    const double ro1 = settings.maxOrthoRadius1m * settings.maxOrthoRadius1m;

    if ((result.stopped = stopRequested(53074))) return result;
    // The rows of a block not yet marked are searched in parallel, then
    // decided in row order as a row-by-row loop decides them; a row that an
    // earlier row of its block marks was searched for nothing. The tree does
    // not change, so each search finds what the row-by-row loop's would.
    constexpr int kBlock = 512;
    std::vector<int> pending;
    std::vector<int> found(kBlock);
    // 512 slots of 5000 entries, 2560000 in each array, allocated once and reused by all blocks.
    std::vector<int> indices(static_cast<std::size_t>(kBlock) * kSequenceBuffer);
    std::vector<float> dists(indices.size());
    KeepBest keepBest(records, positions, flags, settings);
    for (int first = 0; first < rows; first += kBlock) {
        const int end = std::min(rows, first + kBlock);
        pending.clear();
        for (int i = first; i < end; ++i)
            if (!(flags.at<std::uint8_t>(i) & (StrayFlag::Invalid | StrayFlag::Confirmed))) pending.push_back(i);
        Kyr::Tools::forEachRange(
            pending.size(),
            [&](std::size_t begin, std::size_t stop) {
                // One scratch buffer for each range, so ranges running at the same time do not
                // share it.
                PointTree::Matches scratch;
                for (std::size_t j = begin; j < stop; ++j) {
                    const StrayQuery q = strayQuery(positions, records, pending[j], rs1, ro1, settings.longRadius1m);
                    const std::size_t slot = j * kSequenceBuffer;
                    // The count is capped to the slot size so that later reads stay inside the
                    // slot.
                    found[j] = std::min(tree.radiusSearch(q.p, q.radius2, kSequenceBuffer, scratch,
                                                          indices.data() + slot, dists.data() + slot),
                                        kSequenceBuffer);
                }
            },
            8);
        for (std::size_t j = 0; j < pending.size(); ++j) {
            const int i = pending[j];
            if (flags.at<std::uint8_t>(i) & (StrayFlag::Invalid | StrayFlag::Confirmed)) continue;
            const StrayQuery q = strayQuery(positions, records, i, rs1, ro1, settings.longRadius1m);
            const int n = found[j];
            const float* d = dists.data() + j * kSequenceBuffer;
            // Counts the neighbours within the stray radius, which can be much smaller than the
            // searched one; this relies on distances in ascending order. The point counts itself,
            // so with number 3 it needs three others to pass.
            const int k = static_cast<int>(std::upper_bound(d, d + n, static_cast<float>(q.rs2)) - d);
            if (k <= number) {
                flags.at<std::uint8_t>(i) |= StrayFlag::Invalid;
                ++result.invalid;
                continue;
            }
            // Gets all n neighbours, not just the k within the stray radius.
            result.invalid += keepBest.run(q.p, cv::Vec3d(q.v[0], q.v[1], q.v[2]), q.d2, q.ro2, q.rl2,
                                           indices.data() + j * kSequenceBuffer, n);
        }
    }
    KYR_LOG(1000, L" marked %d scan points invalid", result.invalid);

    // The last point at which a stop leaves the scans untouched; the marks are simply dropped.
    if ((result.stopped = stopRequested(53075))) return result;
    deleteMarked(records, flags, result);
    notifyChanged(sequence.get());
    KYR_LOG(1000, L" visited %d points", result.visited);
    KYR_LOG(1000, L" deleted %d points", result.deleted);
    // The reply is not read, since the points are already deleted.
    postProgressMessageRes(L"pie:", 53076);
    return result;
}

// The task handle is built from the member because the parameter has been moved from by then. This
// works only while m_sequence is declared before m_task.
FilterStrayPoints::FilterStrayPoints(SmartPtr<Sequence> sequence, SmartPtr<Frame> frame, std::uint32_t windowLength)
    : m_sequence(std::move(sequence)), m_frame(std::move(frame)), m_windowLength(windowLength), m_task(m_sequence)
{
}

namespace {
constexpr std::uint32_t kRecordingFlags = Sequence::Started3D | Sequence::DepthDelivered | Sequence::Sparse3DChannel;

bool recordingWithDepth(const Sequence* sequence)
{
    // All three flags have to be set; a plain non-zero test would accept any one of them.
    return sequence && (sequence->flags() & kRecordingFlags) == kRecordingFlags;
}

void queueRun(SmartPtr<Sequence> sequence, SmartPtr<Frame> frame, std::uint32_t windowLength)
{
    // Without a worker the run is dropped and the caller is not told.
    if (const SmartPtr<FunctorThread> worker = PluginServices::worker(PluginWorker::StrayPoints))
        worker->addFunctorToQueue(
            SmartPtr<GenericFunctor>(new FilterStrayPoints(std::move(sequence), std::move(frame), windowLength)));
}

// The index of the frame the last window run was queued for; only the live
// loop's thread queues runs.
std::atomic<std::uint32_t> g_lastQueuedFrame{0};
} // namespace

void FilterStrayPoints::queueForSequence(SmartPtr<Sequence> sequence, std::uint32_t windowLength)
{
    if (windowLength < 2 || !recordingWithDepth(sequence.get())) return;
    // The null frame makes window() take the newest frames of the sequence.
    queueRun(std::move(sequence), SmartPtr<Frame>(), windowLength);
}

bool FilterStrayPoints::queueForFrame(SmartPtr<Sequence> sequence, SmartPtr<Frame> frame, std::uint32_t windowLength)
{
    if (!frame || windowLength < 2 || !(frame->flags() & 0x1) || !recordingWithDepth(sequence.get())) return false;
    const std::uint32_t index = frame->index();
    std::uint32_t last = g_lastQueuedFrame.load(std::memory_order_relaxed);
    // A lower index than the last one would wrap the unsigned difference below into a huge number,
    // so counting starts from 0 first.
    if (index < last) last = 0;
    // With a window of 20 and a last run at frame 30, frame 39 is refused and frame 40 queues the
    // next run.
    if (index - last < windowLength / 2) {
        // Keeps the restart from 0 even though no run is due.
        g_lastQueuedFrame.store(last, std::memory_order_relaxed);
        return false;
    }
    g_lastQueuedFrame.store(index, std::memory_order_relaxed);
    queueRun(std::move(sequence), std::move(frame), windowLength);
    return true;
}

// Picks the frames when the run starts, not when it was queued. With a window of 20 and a run for
// frame 40 of an unbroken series, the ten newest frames 40 to 31 are skipped and 30 to 11
// returned; the run for frame 50 then takes 40 to 21, so successive windows overlap by half.
std::vector<SmartPtr<Frame>> FilterStrayPoints::window() const
{
    const std::uint32_t n = m_windowLength;
    if (!m_sequence || !m_sequence->frames() || n < 2) return {};
    const bool frameRun = static_cast<bool>(m_frame);
    const std::uint32_t last = frameRun ? m_frame->index() : 0;
    // Frames that arrived after the run was queued have a higher index and are left out.
    std::vector<SmartPtr<Frame>> frames = m_sequence->frames()->fields(
        [&](Frame* f) { return f && carriesScan(*f) && (!frameRun || f->index() <= last); });
    std::stable_sort(frames.begin(), frames.end(),
                     [](const SmartPtr<Frame>& a, const SmartPtr<Frame>& b) { return a->index() > b->index(); });
    const std::size_t skip = frameRun ? n / 2 : 0;
    // A short window is not filtered at all: a run for a frame needs 30 scan frames with a window
    // of 20, the run at the end needs 20.
    if (frames.size() < skip + n) return {};
    return {frames.begin() + static_cast<std::ptrdiff_t>(skip), frames.begin() + static_cast<std::ptrdiff_t>(skip + n)};
}

void FilterStrayPoints::call()
{
    const SequenceTaskHandle hold(m_sequence);
    if (!m_sequence || m_windowLength < 2) return;
    // Checked again because time passes in the queue. Started3D is not asked for here, so a queued
    // run still works once that flag is gone.
    if (!(m_sequence->flags() & Sequence::DepthDelivered) || !(m_sequence->flags() & Sequence::Sparse3DChannel)) return;
    const std::vector<SmartPtr<Frame>> frames = window();
    if (frames.empty()) return;
    const StrayFilterResult result = filterStrayPointsWindow(frames);
    KYR_LOG(1000, L"Stray points of %d frames up to frame %u: %d points, %d deleted", static_cast<int>(frames.size()),
            frames.front()->index(), result.collected, result.deleted);
    notifyChanged(m_sequence.get());
}

} // namespace Tamv6m2p4i30t0
