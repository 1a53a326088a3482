// The re-colouring and the sliding-window averaging of ColorSmoothing.
#include "src/ScanPoints/ColorSmoothing.h"

#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/FrameCache.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/SequenceCapture.h"
#include "src/ScanPoints/ColorizerSingleSequenceSource.h"
#include "src/ScanPoints/FrameScanRows.h"
#include "src/Base/PluginOption.h"
#include "TamLib/PointSet.h"
#include "TamLib/ScanDataXYZ.h"

#include <opencv2/calib3d.hpp>

#include <array>
#include <cmath>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;

namespace {

constexpr int kColourChannel = 10;
constexpr unsigned kLoadingText = 53084;
constexpr unsigned kCompensatingText = 53085;

// Per point: the sum of its samples per image channel (blue, green, red) and their number.
struct SampleSums {
    // Each call of sampleFrame adds at most one value of 0 to 255 per channel, so an int has room
    // for about eight million samples per point.
    std::array<int, 3> sum{0, 0, 0};
    int count = 0;
};

// Adds the pixel that each point falls on in `frame`'s colour image.
void sampleFrame(const Frame& frame, const std::vector<cv::Point3d>& points, const cv::Mat& K, const cv::Mat& D,
                 bool compensate, const ColorSmoothing::ExposureStats& stats,
                 const ColorSmoothing::ExposureSettings& settings, std::vector<SampleSums>& sums)
{
    // A frame without usable colour data adds nothing and leaves the counts alone, so the average
    // is taken over the remaining frames.
    if (!frame.colorData()) return;
    // With compensation on, the pixels of colorImg are scaled one by one further down; otherwise
    // correctedColorImg is sampled as it comes.
    const cv::Mat image =
        compensate ? frame.colorData()->colorImg() : frame.colorData()->correctedColorImg(frame.scanColor());
    // The at<cv::Vec3b> access below is valid for this pixel type only.
    if (image.empty() || image.type() != CV_8UC3) return;
    // Sequence coordinates into the frame's camera: the inverse of its pose.
    const Vek_1_1::Mat4d<double> pose = frame.getTrafoOut().affineInverse();
    const cv::Matx33d R(pose(0, 0), pose(0, 1), pose(0, 2), pose(1, 0), pose(1, 1), pose(1, 2), pose(2, 0),
                        pose(2, 1), pose(2, 2));
    const cv::Vec3d t(pose(0, 3), pose(1, 3), pose(2, 3));
    cv::Vec3d rvec;
    // projectPoints takes the rotation as a Rodrigues vector; the matrix R is kept for the depth
    // test in the loop.
    cv::Rodrigues(R, rvec);
    std::vector<cv::Point2d> pixels;
    cv::projectPoints(points, rvec, t, K, D, pixels);
    const double exposure = frame.colorExposureTime();
    for (std::size_t i = 0; i < points.size(); ++i) {
        // A point behind the camera would project onto a mirrored pixel.
        const cv::Vec3d p = R * cv::Vec3d(points[i].x, points[i].y, points[i].z) + t;
        // Written as a negated comparison so that a NaN depth is skipped too.
        if (!(p[2] > 0.0)) continue;
        // Adding 0.5 and truncating gives the nearest pixel: 99.6 becomes 100 and 99.4 becomes 99.
        // Truncation goes towards zero, so -0.4 also ends at 0; the strict test against 0 below
        // drops such points together with those on column or row 0.
        const double u = std::trunc(pixels[i].x + 0.5);
        const double v = std::trunc(pixels[i].y + 0.5);
        if (!(u > 0.0 && u < image.cols && v > 0.0 && v < image.rows)) continue;
        cv::Vec3b pixel = image.at<cv::Vec3b>(static_cast<int>(v), static_cast<int>(u));
        // Changes the local copy of the pixel only, with the sequence's shortest exposure as the
        // reference, so the frame's image stays as it was.
        if (compensate) ColorSmoothing::compensateExposure(pixel.val, exposure, stats.min, settings);
        for (int ch = 0; ch < 3; ++ch) sums[i].sum[ch] += pixel[ch];
        ++sums[i].count;
    }
}

} // namespace

// Runs the steps selected by the plugin options in a fixed order: global colouring first, then the
// sliding-window averaging, which reads the point colours left by the step before it. A window
// size above 0 is enough to start the averaging; exposure compensation is decided separately
// inside it.
void ColorSmoothing::smoothSequence(SmartPtr<Sequence> sequence) const
{
    if (pluginOption<bool>(L"GlobalColorAveraging")) doGlobalColorAveraging(sequence);
    if (pluginOption<bool>(L"CompensateExposureTime") || pluginOption<int>(L"ColorAveragingSlidingWindowSize") > 0)
        doExposureCompensationAndColorAveraging(sequence);
    if (pluginOption<bool>(L"Smooth3dAfterExposureComp")) doSmooth3d(std::move(sequence));
}

