/*
 * Builds 8-bit masks from depth or colour images and adjusts brightness and contrast. The range,
 * border and circle masks hold 0 on the pixels to keep and 255 elsewhere, while the edge mask
 * holds 255 on the edges. Depth input passes through shared helpers that turn it into 32-bit
 * float, so one-channel and three-channel images are handled alike afterwards.
 */
#include "KyrCore/KyrCore.h"

#include "KyrCore/EdgeDetection.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace KyrCore {

namespace {

// Distance per pixel as 32-bit float: a one-channel image is taken as the
// distance itself (16-bit in millimetres); a three-channel image holds camera
// points (x, y, z) and gives their length, 0 where z is 0 (no depth).
cv::Mat distances(const cv::Mat& depth)
{
    cv::Mat out;
    if (depth.channels() == 1) {
        // A 16-bit value of 1500 becomes 1.5; other depths keep their values.
        depth.convertTo(out, CV_32F, depth.depth() == CV_16U ? 0.001 : 1.0);
        return out;
    }
    cv::Mat points;
    depth.convertTo(points, CV_32FC3);
    out.create(points.size(), CV_32FC1);
    for (int y = 0; y < points.rows; ++y) {
        const cv::Vec3f* in = points.ptr<cv::Vec3f>(y);
        float* o = out.ptr<float>(y);
        for (int x = 0; x < points.cols; ++x) {
            o[x] = in[x][2] == 0.0f ? 0.0f : static_cast<float>(cv::norm(in[x]));
        }
    }
    return out;
}

// Depth (z) per pixel as 32-bit float.
cv::Mat depthValues(const cv::Mat& depth)
{
    if (depth.channels() == 1) {
        return distances(depth);
    }
    cv::Mat z;
    cv::extractChannel(depth, z, 2);
    z.convertTo(z, CV_32F);
    return z;
}

} // namespace

cv::Mat length(const cv::Mat& depth, double maxDistance)
{
    if (depth.empty()) {
        return {};
    }
    const cv::Mat dist = distances(depth);
    cv::Mat mask(dist.size(), CV_8UC1);
    const float limit = static_cast<float>(maxDistance);
    for (int y = 0; y < dist.rows; ++y) {
        const float* in = dist.ptr<float>(y);
        unsigned char* out = mask.ptr<unsigned char>(y);
        for (int x = 0; x < dist.cols; ++x) {
            const float d = in[x];
            // NaN, infinite, zero and negative distances all get 255; a distance equal to the
            // limit still counts as in range.
            out[x] = (std::isfinite(d) && d > 0.0f && d <= limit) ? 0 : 255;
        }
    }
    return mask;
}

cv::Mat crop(const cv::Size& size, int border)
{
    cv::Mat mask(size, CV_8UC1, cv::Scalar(0));
    if (border <= 0 || size.empty()) {
        return mask;
    }
    // The border covers everything here, for example 5 on a width of 10. The rectangle below would
    // otherwise have no positive size.
    if (2 * border >= size.width || 2 * border >= size.height) {
        mask.setTo(255);
        return mask;
    }
    mask.setTo(255);
    mask(cv::Rect(border, border, size.width - 2 * border, size.height - 2 * border)).setTo(0);
    return mask;
}

cv::Mat circle(const cv::Size& size, int radius)
{
    cv::Mat mask(size, CV_8UC1, cv::Scalar(255));
    if (radius > 0 && !size.empty()) {
        cv::circle(mask, cv::Point(size.width / 2, size.height / 2), radius, cv::Scalar(0), cv::FILLED, cv::LINE_8);
    }
    return mask;
}

cv::Mat edges(const cv::Mat& image, double threshold, double low, double high)
{
    if (image.empty()) {
        return {};
    }
    cv::Mat grey;
    if (image.channels() == 3 && image.depth() == CV_8U) {
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
        grey.convertTo(grey, CV_32F);
    } else {
        const cv::Mat values = depthValues(image);
        // Maps low to 0 and high to 255: with 0.5 and 1.5 the scale is 255 and the offset -127.5,
        // so a depth of 1.0 becomes 127.5. Without a valid range the depths stay as they are, and
        // the threshold then applies to depth per pixel.
        const double scale = high > low ? 255.0 / (high - low) : 1.0;
        values.convertTo(grey, CV_32F, scale, high > low ? -low * scale : 0.0);
    }
    cv::Mat gx, gy, magnitude;
    // A 3x3 Sobel kernel answers 8 to a ramp of 1 per pixel; the factor 1/8 makes the gradient a
    // change per pixel.
    cv::Sobel(grey, gx, CV_32F, 1, 0, 3, 0.125);
    cv::Sobel(grey, gy, CV_32F, 0, 1, 3, 0.125);
    cv::magnitude(gx, gy, magnitude);
    cv::Mat mask;
    cv::compare(magnitude, threshold, mask, cv::CMP_GT);
    return mask;
}

// The type of the fourth argument selects the overload: a double is a gain, an int leads to the
// grey version below.
void enhance(const cv::Mat& source, cv::Mat& destination, int, double gain)
{
    if (source.empty()) {
        destination.release();
        return;
    }
    source.convertTo(destination, source.depth(), gain);
}

double brighten(double brightness)
{
    // Written as a negation so that NaN also gives the neutral gain.
    if (!(brightness > 0.0)) {
        return 1.0;
    }
    // A brightness of 64 gives 2, 20 would give 6.4 and is held at 4, and 200 is held at 1, so the
    // gain does not darken.
    return std::clamp(128.0 / brightness, 1.0, 4.0);
}

void enhance(const cv::Mat& image, cv::Mat& result, int mode, int)
{
    if (image.empty() || image.depth() != CV_8U) {
        result.release();
        return;
    }
    cv::Mat grey;
    if (image.channels() == 3) cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    else if (image.channels() == 4) cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
    else if (image.channels() == 1) grey = image.clone();
    // Still empty for channel counts other than 1, 3 and 4.
    if (grey.empty()) {
        result.release();
        return;
    }
    if (mode == 0) {
        result = grey;
        return;
    }
    EdgeDetection::clahe(grey, result);
}

} // namespace KyrCore
