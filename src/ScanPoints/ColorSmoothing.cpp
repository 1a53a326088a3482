/*
 * Smooths point colours over the frames of a sequence, paints frames in test colours and scales
 * single colours by exposure time. Both smoothing methods go through one run object: it collects
 * the points of the chosen frames into one matrix, builds a search tree over their positions,
 * hands out neighbourhoods in parallel and at last returns to each frame its own rows. A colour
 * row holds the colour as read in columns 0 to 2 and the new one in columns 3 to 5. The
 * neighbourhood pass and the write-back need a preparation that returned true.
 */
#include "src/ScanPoints/ColorSmoothing.h"

#include "src/Base/ParallelLoop.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Frames.h"
#include "src/Reconstruction/ScanPointCount.h"
#include "src/ScanPoints/FrameScanRows.h"
#include "src/ScanPoints/PointTree.h"
#include "src/Base/PluginOption.h"
#include "src/ScanPoints/ScanPointWalk.h"
#include "TamLib/ScanDataXYZ.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;

namespace {

constexpr int kFewestPoints = 10;
constexpr std::uint32_t kSparseScan = 0x400;

// Posts a progress text; a nonzero answer from the channel is taken as the request to stop.
bool stopRequested(unsigned id) { return postProgressMessageRes(L"pie:", id) != 0; }

// One shared bit with the mask is enough for a frame to be taken. A sequence without a frame
// folder gives an empty list, which prepare later turns down for having too few points.
std::vector<SmartPtr<Frame>> framesWith(const Sequence& sequence, std::uint32_t mask)
{
    if (!sequence.frames()) return {};
    return sequence.frames()->fields([mask](Frame* f) { return f && (f->flags() & mask) != 0; });
}

// The collected colours, the tree over the positions and the write-back.
class SmoothingRun {
public:
    SmoothingRun(const Sequence& sequence, std::uint32_t mask) : m_frames(framesWith(sequence, mask)) {}

    // Counts, collects and builds the tree; false (with `result` telling why)
    // when there is nothing to smooth or a stop was requested.
    bool prepare(ColorSmoothing::Result& result)
    {
        const std::vector<SmartPtr<PtSetObject>> scans(m_frames.begin(), m_frames.end());
        const std::uint32_t count = countScanPoints(scans);
        KYR_LOG(1000, L" %d points \n ", static_cast<int>(count));
        // This early test spares the allocation and the reading of the scans. The rows really
        // filled are tested again below, since they can be fewer than the count.
        if (count < static_cast<std::uint32_t>(kFewestPoints)) return false;
        // The assignment inside the condition is meant: it records the stop in the result and
        // tests it in one step.
        if ((result.stopped = stopRequested(53077))) return false;
        // The count is unsigned but matrix rows are int, so it is capped at the largest int before
        // the cast.
        m_fill = std::make_unique<FillPositionFlagsColor>(
            static_cast<int>(std::min<std::uint32_t>(count, std::numeric_limits<int>::max())));
        m_rows = collectFrameScans(m_frames, *m_fill);
        // Set before the checks that follow, so a run that ends here still reports how many rows
        // it collected.
        result.points = filledRows(*m_fill);
        if (result.points < kFewestPoints) return false;
        if ((result.stopped = stopRequested(53078))) return false;
        // A header on the filled rows, not a copy. It starts at row 0, so a row number found
        // through the tree is also the row number in colors().
        m_positions = m_fill->positions().rowRange(0, result.points);
        m_tree = std::make_unique<PointTree>(m_positions);
        return true;
    }

    int rows() const { return m_positions.rows; }
    // Valid after a successful prepare; before that m_fill may be null.
    cv::Mat& colors() { return m_fill->colors(); }

    // Runs f(row, indices, dists, found) for every row over its neighbours
    // within sqrt(radius2), nearest first, at most `limit` of them.
    template <class F>
    void forEachNeighbourhood(float radius2, int limit, const F& f) const
    {
        // Ranges can run on several threads at once, so f must write nothing but its own row. The
        // buffers are created inside the range function and thus belong to one range.
        Kyr::Tools::forEachRange(
            static_cast<std::size_t>(rows()),
            [&](std::size_t begin, std::size_t end) {
                std::vector<int> indices(static_cast<std::size_t>(limit));
                std::vector<float> dists(static_cast<std::size_t>(limit));
                PointTree::Matches scratch;
                for (std::size_t i = begin; i < end; ++i) {
                    const int row = static_cast<int>(i);
                    // The cap keeps n within the two buffers. As the tree holds the queried points
                    // too, a point normally finds itself at distance 0.
                    const int n = std::min(m_tree->radiusSearch(m_positions.at<cv::Vec3f>(row), radius2, limit, scratch,
                                                                indices.data(), dists.data()),
                                           limit);
                    f(row, indices.data(), dists.data(), n);
                }
            },
            256);
    }