void ColorSmoothing::doGlobalColorAveraging(SmartPtr<Sequence> sequence) const
{
    if (!sequence) return;
    SmartPtr<ColorizerSingleSequenceSource> colorizer(new ColorizerSingleSequenceSource(std::move(sequence)));
    colorizer->runColorizeSequence();
}

void ColorSmoothing::doColorizeAllByFrames(SmartPtr<Sequence> sequence, const std::vector<SmartPtr<Object>>& frames) const
{
    KYR_LOG(1000, L" start colorization from %d frames", static_cast<int>(frames.size()));
    doGlobalColorAveraging(std::move(sequence));
}

void ColorSmoothing::doExposureCompensationAndColorAveraging(SmartPtr<Sequence> sequence) const
{
    const bool compensate = pluginOption<bool>(L"CompensateExposureTime");
    if (!sequence) {
        KYR_LOG(1, L"Sequence is null!");
        return;
    }
    const Frames* frames = sequence->frames();
    if (!frames || frames->size() == 0) {
        KYR_LOG(1, L"No frames in sequence!");
        return;
    }
    if ((sequence->flags() & Sequence::DepthDelivered) == 0) {
        KYR_LOG(1, L"Exposure time compensation should never be called for non Orvandine devices!");
        return;
    }
    // sampleFrame reads these values only when compensating, and in that case they are replaced
    // below.
    ExposureStats stats{1000.0, 0.0001, 1.0};
    if (compensate) {
        // Exposure times have to be in the frames before the minimum can be computed. If loading
        // fails, the method returns before any point colour has been changed.
        if (loadExposureTimes(*sequence) != 0) {
            KYR_LOG(1, L"Exposure time could not be loaded for all frames!");
            return;
        }
        stats = calculateMinMaxExposureTimeMs(*sequence);
    }
    const ExposureSettings settings = compensate ? ExposureSettings::fromOptions() : ExposureSettings();
    {
        // The block ends the life of this cache reference before any later step runs on the
        // sequence.
        SmartPtr<FrameCache> cache(new FrameCache(sequence, pluginOption<int>(L"ColorAveragingCacheSize"),
                                                  pluginOption<int>(L"ColorAveragingSlidingWindowSize")));
        if (!cache->isValid()) {
            KYR_LOG(1, L"Can't access RBG frame data!");
            return;
        }
        const int n = static_cast<int>(frames->size());
        for (int i = 0; i < n; ++i) {
            // The step cannot be stopped part-way: the returned status is not read.
            if (i % 10 == 0) postProgressMessageRes(L"pie:", kCompensatingText, i + 1, n);
            smoothPtColorsOfFrameExposure(*cache, *sequence, stats, compensate, settings);
            // Advances even when the frame was skipped with a result of 0, so that the cache's
            // current frame keeps in step with the loop.
            cache->advance();
        }
    }
    if (pluginOption<bool>(L"Smooth3dAfterExposureComp")) doSmooth3d(std::move(sequence));
}

// Reads through the recording once and stores exposure time and gain in each frame. Returns 0 on
// success and -1 when the capture is not available or a grab fails; after a failed grab the
// earlier frames keep their new values and the later ones are not touched.
int ColorSmoothing::loadExposureTimes(Sequence& sequence)
{
    SequenceCapture* capture = sequence.getImageLoadCapture();
    const Frames* frames = sequence.frames();
    if (!capture || !capture->isOpened() || !frames) return -1;
    const int n = static_cast<int>(frames->size());
    int result = 0;
    for (int i = 0; i < n; ++i) {
        Frame* frame = frames->get(static_cast<unsigned>(i));
        if (i % 10 == 0) postProgressMessageRes(L"pie:", kLoadingText, i, n);
        capture->frame(frame->index());
        if (!capture->grab(true)) {
            KYR_LOG(1000, L"Grab or retrieve if frame %d failed", static_cast<int>(frame->index()));
            result = -1;
            break;
        }
        cv::Mat image;
        // The image is discarded; only the exposure values queried after it are kept.
        capture->retrieve(image, kColourChannel);
        double exposure = 0.0, second = 0.0;
        capture->getColorExposureInfo(&exposure, &second);
        frame->colorExposureTime(exposure);
        frame->colorExposureGain(second);
    }
    // Reached after a failed grab as well, so an opened capture is released on both outcomes.
    capture->release();
    return result;
}

