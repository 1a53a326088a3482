#include "src/ScanPoints/ColorizerSingleSequenceSource.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/ParallelLoop.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Frames.h"
#include "src/ScanPoints/ScanPointVisitors.h"

#include "TamLib/Models.h"
#include "TamLib/PointSet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

KYR_DEFINE_PLUGIN_CLASS(ColorizerSingleSequenceSource, L"ColorizerSingleSequenceSource", Vek_1_1::BaseNode)

ColorizerSingleSequenceSource::ColorizerSingleSequenceSource() : m_newCameraMatrix(cv::Matx33d::eye()) {}

ColorizerSingleSequenceSource::ColorizerSingleSequenceSource(SmartPtr<Sequence> sequence)
    : m_newCameraMatrix(cv::Matx33d::eye()), m_sequence(std::move(sequence))
{
}

ColorizerSingleSequenceSource::ColorizerSingleSequenceSource(SmartPtr<Object> scan)
    : m_newCameraMatrix(cv::Matx33d::eye()), m_scan(std::move(scan))
{
    if (m_scan) m_sequence = SmartPtr<Sequence>(dynamic_cast<Sequence*>(m_scan->getField(String(L"Scan"))));
}

ColorizerSingleSequenceSource::~ColorizerSingleSequenceSource() = default;

// --- preparation ---------------------------------------------------------------

std::vector<int> ColorizerSingleSequenceSource::selectFramePositions(int count, int max)
{
    std::vector<int> positions;
    if (count <= 0) return positions;
    const float step = count > max && max > 0 ? static_cast<float>(count) / static_cast<float>(max) : 1.0f;
    for (float t = 0.0f; t < static_cast<float>(count); t += step) positions.push_back(static_cast<int>(t));
    return positions;
}

bool ColorizerSingleSequenceSource::selectFrames()
{
    const Frames* frames = m_sequence ? m_sequence->frames() : nullptr;
    if (!frames) return false;
    const std::vector<SmartPtr<Frame>> all = frames->fields([](Frame*) { return true; });
    for (int position : selectFramePositions(static_cast<int>(all.size()), m_maxFrames))
        m_frames.push_back(all[static_cast<std::size_t>(position)]);
    return !m_frames.empty();
}

bool ColorizerSingleSequenceSource::createColorSources()
{
    if (m_frames.empty()) return false;
    m_sources.assign(m_frames.size(), ColorSource());
    for (std::size_t i = 0; i < m_frames.size(); ++i) {
        m_sources[i].frame = m_frames[i];
        m_sources[i].sequence = m_sequence;
        m_sources[i].worldToCamera = m_frames[i]->getTrafoOut().affineInverse();
    }
    return true;
}

bool ColorizerSingleSequenceSource::prepareColorSources()
{
    if (m_frames.empty()) selectFrames();
    m_newCameraMatrix = cv::Matx33d(kVirtualFocal, 0, kVirtualWidth / 2, 0, kVirtualFocal, kVirtualHeight / 2, 0, 0, 1);
    m_virtualWidth = kVirtualWidth;
    m_virtualHeight = kVirtualHeight;
    const bool ok = createColorSources() && createDepthImgs() && createUndistortedColorImgs();
    if (!ok) releaseColorSources();
    return ok;
}

// --- colouring -----------------------------------------------------------------

double ColorizerSingleSequenceSource::depthThreshold() const
{
    const SmartPtr<Options> options = PluginServices::opts();
    return options ? getOptionValue<double>(*options, L"colorizeDepthThreshold")
                   : kDefaultDepthThreshold;
}