    // Writes columns 3 to 5 of each frame's rows back into that frame.
    int writeBack()
    {
        int written = 0;
        for (const FrameRows& r : m_rows) {
            // Shares memory with the collected colours. The range belongs to this frame, and its
            // rows follow the order in which the frame's points were walked.
            const cv::Mat own = colors().rowRange(r.firstRow, r.endRow);
            SetColorVisitor setter(&own, nullptr);
            KYR_LOG(1000, L" update scan %ls", r.frame->getName().c_str());
            // A frame whose walk fails is neither marked modified nor counted; the remaining
            // frames are still written.
            if (!walkCollectedFrame(r, setter, PtDataAccess::ReadWrite)) continue;
            if (const SmartPtr<ScanDataXYZ> pointSet = r.frame->getPointSet()) pointSet->setModified(true);
            written += std::min(setter.count(), setter.limit());
        }
        return written;
    }

private:
    // Members are destroyed in reverse order, so the tree goes before the positions it was built
    // on. Keep it declared last.
    std::vector<SmartPtr<Frame>> m_frames;
    std::unique_ptr<FillPositionFlagsColor> m_fill;
    std::vector<FrameRows> m_rows;
    cv::Mat m_positions;
    std::unique_ptr<PointTree> m_tree;
};

// Clamps before the cast, because converting a double outside the byte range is undefined. The
// fraction is cut off: 0.5 gives 127.5 and so 127.
std::uint8_t truncatedByte(double v) { return static_cast<std::uint8_t>(std::clamp(v * 255.0, 0.0, 255.0)); }

} // namespace

ColorSmoothing::Result ColorSmoothing::doSmooth3d(SmartPtr<Sequence> sequence) const
{
    return doSmooth3d(std::move(sequence), pluginOption<double>(L"SmoothRadius"));
}

ColorSmoothing::Result ColorSmoothing::doSmooth3d(SmartPtr<Sequence> sequence, double r) const
{
    Result result;
    if (!sequence) return result;
    if ((result.stopped = stopRequested(53071))) return result;
    // The sign is a switch for marking sparse points and must be read before abs removes it.
    const bool sparseMarking = r < 0.0;
    r = std::abs(r);
    // Written as a negation so that NaN is refused along with 0.
    if (!(r > 0.0)) {
        KYR_LOG(1, L"Smooth colors: \"SmoothRadius\" %f cannot smooth, colors left unchanged", r);
        result.refused = true;
        return result;
    }
    SmoothingRun run(*sequence, kSparseScan);
    KYR_LOG(1000, L" create tree ");
    if (!run.prepare(result)) return result;
    KYR_LOG(1000, L" done...search radius : %f ...", r);
    if ((result.stopped = stopRequested(53081))) return result;

    // The pass reads columns 0 to 2 and writes 3 to 5 only, so one pass gives
    // what repeated passes would.
    cv::Mat& colors = run.colors();
    constexpr double kInv255 = 1.0 / 255.0;
    // The search compares squared distances: a radius of 0.0015 is passed as 0.00000225.
    run.forEachNeighbourhood(static_cast<float>(r * r), 100, [&](int i, const int* idx, const float*, int k) {
        std::array<double, 3> sum{0, 0, 0};
        int used = 0;
        for (int j = 0; j < k; ++j) {
            const std::uint8_t* c = colors.ptr<std::uint8_t>(idx[j]);
            // One channel above 250 drops the neighbour from the mean, while 250 itself still
            // counts. The neighbour stays part of k, so it does count in the sparse test below.
            if (c[0] > 250 || c[1] > 250 || c[2] > 250) continue;
            for (int ch = 0; ch < 3; ++ch) sum[ch] += c[ch] * kInv255;
            ++used;
        }
        std::uint8_t* out = colors.ptr<std::uint8_t>(i);
        if (sparseMarking && k < 5) {
            out[3] = 1;
            out[4] = out[5] = 0;
            return;
        }
        // With no usable neighbour the point's own colour goes through the same scaling. Otherwise
        // channel values 100 and 101 average to 100.5 and are stored as 100.
        for (int ch = 0; ch < 3; ++ch)
            out[3 + ch] = truncatedByte(used > 0 ? sum[ch] * (1.0 / used) : out[ch] * kInv255);
    });
    // The last chance to stop with the scans unchanged; after this the write-back runs through all
    // frames.
    if ((result.stopped = stopRequested(53083))) return result;
    result.written = run.writeBack();
    postProgressMessageRes(L"pie:", 53076);
    return result;
}

ColorSmoothing::Result ColorSmoothing::doSmoothColor(SmartPtr<Sequence> sequence) const
{
    return doSmoothColor(std::move(sequence), pluginOption<double>(L"SmoothRadius"));
}

