// The scan of a depth-camera key frame, smoothed over its history: up to 15
// frames (the key frame and its predecessors with valid pose and a depth
// image, "MaxSmoothHistory", default 15, at most 15, below 1 no scan) are
// carried into the camera of the middle frame, a 640 x 480 grid keeps up to
// 20 samples per cell, and each cell becomes a robust mean of its samples
// (smoothPixel). With a history of one frame, the frame's own depth and
// colour images, less its filter mask, are written directly. The scan is
// carried by the reference frame (flag 0x100, hidden type 1), in that frame's
// camera coordinates, rows in the scan filler's order (the top image row is
// the last scan row) on both paths.
//
// Depth images: CV_32FC3 camera points (z = 0: no depth), of any size; the
// grid uses the sequence camera's focal length scaled by 640 / image width and
// the grid centre as principal point. Points with no positive depth in the
// reference camera are dropped.
//
// syncedPrepare collects the history on the starting thread; createScanImpl
// runs on worker thread 0 and reads only frames whose images it holds.
#pragma once

#include "src/Processing/FrameBasedScanCreator.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <memory>

namespace Tamv6m2p4i30t0 {

class SmoothingDenseScanCreator : public FrameBasedScanCreator {
public:
    static constexpr int kGridCols = 640;
    static constexpr int kGridRows = 480;
    static constexpr int kSamplesPerCell = 20;
    static constexpr int kMaxHistory = 15;

    // The samples of the grid (cell = row * 640 + column), at most
    // kSamplesPerCell per cell, in one flat allocation: sample k of every cell
    // lies in the k-th plane, so that a short history touches only the first
    // planes' memory. Only the counts start at zero: a cell's samples beyond
    // its count are never read.
    struct SampleGrid {
        SampleGrid();
        int count(int row, int col) const { return counts[static_cast<std::size_t>(row) * kGridCols + col]; }
        // Stores a sample unless the cell is full; false when full.
        bool add(int row, int col, const cv::Vec3f& position, const cv::Vec3b& colour);
        cv::Vec3f position(std::size_t cell, int k) const;
        cv::Vec3b colour(std::size_t cell, int k) const;

        std::unique_ptr<float[]> positions;        // x, y, z per sample
        std::unique_ptr<std::uint8_t[]> colours;   // blue, green, red per sample
        std::unique_ptr<std::int32_t[]> counts;    // per cell
    };

    SmoothingDenseScanCreator(Vek_1_1::SmartPtr<Sequence> sequence, std::vector<Vek_1_1::SmartPtr<Frame>> frames);

    bool syncedPrepare() override;
    void createScanImpl() override;

    // Fills `scan` from the frames (newest first, 2 or more) and returns the reference frame.
    Vek_1_1::SmartPtr<Frame> smoothFrames(ScanDataInterf* scan) const;
    // The robust mean of a cell: its samples sorted by z, the middle one and
    // its neighbours whose z lies within 0.03 * z0^2 of its z0, averaged.
    static void smoothPixel(const SampleGrid& grid, int row, int col, cv::Vec3f& point, cv::Vec3b& colour);
};

} // namespace Tamv6m2p4i30t0