namespace {

bool usable(const ColorSource& source)
{
    return source.image.type() == CV_8UC4 && !source.image.empty() && source.depth.type() == CV_32F &&
           !source.depth.empty();
}

// Where a point falls in a source: the pixel's row and column and the
// point's distance along the source's optical axis.
struct Projection {
    int row = 0, col = 0;
    double z = 0.0;
};

// The pixel a point falls on inside both images of a usable source; false
// when it lies behind the camera or outside them.
bool project(const Vec3d<double>& p, const ColorSource& source, const cv::Matx33d& camera, Projection& at)
{
    const Mat4d<double>& m = source.worldToCamera;
    const double cz = m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3);
    // The camera point is projected in single precision.
    const auto x = static_cast<float>(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3));
    const auto y = static_cast<float>(m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3));
    const auto z = static_cast<float>(cz);
    if (!(z > 0.0f)) return false;
    const double u = std::nearbyint(camera(0, 0) * x / z + camera(0, 2));
    const double v = std::nearbyint(camera(1, 1) * y / z + camera(1, 2));
    const cv::Mat& image = source.image;
    const cv::Mat& depth = source.depth;
    if (!(v >= 0 && v < image.rows && u >= 0 && u < image.cols && v < depth.rows && u < depth.cols)) return false;
    at = {static_cast<int>(v), static_cast<int>(u), cz};
    return true;
}

// The source's pixel at a projection when the depth there agrees with the
// point and the pixel has weight.
bool seenPixel(const Projection& at, const ColorSource& source, float threshold, cv::Vec4b& pixel)
{
    // A difference of exactly the threshold counts as hidden.
    if (!(std::abs(source.depth.at<float>(at.row, at.col) - at.z) < threshold)) return false;
    pixel = source.image.at<cv::Vec4b>(at.row, at.col);
    return pixel[3] != 0;
}

// The pixel a point falls on in a usable source, when the source sees it.
bool samplePoint(const Vec3d<double>& p, const ColorSource& source, float threshold, const cv::Matx33d& camera,
                 cv::Vec4b& pixel)
{
    Projection at;
    return project(p, source, camera, at) && seenPixel(at, source, threshold, pixel);
}

} // namespace

std::vector<ColorizerSingleSequenceSource::Sample>
ColorizerSingleSequenceSource::sampleColorSource(const std::vector<Vec3d<double>>& points, const ColorSource& source,
                                                 double threshold, const cv::Matx33d& camera)
{
    std::vector<Sample> samples;
    if (!usable(source)) return samples;
    cv::Vec4b pixel;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (samplePoint(points[i], source, static_cast<float>(threshold), camera, pixel))
            samples.push_back({static_cast<int>(i), pixel});
    return samples;
}

