/*
 * Turns a key frame, alone or with its predecessors, into one organized scan. syncedPrepare
 * extends m_frames from one frame to the history, and the length of that list then selects the
 * path in createScanImpl. A single frame is masked and written directly; several go through
 * smoothFrames, which projects their points into a SampleGrid and reduces each cell with
 * smoothPixel. Both paths end in fillOrganizedScan, and the scan is attached to the reference
 * frame they yield, so a null reference means that nothing is attached.
 */
#include "src/Processing/SmoothingDenseScanCreator.h"

#include "src/Base/ParallelLoop.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/Processing/FrameTransform.h"
#include "src/Processing/ProcessingServices.h"

#include "TamBase/Uuid.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

bool hasDepthImage(const Frame* frame)
{
    return frame && !frame->depthData()->depthImg().empty() && frame->depthData()->depthImg().total() > 0;
}

// 640 * 480 = 307200 cells and, at 20 samples each, 6144000 samples. The casts make the products
// std::size_t.
constexpr std::size_t kCells = static_cast<std::size_t>(SmoothingDenseScanCreator::kGridCols) *
                               SmoothingDenseScanCreator::kGridRows;
constexpr std::size_t kSamples = kCells * SmoothingDenseScanCreator::kSamplesPerCell;

} // namespace

// The trailing () zeroes the counts alone; positions and colours stay uninitialized, which avoids
// writing to memory that a short history never needs.
SmoothingDenseScanCreator::SampleGrid::SampleGrid()
    : positions(new float[kSamples * 3]), colours(new std::uint8_t[kSamples * 3]), counts(new std::int32_t[kCells]())
{
}

bool SmoothingDenseScanCreator::SampleGrid::add(int row, int col, const cv::Vec3f& position, const cv::Vec3b& colour)
{
    const std::size_t cell = static_cast<std::size_t>(row) * kGridCols + static_cast<std::size_t>(col);
    std::int32_t& n = counts[cell];
    if (n >= kSamplesPerCell) return false;
    // Plane first, then cell. For row 1, column 2 the cell is 642, and its second sample (n = 1)
    // starts at (307200 + 642) * 3 = 923526. position() and colour() must use the same formula.
    const std::size_t at = (static_cast<std::size_t>(n) * kCells + cell) * 3;
    for (int i = 0; i < 3; ++i) {
        positions[at + static_cast<std::size_t>(i)] = position[i];
        colours[at + static_cast<std::size_t>(i)] = colour[i];
    }
    ++n;
    return true;
}

cv::Vec3f SmoothingDenseScanCreator::SampleGrid::position(std::size_t cell, int k) const
{
    const float* p = &positions[(static_cast<std::size_t>(k) * kCells + cell) * 3];
    return {p[0], p[1], p[2]};
}

cv::Vec3b SmoothingDenseScanCreator::SampleGrid::colour(std::size_t cell, int k) const
{
    const std::uint8_t* c = &colours[(static_cast<std::size_t>(k) * kCells + cell) * 3];
    return {c[0], c[1], c[2]};
}

SmoothingDenseScanCreator::SmoothingDenseScanCreator(SmartPtr<Sequence> sequence, std::vector<SmartPtr<Frame>> frames)
    : FrameBasedScanCreator(std::move(sequence), std::move(frames))
{
}

// Expects exactly the key frame in the list. Its pose is not tested here but in createScanImpl.
bool SmoothingDenseScanCreator::syncedPrepare()
{
    if (m_frames.size() != 1 || !m_frames.front() || m_frames.front()->colorData()->empty() ||
        !hasDepthImage(m_frames.front().get()))
        return false;
    const int history = std::min(processingOption<int>(L"MaxSmoothHistory"), kMaxHistory);
    if (history < 1) return false;
    Frame* current = m_frames.front().get();
    for (int k = 1; k < history && m_sequence; ++k) {
        current = m_sequence->predecessor(current);
        // The first unusable predecessor ends the walk instead of being skipped, so the history
        // has no holes. With a limit of 15 and a third predecessor without depth, 3 frames are
        // held.
        if (!current || !(current->flags() & PoseValid) || !hasDepthImage(current)) break;
        holdFrame(SmartPtr<Frame>(current));
    }
    return true;
}