ColorSmoothing::Result ColorSmoothing::doSmoothColor(SmartPtr<Sequence> sequence, double smoothRadius) const
{
    Result result;
    if (!sequence) return result;
    if ((result.stopped = stopRequested(53071))) return result;
    const float r = static_cast<float>(smoothRadius);
    // Tested after narrowing to float, so a positive double too small for a float becomes 0 and is
    // refused too, as is NaN.
    if (!(r > 0.0f)) {
        // A zero radius gives no weights and a negative one weights above 1.
        KYR_LOG(1, L"Smooth colors: \"SmoothRadius\" %f cannot smooth, colors left unchanged", double(r));
        result.refused = true;
        return result;
    }
    SmoothingRun run(*sequence, kScanKindMask);
    if (!run.prepare(result)) return result;
    if ((result.stopped = stopRequested(53079))) return result;

    cv::Mat& colors = run.colors();
    constexpr double kInv255 = 1.0 / 255.0;
    const double invR = 1.0 / double(r);
    run.forEachNeighbourhood(r * r, 1000, [&](int i, const int* idx, const float* d, int k) {
        std::array<double, 3> sum{0, 0, 0};
        double weights = 0.0;
        for (int j = 0; j < k; ++j) {
            // d holds squared distances, hence the root. With r = 0.002 a neighbour 0.001 away
            // gets (1 - 0.5)^2 = 0.25, the point itself 1, and one on the radius 0.
            const double w = std::pow(1.0 - double(std::sqrt(d[j])) * invR, 2);
            const std::uint8_t* c = colors.ptr<std::uint8_t>(idx[j]);
            for (int ch = 0; ch < 3; ++ch) sum[ch] += c[ch] * kInv255 * w;
            weights += w;
        }
        std::uint8_t* out = colors.ptr<std::uint8_t>(i);
        // The weights sum to 0 when no neighbour was found or all lie exactly on the radius. The
        // colour is then copied byte for byte, which also avoids a division by zero.
        for (int ch = 0; ch < 3; ++ch)
            out[3 + ch] = weights > 0.0 ? truncatedByte(sum[ch] * (1.0 / weights)) : out[ch];
    });
    if ((result.stopped = stopRequested(53080))) return result;
    result.written = run.writeBack();
    postProgressMessageRes(L"pie:", 53076);
    return result;
}

void ColorSmoothing::doTestFrames(SmartPtr<Sequence> sequence) const
{
    if (!sequence) return;
    const std::vector<SmartPtr<Frame>> frames = framesWith(*sequence, kSparseScan);
    // A double, so that k / m below is not an integer division. It is above 0 wherever it divides,
    // because the loop body needs at least one frame.
    const double m = static_cast<double>(frames.size());
    int k = 0;
    for (const SmartPtr<Frame>& frame : frames) {
        const Vek_1_1::Vec3d<double> c = frame->position();
        KYR_LOG(1000, L" fr loc %f %f %f ", c.x, c.y, c.z);
        const SmartPtr<ScanDataInterf> data = frame->getScanDataInterf();
        if (!data) continue;
        // With four frames the shades are 0, 63, 127 and 191, so red does not reach 255. A frame
        // without scan data or with a failed walk leaves k alone, and the next frame takes its
        // shade.
        const auto shade = static_cast<std::uint8_t>(k / m * 255.0);
        const std::uint8_t rgb[3] = {shade, 0, static_cast<std::uint8_t>(255 - shade)};
        MonoColorVisitor paint(rgb);
        // Colours are written, so under the write lock.
        if (walkScanPoints(data.get(), paint, PtDataAccess::ReadWrite) != 0) continue;
        ++k;
    }
}

ColorSmoothing::ExposureSettings ColorSmoothing::ExposureSettings::fromOptions()
{
    ExposureSettings s;
    s.oversatToWhite = pluginOption<bool>(L"ExposureCompensationOversatToWhite");
    s.gamma = pluginOption<double>(L"ExposureCompensationGamma");
    return s;
}

// Works in place. With gamma 1, a channel of 100 taken at 4 ms and brought to 2 ms becomes 100 * 2
// / 4 = 50.
void ColorSmoothing::compensateExposure(std::uint8_t* color, double exposure, double minExposure,
                                        const ExposureSettings& settings)
{
    auto white = [color] { color[0] = color[1] = color[2] = 255; };
    // Has to look at the input before scaling: at half the exposure a saturated 255 would come out
    // as 128 and no longer be recognisable.
    if (settings.oversatToWhite && (color[0] > 250 || color[1] > 250 || color[2] > 250)) {
        white();
        return;
    }
    // Keeps tiny, zero and NaN exposures away from the division below. The oversaturation step
    // above has already been applied by then.
    if (!(exposure > 0.008)) return;
    for (int k = 0; k < 3; ++k) {
        const double v = std::clamp(std::pow(color[k] / 255.0 * minExposure / exposure, 1.0 / settings.gamma), 0.0, 1.0);
        color[k] = static_cast<std::uint8_t>(std::lround(v * 255.0));
        // White replaces all three channels, including those already converted, so the loop must
        // end here.
        if (color[k] >= 250) {
            white();
            return;
        }
    }
}

} // namespace Tamv6m2p4i30t0