namespace {

// Points coloured together: their bounding box decides which sources may see
// them. Runs are short so that the box stays small and the test passes over
// most sources that see only other parts of a scan.
constexpr std::size_t kPointBlock = 512;
// Points of the frames coloured in one pass over the sources: each source's
// images (about 10 MB) serve all of them while they are in the cache.
constexpr std::size_t kBatchPoints = std::size_t{1} << 20;
// Pixels of slack in the view test of a block: the projection of a point runs
// in single precision, the test in double.
constexpr double kViewSlack = 1.0;
constexpr double kRoundoff = 1e-9;

struct Box {
    Vec3d<double> centre{0.0, 0.0, 0.0};
    Vec3d<double> half{0.0, 0.0, 0.0};
};

// The bounding box of points[begin, end), which must not be empty.
Box boxOf(const std::vector<Vec3d<double>>& points, std::size_t begin, std::size_t end)
{
    Vec3d<double> lo = points[begin], hi = points[begin];
    for (std::size_t i = begin + 1; i < end; ++i) {
        const Vec3d<double>& p = points[i];
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return {{0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y), 0.5 * (lo.z + hi.z)},
            {0.5 * (hi.x - lo.x), 0.5 * (hi.y - lo.y), 0.5 * (hi.z - lo.z)}};
}

// Whether some point of the box may fall on a pixel of the source: false
// only when the whole box lies behind the camera or beyond one side of the
// view. Each test is a linear function of the camera point (a x + b y + c z,
// at least 0 for every point the source can see), whose largest value over
// the box is taken at its centre plus the box's half extent along it.
bool mayView(const Box& box, const ColorSource& source, const cv::Matx33d& camera)
{
    const Mat4d<double>& m = source.worldToCamera;
    const auto largest = [&](double a, double b, double c) {
        double at = 0.0, reach = 0.0;
        const double coord[3] = {box.centre.x, box.centre.y, box.centre.z};
        const double half[3] = {box.half.x, box.half.y, box.half.z};
        for (int k = 0; k < 3; ++k) {
            const double w = a * m(0, k) + b * m(1, k) + c * m(2, k);
            at += w * coord[k];
            reach += std::abs(w) * half[k];
        }
        return at + a * m(0, 3) + b * m(1, 3) + c * m(2, 3) + reach;
    };
    const double fx = camera(0, 0), fy = camera(1, 1), cx = camera(0, 2), cy = camera(1, 2);
    // A seen point has z > 0 and rounds to a column in [0, cols) and a row in [0, rows).
    const double left = cx + 0.5 + kViewSlack, right = source.image.cols - 0.5 + kViewSlack - cx;
    const double top = cy + 0.5 + kViewSlack, bottom = source.image.rows - 0.5 + kViewSlack - cy;
    // The box's own rounding is far below the slack (kRoundoff, scan units).
    return largest(0.0, 0.0, 1.0) > -kRoundoff && largest(fx, 0.0, left) > -kRoundoff &&
           largest(-fx, 0.0, right) > -kRoundoff && largest(0.0, fy, top) > -kRoundoff &&
           largest(0.0, -fy, bottom) > -kRoundoff;
}

// One run of consecutive points of one list, with its box.
struct Block {
    std::size_t list;
    std::size_t begin, end;
    Box box;
};

std::vector<Block> blocksOf(const std::vector<const std::vector<Vec3d<double>>*>& lists)
{
    std::vector<Block> blocks;
    for (std::size_t l = 0; l < lists.size(); ++l)
        for (std::size_t begin = 0; begin < lists[l]->size(); begin += kPointBlock) {
            const std::size_t end = std::min(lists[l]->size(), begin + kPointBlock);
            blocks.push_back({l, begin, end, boxOf(*lists[l], begin, end)});
        }
    return blocks;
}

using Accumulator = std::array<double, 4>;

// Projections ahead of the one tested whose depth and pixel are fetched
// early: the test waits on memory, not on arithmetic.
constexpr std::size_t kFetchAhead = 16;

// Adds each seen point's weighted pixel of one source to its accumulator.
// The block's points are projected first, then tested in their order with
// the images of later ones already on their way into the cache.
void accumulateSource(const ColorSource& source, const Block& block, const std::vector<Vec3d<double>>& points,
                      float threshold, const cv::Matx33d& camera, std::vector<Accumulator>& acc,
                      std::vector<std::pair<std::size_t, Projection>>& inside)
{
    inside.clear();
    Projection at;
    for (std::size_t i = block.begin; i < block.end; ++i)
        if (project(points[i], source, camera, at)) inside.emplace_back(i, at);
    const auto fetch = [&](const Projection& p) {
        __builtin_prefetch(source.depth.ptr<float>(p.row) + p.col);
        __builtin_prefetch(source.image.ptr<cv::Vec4b>(p.row) + p.col);
    };
    for (std::size_t k = 0; k < std::min(kFetchAhead, inside.size()); ++k) fetch(inside[k].second);
    cv::Vec4b pixel;
    for (std::size_t k = 0; k < inside.size(); ++k) {
        if (k + kFetchAhead < inside.size()) fetch(inside[k + kFetchAhead].second);
        if (!seenPixel(inside[k].second, source, threshold, pixel)) continue;
        const double w = static_cast<float>(pixel[3]) * (1.0f / 255.0f);
        Accumulator& a = acc[inside[k].first];
        a[0] += pixel[0] * w;
        a[1] += pixel[1] * w;
        a[2] += pixel[2] * w;
        a[3] += w;
    }
}

std::vector<ColorizerSingleSequenceSource::PointColor> coloursOf(const std::vector<Accumulator>& acc)
{
    std::vector<ColorizerSingleSequenceSource::PointColor> colours;
    for (std::size_t i = 0; i < acc.size(); ++i) {
        const Accumulator& a = acc[i];
        if (!(a[3] > 0.0)) continue;
        ColorizerSingleSequenceSource::PointColor& c = colours.emplace_back();
        c.index = static_cast<int>(i);
        for (int ch = 0; ch < 3; ++ch) c.bgr[ch] = static_cast<std::uint8_t>(std::trunc(a[ch] / a[3]));
    }
    return colours;
}

} // namespace

