// The colour images of the colouriser's sources: recorded colour frames
// undistorted into the virtual camera, with the border weight in their
// fourth byte.
#include "src/Base/ParallelLoop.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/ScanPoints/ColorizerSingleSequenceSource.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace Tamv6m2p4i30t0 {

namespace {

constexpr int kColourChannel = 10;
// Weight per pixel of distance to the border of the valid area (full weight 200 pixels inside).
constexpr double kWeightRamp = 0.005;

struct UndistortMaps {
    cv::Mat x, y;
};

// Maps of the virtual camera's pixels into the recorded colour image.
UndistortMaps undistortMaps(const cv::Mat& K, const cv::Mat& D, const cv::Matx33d& virtualCamera, cv::Size virtualSize)
{
    UndistortMaps maps;
    cv::initUndistortRectifyMap(K, D, cv::noArray(), cv::Mat(virtualCamera), virtualSize, CV_32FC1, maps.x, maps.y);
    return maps;
}

// 0 where the virtual camera sees into the recorded image, 255 elsewhere.
cv::Mat outsideMask(cv::Size recorded, const UndistortMaps& maps)
{
    const cv::Mat all(recorded, CV_8U, cv::Scalar(255));
    cv::Mat undistorted, outside;
    cv::remap(all, undistorted, maps.x, maps.y, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::threshold(undistorted, outside, 254, 255, cv::THRESH_BINARY_INV);
    return outside;
}

// min(255, distance to the border of the valid area * 0.005 * 255) as bytes.
// The distance of a valid pixel is that to the nearest pixel centre on the
// area's border (0 on the border itself); the image edge bounds the area too.
cv::Mat borderWeights(const cv::Mat& outside)
{
    cv::Mat inside;
    cv::threshold(outside, inside, 0, 255, cv::THRESH_BINARY_INV);
    cv::Mat framed;
    cv::copyMakeBorder(inside, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::Mat distance;
    cv::distanceTransform(framed, distance, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    cv::Mat weights(outside.size(), CV_8U);
    for (int r = 0; r < outside.rows; ++r) {
        const float* d = distance.ptr<float>(r + 1) + 1;
        std::uint8_t* w = weights.ptr<std::uint8_t>(r);
        for (int c = 0; c < outside.cols; ++c) {
            const double fromBorder = std::max(0.0, static_cast<double>(d[c]) - 1.0);
            w[c] = static_cast<std::uint8_t>(std::min(255.0, fromBorder * kWeightRamp * 255.0));
        }
    }
    return weights;
}

// The recorded image undistorted into the virtual camera, four channels, the
// fourth the weight inside the valid area and 0 outside it. A four-channel
// image keeps its own fourth channel. Empty for other channel counts.
cv::Mat undistortedSource(const cv::Mat& recorded, const UndistortMaps& maps, const cv::Mat& weights,
                          const cv::Mat& outside)
{
    const int channels = recorded.channels();
    if (recorded.depth() != CV_8U || (channels != 1 && channels != 3 && channels != 4)) return {};
    cv::Mat undistorted;
    cv::remap(recorded, undistorted, maps.x, maps.y, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    if (channels == 4) return undistorted;
    cv::Mat bgra;
    cv::cvtColor(undistorted, bgra, channels == 3 ? cv::COLOR_BGR2BGRA : cv::COLOR_GRAY2BGRA);
    for (int r = 0; r < bgra.rows; ++r) {
        cv::Vec4b* p = bgra.ptr<cv::Vec4b>(r);
        const std::uint8_t* w = weights.ptr<std::uint8_t>(r);
        const std::uint8_t* o = outside.ptr<std::uint8_t>(r);
        for (int c = 0; c < bgra.cols; ++c) p[c][3] = std::min<std::uint8_t>(w[c], static_cast<std::uint8_t>(255 - o[c]));
    }
    return bgra;
}

} // namespace

bool ColorizerSingleSequenceSource::createUndistortedColorImgs()
{
    if (m_sources.empty()) return false;
    const Sequence::SensorPtr sensor = m_sequence ? m_sequence->cameraSensor() : Sequence::SensorPtr();
    cv::Mat K, D;
    if (!sensor || !sensor->sensor() || !sensor->sensor()->getBestFitCVModel(K, D) || K.empty()) {
        KYR_LOG(1000, L"cannot access cameraSensor");
        return false;
    }
    SequenceCapture* capture = m_sequence->getImageLoadCapture();
    if (!capture || !capture->isOpened()) KYR_LOG(1000, L" cannot open video capture for sequence");

    const int n = static_cast<int>(m_sources.size());
    std::vector<cv::Mat> recorded(m_sources.size());
    bool loaded = true;
    for (int i = 0; i < n && loaded; ++i) {
        if (i % 10 == 0 && postProgressMessageRes(L"pie:", kPrepareText, i + 2 * n, 3 * n) != 0) {
            loaded = false;
            break;
        }
        Frame& frame = *m_sources[static_cast<std::size_t>(i)].frame;
        const Vek_1_1::SmartPtr<KyrData::ColorData>& colour = frame.colorData();
        if (colour && !colour->empty()) {
            recorded[static_cast<std::size_t>(i)] = colour->colorImg();
            continue;
        }
        cv::Mat image;
        if (!capture || !capture->frame(frame.index()) || !capture->grab(true) || !capture->retrieve(image, kColourChannel)) {
            KYR_LOG(1000, L" cannot load image data");
            loaded = false;
            break;
        }
        recorded[static_cast<std::size_t>(i)] = image;
    }
    if (capture) capture->release();
    if (!loaded) return false;

    // One weight map for all sources, from the size of the first image; the
    // sources are undistorted into the virtual camera whatever their size,
    // so that projection and undistortion share one principal point.
    const cv::Size size = recorded.front().size();
    const cv::Size virtualSize(m_virtualWidth, m_virtualHeight);
    const UndistortMaps maps = undistortMaps(K, D, m_newCameraMatrix, virtualSize);
    const cv::Mat outside = outsideMask(size, maps);
    const cv::Mat weights = borderWeights(outside);
    Kyr::Tools::forEachIndex(static_cast<std::size_t>(n), [&](std::size_t i) {
        ColorSource& source = m_sources[i];
        cv::Mat& image = recorded[i];
        // The colour enhancement of the frame-data library is the identity here.
        source.image = image.size() == size ? undistortedSource(image, maps, weights, outside) : cv::Mat();
        image.release();
    }, 1);
    return true;
}

} // namespace Tamv6m2p4i30t0