void SmoothingDenseScanCreator::createScanImpl()
{
    if (!m_sequence || m_frames.empty() || !m_frames.front()) return;
    const SmartPtr<Frame> first = m_frames.front();
    if (!(first->flags() & PoseValid) || !hasDepthImage(first.get())) return;
    // A named local, so that the handle lives until the scan is attached or the function returns.
    const SequenceTaskHandle running(m_sequence);

    const SmartPtr<ScanDataXYZ> scan = newScan(L"Tolvane", 0, 0, false);
    scan->setUuid(Uuid::generate());
    const SmartPtr<ScanDataInterf> data = scan->getScanDataInterf();
    const double maxDistance = m_sequence->filterMaxDistance();
    SmartPtr<Frame> reference;
    if (m_frames.size() == 1) {
        reference = first;
        const cv::Mat mask = first->mask(maxDistance);
        cv::Mat colour = first->colorData()->correctedColorImg(first->scanColor()).clone();
        // cv::Mat copies share their pixels. Without the clone, zeroing the masked pixels below
        // would erase depth in the frame's own image.
        cv::Mat depth = first->depthData()->depthImg().clone();
        if (!mask.empty() && mask.size() == depth.size()) depth.setTo(cv::Scalar::all(0), mask);
        fillOrganizedScan(data.get(), depth, colour, maxDistance);
    } else {
        reference = smoothFrames(data.get());
    }
    if (!reference) return;
    reference->ObjectHideType(1);
    initScanGeometry(m_sequence, reference, scan);
    reference->flags(reference->flags() | DenseScan);
    attachToFrames(reference, scan, String());
}

// Works in three steps: project every usable pixel of every frame into the grid, reduce each cell
// to one point and colour, write the result as a scan. Returns null, with `scan` untouched, for
// fewer than two frames or without a camera.
SmartPtr<Frame> SmoothingDenseScanCreator::smoothFrames(ScanDataInterf* scan) const
{
    const int n = static_cast<int>(m_frames.size());
    const KyrCamera* camera = m_sequence ? m_sequence->camera() : nullptr;
    if (n < 2 || !camera) return {};
    const float fp = static_cast<float>(camera->focallengthPixel());
    const std::unique_ptr<SampleGrid> grid = std::make_unique<SampleGrid>();
    // The middle of the list, rounded toward the newer end: index 7 of 15 frames, 1 of 4, 0 of 2.
    const SmartPtr<Frame> reference = m_frames[static_cast<std::size_t>((n - 1) / 2)];
    const double maxDistance = m_sequence->filterMaxDistance();
    const FrameTransform ref(*reference);

    for (const SmartPtr<Frame>& frame : m_frames) {
        const cv::Mat mask = frame->mask(maxDistance);
        const FrameTransform pose(*frame);
        // A pose maps a common point X to R * X + t in its camera. Undoing the frame's pose and
        // applying the reference's gives Q = M * p + d, with M = Rref * R^T and d = tref - M * t.
        // For the reference frame itself this is the identity, up to rounding.
        const cv::Matx33f M = ref.rotation() * pose.rotation().t();
        const cv::Vec3f d = ref.translation() - cv::Matx33d(M) * pose.translation();
        const cv::Mat& D = frame->depthData()->depthImg();
        const cv::Mat C = frame->colorData()->correctedColorImg(frame->scanColor());
        // A skipped frame adds no samples but still counts in n, which sets the threshold used
        // further down.
        if (D.empty() || C.empty() || D.type() != CV_32FC3 || C.type() != CV_8UC3) continue;
        // Rescales the focal length to the grid's width and is used for both axes. An image 1280
        // wide with a focal length of 1000 gives 500; Q = (0.2, 0, 2) then has fu = 0.2 * 500 / 2
        // + 320.5 = 370.5, so column 370.
        const float sf = static_cast<float>(kGridCols) / static_cast<float>(D.cols) * fp;
        const bool masked = !mask.empty() && mask.size() == D.size() && mask.type() == CV_8UC1;
        const int rows = std::min(D.rows, C.rows), cols = std::min(D.cols, C.cols);
        for (int r = 0; r < rows; ++r) {
            const cv::Vec3f* depthRow = D.ptr<cv::Vec3f>(r);
            const cv::Vec3b* colourRow = C.ptr<cv::Vec3b>(r);
            const std::uint8_t* maskRow = masked ? mask.ptr<std::uint8_t>(r) : nullptr;
            for (int c = 0; c < cols; ++c) {
                const float x = depthRow[c][0], y = depthRow[c][1], z = depthRow[c][2];
                if (z == 0.0f || (maskRow && maskRow[c])) continue;
                const cv::Vec3f Q(M(0, 0) * x + M(0, 1) * y + M(0, 2) * z + d[0],
                                  M(1, 0) * x + M(1, 1) * y + M(1, 2) * z + d[1],
                                  M(2, 0) * x + M(2, 1) * y + M(2, 2) * z + d[2]);
                // No positive depth in the reference camera: not in its image.
                if (!(Q[2] > 0.0f)) continue;
                const float iz = 1.0f / Q[2];
                const float fu = Q[0] * sf * iz + 320.0f + 0.5f;
                const float fv = Q[1] * sf * iz + 240.0f + 0.5f;
                // Cells are the truncated values (toward zero, so (-1, 0) is cell 0).
                if (!(fu > -1.0f && fu < static_cast<float>(kGridCols) && fv > -1.0f &&
                      fv < static_cast<float>(kGridRows)))
                    continue;
                // A full cell ignores further samples. As the frames run from newest to oldest,
                // the oldest ones lose out.
                grid->add(static_cast<int>(fv), static_cast<int>(fu), Q, colourRow[c]);
            }
        }
    }

    cv::Mat points(kGridRows, kGridCols, CV_32FC3), colours(kGridRows, kGridCols, CV_8UC3);
    // Ranges can run in parallel because the grid is only read now and each row is written by one
    // range alone.
    Kyr::Tools::forEachRange(kGridRows, [&](std::size_t begin, std::size_t end) {
        for (int v = static_cast<int>(begin); v != static_cast<int>(end); ++v) {
            cv::Vec3f* pointRow = points.ptr<cv::Vec3f>(v);
            cv::Vec3b* colourRow = colours.ptr<cv::Vec3b>(v);
            for (int u = 0; u < kGridCols; ++u) {
                // From three frames on, a cell needs at least 4 samples, which removes sparsely
                // supported points. Two frames could rarely reach that, so there every filled cell
                // counts. A rejected cell becomes a zero point, meaning no depth.
                if (n < 3 || grid->count(v, u) > 3) {
                    smoothPixel(*grid, v, u, pointRow[u], colourRow[u]);
                } else {
                    pointRow[u] = cv::Vec3f(0, 0, 0);
                    colourRow[u] = cv::Vec3b(0, 0, 0);
                }
            }
        }
    }, 1);
    fillOrganizedScan(scan, points, colours, maxDistance);
    return reference;
}