std::vector<std::vector<ColorizerSingleSequenceSource::PointColor>>
ColorizerSingleSequenceSource::computePointColorsOfLists(const std::vector<const std::vector<Vec3d<double>>*>& lists,
                                                         const std::vector<ColorSource>& sources, double threshold,
                                                         const cv::Matx33d& camera)
{
    const auto limit = static_cast<float>(threshold);
    const std::vector<Block> blocks = blocksOf(lists);
    std::vector<std::vector<Accumulator>> acc(lists.size());
    for (std::size_t l = 0; l < lists.size(); ++l) acc[l].assign(lists[l]->size(), Accumulator{});
    // The sources in their order, each over all blocks at once (its images
    // stay in the cache); a point thus sums blue, green, red times the weight
    // and the weights in source order. Sources that cannot see a block's box
    // are passed over for it.
    for (const ColorSource& source : sources) {
        if (!usable(source)) continue;
        Kyr::Tools::forEachRange(blocks.size(), [&](std::size_t begin, std::size_t end) {
            std::vector<std::pair<std::size_t, Projection>> inside;
            inside.reserve(kPointBlock);
            for (std::size_t b = begin; b < end; ++b) {
                const Block& block = blocks[b];
                if (mayView(block.box, source, camera))
                    accumulateSource(source, block, *lists[block.list], limit, camera, acc[block.list], inside);
            }
        }, 8);
    }
    std::vector<std::vector<PointColor>> colours(lists.size());
    Kyr::Tools::forEachIndex(lists.size(), [&](std::size_t l) { colours[l] = coloursOf(acc[l]); }, 1);
    return colours;
}

std::vector<ColorizerSingleSequenceSource::PointColor>
ColorizerSingleSequenceSource::computePointColors(const std::vector<Vec3d<double>>& points,
                                                  const std::vector<ColorSource>& sources, double threshold,
                                                  const cv::Matx33d& camera)
{
    return std::move(computePointColorsOfLists({&points}, sources, threshold, camera).front());
}

bool ColorizerSingleSequenceSource::readScan(ScanDataInterf* scanData, const Mat4d<double>& toSequence,
                                            ScanColouring& scan)
{
    if (!scanData) return false;
    const PtDataAccessLock lock(&scanData->ptDataAccess(), PtDataAccess::Read, 2);
    if (lock.error()) return false;
    SequenceCoordinateExtractor coordinates(toSequence);
    scanData->runScanPtVisitor(coordinates, ScanDataInterf::AllPoints);
    scan.points = coordinates.coordinates();
    FillPositionFlagsColor fill(static_cast<int>(scan.points.size()));
    scanData->runScanPtVisitor(fill, ScanDataInterf::AllPoints);
    scan.colors = fill.colors();
    return true;
}

void ColorizerSingleSequenceSource::writeScan(ScanDataInterf* scanData, ScanColouring& scan,
                                              const std::vector<PointColor>& coloured)
{
    cv::Mat& colors = scan.colors;
    // Points without a new colour keep theirs; the image order blue, green,
    // red becomes the point order red, green, blue.
    colors.colRange(0, 3).copyTo(colors.colRange(3, 6));
    for (const PointColor& c : coloured) {
        std::uint8_t* row = colors.ptr<std::uint8_t>(c.index);
        row[3] = c.bgr[2];
        row[4] = c.bgr[1];
        row[5] = c.bgr[0];
    }
    const PtDataAccessLock lock(&scanData->ptDataAccess(), PtDataAccess::ReadWrite, 2);
    if (lock.error()) return;
    // The rows pair with the points by walk order: a scan that changed size
    // since it was read would take colours meant for other points.
    if (scanData->numLoadedPoints() != scan.points.size()) {
        KYR_LOG(3, L"The scan changed while it was coloured: %d points read, %d now; colours not written",
                static_cast<int>(scan.points.size()), static_cast<int>(scanData->numLoadedPoints()));
        return;
    }
    SetColorVisitor setColors(&colors, nullptr);
    scanData->runScanPtVisitor(setColors, ScanDataInterf::AllPoints);
    if (PointSet* pointSet = scanData->getPointSet()) pointSet->setModified(true);
}