ColorSmoothing::ExposureStats ColorSmoothing::calculateMinMaxExposureTimeMs(const Sequence& sequence)
{
    ExposureStats stats;
    const Frames* frames = sequence.frames();
    const unsigned n = frames ? frames->size() : 0;
    for (unsigned i = 0; i < n; ++i) {
        const double e = frames->get(i)->colorExposureTime();
        if (e > stats.max) stats.max = e;
        // Exposures below 0.001 cannot become the minimum, which serves as the reference for
        // compensation, but they still count in the mean.
        if (e < stats.min && e >= 0.001) stats.min = e;
        stats.mean += e;
    }
    if (n > 0) stats.mean /= n;
    return stats;
}

// Gives every point of the cache's current frame the mean colour of the pixels it falls on in that
// frame and its neighbours. Returns the number of points with at least one sample, or 0 when the
// frame is skipped.
int ColorSmoothing::smoothPtColorsOfFrameExposure(FrameCache& cache, const Sequence& sequence,
                                                  const ExposureStats& stats, bool compensate,
                                                  const ExposureSettings& settings)
{
    const SmartPtr<Frame> frame = cache.currentFrame();
    if (!frame) return 0;
    if (!frame->hasValidData()) frame->loadData(PointSet::getDefaultNumLoadPoints());
    if (!frame->hasValidData()) {
        KYR_LOG(1000, L" smooth color: frame has no valid data");
        return 0;
    }
    const SmartPtr<ScanDataInterf> data = frame->getScanDataInterf();
    if (!data) {
        KYR_LOG(1000, L" smooth color: frame has no valid scan data interface");
        return 0;
    }
    // Held until the method returns, as the points are read by the first visitor and written by
    // the second.
    PtDataAccessLock lock(&data->ptDataAccess(), PtDataAccess::ReadWrite, 2);
    if (!lock.isLocked()) {
        KYR_LOG(1000, L" smooth color: cannot lock points");
        return 0;
    }
    FillPositionFlagsColor fill(static_cast<int>(data->numLoadedPoints()));
    // Puts the positions into sequence coordinates, which sampleFrame expects because it applies
    // the inverse pose of each frame it samples.
    fill.setTrafoToGlobal(cameraToSequence(*frame));
    data->runScanPtVisitor(fill, ScanDataInterf::AllPoints);
    const int rows = filledRows(fill);
    if (rows == 0) return 0;

    std::vector<cv::Point3d> points(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const cv::Vec3f p = fill.positions().at<cv::Vec3f>(r);
        points[static_cast<std::size_t>(r)] = {p[0], p[1], p[2]};
    }
    cv::Mat K, D;
    // The distortion is the first argument here, while sampleFrame takes K first. Without a camera
    // K stays empty and the frame is skipped.
    if (const KyrCamera* camera = sequence.camera()) camera->getIntrinsicsOpenCV(D, K);
    if (K.empty()) {
        KYR_LOG(1000, L" smooth color: no camera");
        return 0;
    }
    std::vector<SampleSums> sums(static_cast<std::size_t>(rows));
    sampleFrame(*frame, points, K, D, compensate, stats, settings, sums);
    const std::vector<SmartPtr<Frame>> neighbours = cache.neighbours();
    for (const SmartPtr<Frame>& n : neighbours) sampleFrame(*n, points, K, D, compensate, stats, settings, sums);

    // Columns 0 to 2 hold red, green, blue; the samples blue, green, red.
    cv::Mat& colors = fill.colors();
    int sampled = 0;
    for (int r = 0; r < rows; ++r) {
        std::uint8_t* c = colors.ptr<std::uint8_t>(r);
        const SampleSums& s = sums[static_cast<std::size_t>(r)];
        if (s.count == 0) {
            // A point that no image covers keeps its own colour.
            c[3] = c[0], c[4] = c[1], c[5] = c[2];
            continue;
        }
        // Integer division drops the fraction, and a mean of bytes always fits a byte. With sums
        // of blue 300, green 150 and red 90 from 3 samples, columns 3 to 5 become 30, 50 and 100.
        for (int ch = 0; ch < 3; ++ch) c[3 + ch] = static_cast<std::uint8_t>(s.sum[2 - ch] / s.count);
        ++sampled;
    }
    const cv::Mat filled = colors.rowRange(0, rows);
    // Visits with the same AllPoints selection as the filling pass, since the rows of the matrix
    // follow that pass. The row range shares memory with the colours of `fill`, so both must
    // outlive this visit.
    SetColorVisitor setter(&filled, nullptr);
    data->runScanPtVisitor(setter, ScanDataInterf::AllPoints);
    if (const SmartPtr<ScanDataXYZ> pointSet = frame->getPointSet()) pointSet->setModified(true);
    KYR_LOG(1000, L" Frame %d ( with %d pts) color average with %d neighbor frames", static_cast<int>(frame->index()),
            rows, static_cast<int>(neighbours.size()));
    return sampled;
}

} // namespace Tamv6m2p4i30t0
