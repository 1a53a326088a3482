/*
 * Supplies the capture loop with texts, pictures and small geometry. Picture names are resolved
 * against the program's folder, and texts come from the plug-in's resources. The pose functions
 * share one convention, x' = R x + t, and invert it with the transpose, which holds for pure
 * rotations only. No state is kept between calls.
 */
#include "src/Infield/InfieldLoopHelpers.h"

#include "src/Base/PluginServices.h"
#include "src/DataStructures/PictureFile.h"
#include "src/DataStructures/RenderTools2d.h"

#include "TamLib/HostSystem.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

Vek_1_1::String resourceText(unsigned id)
{
    return Vek_1_1::String::loadFromResource(id, &PluginServices::resourceModule());
}

std::string applicationFolder()
{
    return Tamv6m2p4i30t0::getDirectory(Tamv6m2p4i30t0::getApplicationFilePath()).stringAnsi();
}

cv::Mat applicationPicture(const std::string& name) { return RenderTools::readPictureFile(applicationFolder() + "Kyr/" + name); }

void createIntroImage(cv::Mat& image)
{
    createIntroImage(image, Vek_1_1::String((applicationFolder() + "Kyr/target.png").c_str()));
}

void createIntroImage(cv::Mat& image, const Vek_1_1::String& picturePath)
{
    image = RenderTools::readPictureFile(picturePath.stringAnsi());
    const cv::Scalar colour(128, 96, 0);
    RenderTools::drawText(image, resourceText(InfieldText::kViewCone), 0x12, 0x42, colour, 1.0, 2);
    RenderTools::drawText(image, resourceText(InfieldText::kPressButton), 0x42, 0x42, colour, 1.0, 2);
}

void overlayImageInContour(cv::Mat picture, cv::Mat target, const std::vector<cv::Point2f>& corners)
{
    if (corners.size() != 4 || picture.empty() || target.empty() || picture.type() != target.type()) return;
    const float right = static_cast<float>(picture.cols - 1);
    const float bottom = static_cast<float>(picture.rows - 1);
    const std::vector<cv::Point2f> source{{0, 0}, {right, 0}, {right, bottom}, {0, bottom}};

    std::vector<cv::Point> polygon;
    for (const cv::Point2f& c : corners) polygon.emplace_back(static_cast<int>(c.x), static_cast<int>(c.y));
    // copyTo takes an 8-bit mask with one channel or as many as the image; this one matches the
    // target's channel count, and Scalar::all fills them all.
    cv::Mat mask = cv::Mat::zeros(target.size(), CV_8UC(target.channels()));
    cv::drawContours(mask, std::vector<std::vector<cv::Point>>{polygon}, 0, cv::Scalar::all(255), cv::FILLED,
                     cv::LINE_AA);

    const cv::Mat h = cv::getPerspectiveTransform(source, corners);
    cv::Mat warped;
    cv::warpPerspective(picture, warped, h, target.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    // The mask is a yes or no per value: rim pixels that anti-aliasing left partly set are copied
    // in full, not blended.
    warped.copyTo(target, mask);
}

void placeViewCamera(Tamv6m2p4i30t0::Camera& camera, const cv::Matx33d& R, const cv::Vec3d& t)
{
    // Solves R x + t = 0 for the camera's place in board coordinates. With R the identity and t =
    // (0, 0, 0.5) the camera stands at (0, 0, -0.5) and looks along +z.
    const cv::Vec3d position = -(R.t() * t);
    const auto f = [](double v) { return static_cast<float>(v); };
    Tamv6m2p4i30t0::AllocCamera lock(&camera);
    camera.setCamPos({f(position[0]), f(position[1]), f(position[2])});
    // The second row is negated because image y points down in the camera's frame, while the view
    // wants an up direction.
    camera.setCamDir({f(R(2, 0)), f(R(2, 1)), f(R(2, 2))}, {f(-R(1, 0)), f(-R(1, 1)), f(-R(1, 2))});
}

std::vector<cv::Point3f> transformByInversePose(const cv::Mat& rotation, const cv::Mat& translation,
                                                const std::vector<cv::Point3f>& points)
{
    if (points.empty()) return {};
    const bool matrix = rotation.rows == 3 && rotation.cols == 3;
    if ((!matrix && rotation.total() != 3) || translation.total() != 3 || rotation.channels() != 1 ||
        translation.channels() != 1)
        throw std::invalid_argument("transformByInversePose: the pose needs a 3x1 rotation vector or a 3x3 rotation "
                                    "and three translation values");
    cv::Mat r;
    if (matrix)
        r = rotation;
    else
        cv::Rodrigues(rotation.reshape(1, 3), r);
    // For a matrix, `r` still shares the caller's data. A change of depth allocates a new buffer,
    // so the caller's matrix is not altered.
    r.convertTo(r, CV_64F);
    cv::Mat t;
    translation.reshape(1, 3).convertTo(t, CV_64F);
    const cv::Matx33d rt = cv::Matx33d(r).t();
    const cv::Vec3d shift(t.at<double>(0), t.at<double>(1), t.at<double>(2));
    std::vector<cv::Point3f> out;
    out.reserve(points.size());
    for (const cv::Point3f& p : points) {
        const cv::Vec3d q = rt * (cv::Vec3d(p.x, p.y, p.z) - shift);
        out.emplace_back(static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]));
    }
    return out;
}

PeriodicValue::PeriodicValue(double value_, double period_) : value(value_), period(period_)
{
    // wrap divides by the period, so a period of 0 must not reach it from here.
    if (period != 0.0)
        value = wrap(value);
    else
        zeroPeriod = true;
}

double PeriodicValue::wrap(double v) const
{
    if (v >= 0.0 && v < period) return v;
    double whole;
    // With period 3, 7 gives the fraction 0.333 and thus 1, and -1 gives 3 - 1 = 2. For -3 the
    // fraction is 0 and the result would be 3, which lies outside the half-open range and becomes
    // 0.
    if (v >= period) return std::modf(v / period, &whole) * period;
    const double wrapped = period - std::modf(-v / period, &whole) * period;
    return wrapped == period ? 0.0 : wrapped;
}

double angleBetweenVectors(const Vek_1_1::Vec3d<double>& a, const Vek_1_1::Vec3d<double>& b)
{
    const double la = a.length();
    const double lb = b.length();
    // Written as a negation so that a length that is not a number also ends here; the direct
    // comparison would let it through.
    if (!(la > 1e-5 && lb > 1e-5)) return 0.0;
    // Rounding can push the quotient of parallel vectors just past 1, where acos yields
    // not-a-number; the clamp prevents that.
    return std::acos(std::clamp(a.dot(b) / la / lb, -1.0, 1.0));
}