void ColorizerSingleSequenceSource::colorizeScan(ScanDataInterf* scanData, const Mat4d<double>& toSequence) const
{
    ScanColouring scan;
    if (!readScan(scanData, toSequence, scan)) return;
    const std::vector<PointColor> coloured =
        computePointColors(scan.points, m_sources, depthThreshold(), m_newCameraMatrix);
    writeScan(scanData, scan, coloured);
}

Mat4d<double> ColorizerSingleSequenceSource::scanToSequence(ScanDataInterf* scanData) const
{
    const PointSet* pointSet = scanData ? scanData->getPointSet() : nullptr;
    const Object* owner = pointSet ? pointSet->getContainer() : nullptr;
    if (!owner) owner = m_scan ? m_scan.get() : m_sequence.get();
    return owner ? owner->calcTrafoTo(m_sequence.get()) : Mat4d<double>::identity();
}

void ColorizerSingleSequenceSource::runColorizePts(SmartPtr<ScanDataInterf> scanData)
{
    if (m_sources.empty() && !prepareColorSources()) {
        KYR_LOG(1000, L" cannot prepare color sources");
        return;
    }
    colorizeScan(scanData.get(), scanToSequence(scanData.get()));
    releaseColorSources();
}

void ColorizerSingleSequenceSource::runColorizeSequence()
{
    if (m_sources.empty() && !prepareColorSources()) {
        KYR_LOG(1000, L" cannot prepare color sources");
        return;
    }
    std::vector<SmartPtr<Frame>> frames;
    {
        const AllocMain lock(Models::instance().context(-1));
        if (const Frames* folder = m_sequence ? m_sequence->frames() : nullptr)
            frames = folder->fields([](Frame*) { return true; });
    }
    const int n = static_cast<int>(frames.size());
    const int step = n > 100 ? n / 100 : 1;
    const double threshold = depthThreshold();
    int stop = 0, last = 0;
    // Frames in batches of about kBatchPoints points: read, coloured in one
    // pass over the sources, written back. Progress is posted from this
    // thread as the batch's frames are chosen.
    for (int first = 0; first < n && !stop;) {
        std::vector<SmartPtr<ScanDataInterf>> data;
        std::vector<Mat4d<double>> toSequence;
        std::size_t points = 0;
        for (; first < n && points < kBatchPoints; ++first) {
            const int q = first / step;
            if (q > last + 10 || (q > last && q > n - 10)) {
                last = q;
                stop = postProgressMessageRes(L"pie:", kApplyText, first, n);
                if (stop) break;
            }
            const Frame& frame = *frames[static_cast<std::size_t>(first)];
            SmartPtr<ScanDataInterf> scanData = frame.getScanDataInterf();
            if (!scanData) continue;
            points += scanData->numLoadedPoints();
            data.push_back(std::move(scanData));
            toSequence.push_back(frame.calcTrafoTo(m_sequence.get()));
        }
        std::vector<ScanColouring> batch(data.size());
        std::vector<char> read(data.size(), 0);
        Kyr::Tools::forEachIndex(data.size(), [&](std::size_t k) {
            read[k] = readScan(data[k].get(), toSequence[k], batch[k]);
        }, 1);
        std::vector<const std::vector<Vec3d<double>>*> lists;
        for (const ScanColouring& scan : batch) lists.push_back(&scan.points);
        const std::vector<std::vector<PointColor>> coloured =
            computePointColorsOfLists(lists, m_sources, threshold, m_newCameraMatrix);
        Kyr::Tools::forEachIndex(batch.size(), [&](std::size_t k) {
            if (read[k]) writeScan(data[k].get(), batch[k], coloured[k]);
        }, 1);
    }
    releaseColorSources();
}

} // namespace Tamv6m2p4i30t0
