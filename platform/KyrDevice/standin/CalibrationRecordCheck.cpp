/*
 * Tests the fields of one calibration sensor, or one named matrix, and returns the reason of a
 * refusal as text, an empty text meaning accepted. The sensor check looks at channel and image
 * size itself, then passes on the first complaint of four field checks. Each of these tests the
 * shape first and then reads the values as a column of doubles, whatever depth was stored. Nothing
 * is kept between calls.
 */
#include "CalibrationRecordCheck.h"

#include <cmath>
#include <cstdio>

namespace KyrCalibrationCheck {

namespace {

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The converted copy is continuous, so reshape can give one row per element: a 3x3 matrix becomes
// 9x1 in row order, with K[1][2] at index 5. Callers rule out several channels first.
cv::Mat asDoubles(const cv::Mat& m)
{
    cv::Mat d;
    m.convertTo(d, CV_64F);
    return d.reshape(1, static_cast<int>(d.total()));
}

// The first element that is not finite or lies beyond `limit`; -1 when none.
int firstOutside(const cv::Mat& values, double limit)
{
    for (int i = 0; i < values.rows; ++i) {
        const double v = values.at<double>(i);
        // NaN needs the isfinite test, since comparing it with the limit gives false. A value
        // equal to the limit is accepted.
        if (!std::isfinite(v) || std::fabs(v) > limit)
            return i;
    }
    return -1;
}

std::string focal(const cv::Mat& K)
{
    const char* names[] = {"fx (K[0][0])", "fy (K[1][1])"};
    for (int i = 0; i < 2; ++i) {
        const double f = K.at<double>(i, i);
        if (!std::isfinite(f) || f <= 0.0 || f > kMaxPixels)
            return "field \"K\": the focal length " + std::string(names[i]) + " is " + number(f) +
                   " (it must be above 0 and at most " + number(kMaxPixels) + ")";
    }
    return {};
}

std::string cameraMatrix(const cv::Mat& K)
{
    if (K.rows != 3 || K.cols != 3 || K.channels() != 1)
        return "field \"K\" is not a 3x3 matrix";
    const cv::Mat k = asDoubles(K).reshape(1, 3);
    // Focal lengths go first so that a bad one is reported by name and value; the search below has
    // one common text.
    if (std::string why = focal(k); !why.empty())
        return why;
    if (firstOutside(asDoubles(K), kMaxPixels) >= 0)
        return "field \"K\": a principal point or skew value is not finite or beyond " + number(kMaxPixels);
    if (k.at<double>(1, 0) != 0.0 || k.at<double>(2, 0) != 0.0 || k.at<double>(2, 1) != 0.0 ||
        k.at<double>(2, 2) != 1.0)
        return "field \"K\" is not a camera matrix (its lower left must be 0 and K[2][2] 1)";
    return {};
}

std::string distortion(const cv::Mat& D)
{
    if (D.total() > 5 || (!D.empty() && D.channels() != 1))
        return "field \"D\" holds more than 5 coefficients";
    if (D.empty())
        return {};
    const cv::Mat d = asDoubles(D);
    if (const int i = firstOutside(d, kMaxDistortion); i >= 0)
        return "field \"D\": coefficient " + std::to_string(i) + " is " + number(d.at<double>(i)) +
               " (it must be finite and at most " + number(kMaxDistortion) + " in size)";
    return {};
}

std::string rotation(const cv::Mat& R)
{
    if (R.total() != 9 || R.channels() != 1)
        return "field \"R\" is not a 3x3 matrix";
    const cv::Mat r = asDoubles(R).reshape(1, 3);
    // Must come before the product: with a NaN both comparisons below could be false, and the
    // matrix would pass as a rotation.
    if (firstOutside(asDoubles(R), 1.0 + kRotationTolerance) >= 0)
        return "field \"R\" is not a rotation (a value is not finite or beyond 1)";
    // NORM_INF takes the largest single difference. A diagonal of 1.0008, 1, 1 passes the element
    // limit of 1.001, but 1.0008 squared is about 1.0016, so it is 0.0016 off and refused. A
    // mirroring such as diagonal 1, 1, -1 has no deviation at all; only its determinant of -1
    // gives it away.
    const double off = cv::norm(r.t() * r - cv::Mat::eye(3, 3, CV_64F), cv::NORM_INF);
    if (off > kRotationTolerance || cv::determinant(r) <= 0.0)
        return "field \"R\" is not a rotation (R^T R differs from the identity by " + number(off) +
               ", determinant " + number(cv::determinant(r)) + ")";
    return {};
}

std::string translation(const cv::Mat& t)
{
    if (t.total() != 3 || t.channels() != 1)
        return "field \"t\" does not hold 3 values";
    const cv::Mat v = asDoubles(t);
    if (const int i = firstOutside(v, kMaxTranslation); i >= 0)
        return "field \"t\": component " + std::to_string(i) + " is " + number(v.at<double>(i)) +
               " (it must be finite and at most " + number(kMaxTranslation) + " mm in size)";
    return {};
}

} // namespace

// These numbers repeat the channel constants of VgCaptureCalibration. A channel added there is
// refused on loading until it is added here and in the text in sensor.
bool knownChannel(int channel)
{
    return channel == 10 || channel == 11 || channel == 20 || channel == 21 || channel == 31;
}

std::string sensor(int channel, int width, int height, const cv::Mat& K, const cv::Mat& D, const cv::Mat& R,
                   const cv::Mat& t)
{
    const std::string which = "the sensor of channel " + std::to_string(channel) + ", ";
    if (!knownChannel(channel))
        return "field \"channel\": " + std::to_string(channel) + " is none of the scanner's channels (10, 11, 20, 21, 31)";
    if (width < 0 || height < 0 || width > kMaxImageSide || height > kMaxImageSide)
        return which + "field \"width\" or \"height\": " + std::to_string(width) + " x " + std::to_string(height) +
               " is no image size";
    // The braces run all four checks before the loop starts, so each must cope with its matrix
    // whatever the others found.
    for (const std::string& why : {cameraMatrix(K), distortion(D), rotation(R), translation(t)})
        if (!why.empty())
            return which + why;
    return {};
}

std::string customMatrix(const std::string& name, const cv::Mat& matrix)
{
    const std::string which = "the custom matrix \"" + name + "\"";
    if (matrix.empty())
        return {};
    if (matrix.depth() == CV_32F || matrix.depth() == CV_64F) {
        if (!cv::checkRange(matrix))
            return which + " holds a value that is not finite";
    }
    if (name != "laser_beams")
        return {};
    if (matrix.channels() != 1 || matrix.cols < 3 || matrix.rows >= 0x10000)
        return which + " is not a beam table (one row per beam, fewer than 65536, of at least 3 columns)";
    return {};
}

} // namespace KyrCalibrationCheck
