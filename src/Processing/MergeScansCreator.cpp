/*
 * Gathers the points of several sparse frames into one organised scan and puts a single new frame
 * in their place. createScanImpl first picks the contributing frames and the row width, then
 * builds the new frame, converts the points through world coordinates into it, fits normals over
 * the whole set and writes the grid. The lists records, positions and viewOf are filled side by
 * side and read back in the same order, which is how a normal finds its point. Frames taken out of
 * the folder stay referenced in m_mergedAway, which unloadMergedScans walks later to drop their
 * points.
 */
#include "src/Processing/MergeScansCreator.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/Processing/FrameTransform.h"
#include "src/Processing/ScanLimits.h"
#include "src/Processing/UnloadScans.h"
#include "src/ScanPoints/PointNormals.h"
#include "src/ScanPoints/ScanPointRecord.h"

#include "TamLib/Models.h"

#include <algorithm>
#include <cstdint>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// What a given frame brings: its loaded scan or its dots, and how many points.
struct Contribution {
    SmartPtr<ScanDataInterf> scan; // null: the dots
    // 0 means that the frame gets no row.
    int points = 0;
};

Contribution contributionOf(const Frame& frame)
{
    Contribution c;
    if (!(frame.flags() & SparseScan)) return c;
    const int dots = frame.depthData()->sparse().rows;
    if (frame.hasValidData()) {
        c.scan = frame.getScanDataInterf();
        // This is an upper bound for the row width, because readPoint may refuse cells and leave
        // the row shorter. With 50 dots and a 10 x 8 scan it is 80.
        c.points = std::max(dots, c.scan->rows() * c.scan->cols());
    } else if (!frame.depthData()->sparse().empty()) {
        c.points = dots;
    }
    return c;
}

} // namespace

MergeScansCreator::MergeScansCreator(SmartPtr<Sequence> sequence, std::vector<SmartPtr<Frame>> frames)
    : FrameBasedScanCreator(std::move(sequence), std::move(frames))
{
}

void MergeScansCreator::createScanImpl()
{
    // The first frame lends its pose even if it contributes no row, so it must not be null; later
    // null entries are merely skipped.
    if (!m_sequence || m_frames.empty() || !m_frames.front()) return;
    std::vector<std::pair<SmartPtr<Frame>, Contribution>> rows;
    int columns = 0;
    for (const SmartPtr<Frame>& frame : m_frames) {
        if (!frame) continue;
        Contribution c = contributionOf(*frame);
        if (c.points == 0) continue;
        columns = std::max(columns, c.points);
        rows.emplace_back(frame, std::move(c));
    }
    if (rows.empty()) {
        KYR_LOG(3, L"No frame with a sparse scan to merge: no merged scan.");
        return;
    }

    SmartPtr<Frame> merged(new Frame());
    merged->init(CreateType::Default, nullptr);
    merged->index(kMergedFrameIndex);
    // The pose has to be in place before target is built from this frame, because target converts
    // the world points into it.
    merged->setTrafoOut(m_frames.front()->getTrafoOut());
    merged->flags(merged->flags() | PoseValid);
    const FrameTransform target(*merged);

    // The points of every row in the new frame's coordinates, with the
    // scanner position of their frame, for the normals fitted over them all.
    // Each record with its distance from the new frame's origin, taken before the record's floats.
    std::vector<std::vector<std::pair<ScanPointRecord, double>>> records(rows.size());
    std::vector<cv::Vec3d> scanners(rows.size());
    std::vector<cv::Vec3f> positions;
    std::vector<std::uint32_t> viewOf;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const SmartPtr<Frame>& frame = rows[k].first;
        const Contribution& c = rows[k].second;
        const FrameTransform source(*frame);
        // The frame's own origin serves as its scanner position. viewOf stores k for each point,
        // which links the point to this entry.
        scanners[k] = target.toFrame(source.toWorld({0, 0, 0}));
        const auto add = [&](const cv::Vec3d& local, ScanPointRecord record) {
            const cv::Vec3d p = target.toFrame(source.toWorld(local));
            record.x = static_cast<float>(p[0]);
            record.y = static_cast<float>(p[1]);
            record.z = static_cast<float>(p[2]);
            records[k].emplace_back(record, cv::norm(p));
            positions.emplace_back(record.x, record.y, record.z);
            viewOf.push_back(static_cast<std::uint32_t>(k));
        };
        if (c.scan) {
            const int cols = c.scan->cols();
            ScanPointRecord record;
            // The test on cols keeps a scan without columns from dividing by zero. With 4 columns,
            // i = 6 reads column 2 of row 1.
            for (int i = 0; cols > 0 && i < c.scan->rows() * cols; ++i)
                if (c.scan->readPoint(i % cols, i / cols, record)) add(cv::Vec3d(record.x, record.y, record.z), record);
        } else {
            const KyrData::DepthData& depth = *frame->depthData();
            const KyrData::ColorData& colour = *frame->colorData();
            for (int i = 0; i < depth.nDepthVals(); ++i)
                add(depth.depthVal(i, false, nullptr),
                    colouredRecord({}, 0, colour.colorVal(depth.pixelVal(i), frame->scanColor())));
        }
    }
    // The matrix only wraps the memory of positions, one point per matrix row, so that vector must
    // stay unchanged during the call.
    const std::vector<cv::Vec3f> normals =
        fitNormals(cv::Mat(static_cast<int>(positions.size()), 3, CV_32F, positions.data()), viewOf, scanners);

    const SmartPtr<ScanDataXYZ> scan = newScan(L"TolvaneKZN", static_cast<int>(rows.size()), columns, true);
    const SmartPtr<ScanDataInterf> grid = scan->getScanDataInterf();
    ScanLimits limits;
    Frames* folder = m_sequence->frames();
    std::size_t next = 0; // the running index into positions and normals
    for (int k = 0; k < static_cast<int>(rows.size()); ++k) {
        const SmartPtr<Frame>& frame = rows[static_cast<std::size_t>(k)].first;
        int written = 0;
        for (auto [record, distance] : records[static_cast<std::size_t>(k)]) {
            // A point without a fitted normal gets 0. next has to advance once per record, in the
            // order add stored them, or normals would shift to other points.
            record.normal = next < normals.size() ? packedNormal(normals[next]) : 0;
            ++next;
            grid->writePoint(written++, k, record);
            limits.add(record, distance);
        }
        records[static_cast<std::size_t>(k)] = {};
        // With 120 columns, a row of 80 records ends in 40 fillers.
        for (int column = written; column < columns; ++column) grid->writePoint(column, k, fillerRecord());

        const AllocMain lock(Models::instance().context(-1));
        if (folder) folder->remove(std::vector<SmartPtr<Frame>>{frame}, false);
        m_mergedAway.push_back(frame);
    }
    initScanHeader(m_sequence, merged, scan, limits.minDistance, limits.maxDistance, limits.minReflectance,
                   limits.maxReflectance);
    merged->flags(merged->flags() | MergedScan);
    attachToFrames(merged, scan, String());
    m_merged = merged;
}

void MergeScansCreator::unloadMergedScans() const
{
    for (const SmartPtr<Frame>& frame : m_mergedAway) unloadScanData(frame.get());
}

} // namespace Tamv6m2p4i30t0