void SmoothingDenseScanCreator::smoothPixel(const SampleGrid& grid, int row, int col, cv::Vec3f& point,
                                            cv::Vec3b& colour)
{
    const std::size_t cell = static_cast<std::size_t>(row) * kGridCols + static_cast<std::size_t>(col);
    const int m = grid.counts[cell];
    if (m <= 0) {
        point = cv::Vec3f(0, 0, 0);
        colour = cv::Vec3b(0, 0, 0);
        return;
    }
    if (m == 1) {
        point = grid.position(cell, 0);
        colour = grid.colour(cell, 0);
        return;
    }
    std::array<std::pair<float, int>, kSamplesPerCell> byDepth;
    for (int j = 0; j < m; ++j) byDepth[static_cast<std::size_t>(j)] = {grid.position(cell, j)[2], j};
    std::sort(byDepth.begin(), byDepth.begin() + m);
    // For an even number this is the upper of the two middle samples: index 2 of 4.
    const int anchor = m / 2;
    const float z0 = byDepth[static_cast<std::size_t>(anchor)].first;
    // The tolerance grows with the square of the depth: 0.03 at z0 = 1, 0.12 at z0 = 2. Samples in
    // the grid have positive z, so it is above zero.
    const float t = 0.03f * z0 * z0;
    cv::Vec3f sum = grid.position(cell, byDepth[static_cast<std::size_t>(anchor)].second);
    cv::Vec3f colourSum = grid.colour(cell, byDepth[static_cast<std::size_t>(anchor)].second);
    int count = 1;
    const auto take = [&](int k) {
        const auto& [z, j] = byDepth[static_cast<std::size_t>(k)];
        if (std::abs(z - z0) >= t) return false;
        sum += grid.position(cell, j);
        colourSum += cv::Vec3f(grid.colour(cell, j));
        ++count;
        return true;
    };
    // take() adds the sample inside the loop condition. The depths are sorted, so the first one
    // out of tolerance ends its side. With depths 1.0, 1.9, 2.0, 2.05, 2.5 the anchor is 2.0; 1.9
    // and 2.05 join it, 1.0 and 2.5 do not, and the mean depth is 5.95 / 3 = 1.983.
    for (int k = anchor - 1; k >= 0 && take(k); --k) {}
    for (int k = anchor + 1; k < m && take(k); ++k) {}
    const float inverse = 1.0f / static_cast<float>(count);
    point = sum * inverse;
    for (int i = 0; i < 3; ++i)
        colour[i] = cv::saturate_cast<std::uint8_t>(std::nearbyint(colourSum[i] * inverse));
}

} // namespace Tamv6m2p4i30t0
