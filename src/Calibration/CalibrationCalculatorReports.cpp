// The calculator's reports: board and frame poses as text, one line per
// marker error, and the error picture. The projected markers (P) and the
// errors (E) of a frame, camera and board are paired by marker id, so a
// marker the camera could see but did not measure adds no error.
#include "src/Calibration/CalibrationCalculator.h"

#include "src/Base/VgLogging.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// The attribute gives the positions of the format (2) and of the first value (3), so that the
// compiler can check the values against the format as it does for printf.
void writeLine(std::ostream& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats into a fixed buffer: vsnprintf cuts a text of more than 1023 characters and still
// terminates it, and the line break is added afterwards, so even a cut line ends properly.
void writeLine(std::ostream& out, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    out << text << '\n';
}

cv::Point nearest(const cv::Point2d& p) { return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))}; }

} // namespace

// The first component is signed, negative when e points against r; the second is not, as acos
// gives 0 to pi, where the sine is not negative. Example: e = (3, 4) and r = (1, 0) give cos a =
// 0.6 and the pair (3, 4); e = (3, -4) gives the same pair.
std::pair<double, double> CalibrationCalculator::alongAndAcross(const cv::Point2d& e, const cv::Point2d& r)
{
    const double le = std::hypot(e.x, e.y), lr = std::hypot(r.x, r.y);
    double a = 0.0;
    // Rounding can push the quotient just past 1 for parallel vectors, for which acos would return
    // NaN; hence the clamp. The length test also keeps the division away from zero.
    if (le > 1e-5 && lr > 1e-5)
        a = std::acos(std::clamp(e.dot(r) / (le * lr), -1.0, 1.0));
    return {le * std::cos(a), le * std::sin(a)};
}

int CalibrationCalculator::channelOf(int channel) const
{
    return channel == -1 && m_camsModifier ? m_camsModifier->referenceChannel() : channel;
}

// Dereferences the model pointers without a test, so the public reports call modelsReady() before
// they get here.
CalibrationCalculator::ErrorSet CalibrationCalculator::errorSet(const Fit& fit, int frame, int channel, int board) const
{
    if (!m_camsModifier->getCalibration(channel))
        return {};
    return boardErrorSet(fit, m_systemPositioner, m_camsModifier, m_boardsPositioner, frame, channel, board, true);
}

void CalibrationCalculator::appendFrameAndBoardPositions(std::ostream& out) const
{
    if (!modelsReady())
        return;
    auto line = [&out](const char* what, int id, const Tamv6m2p4i30t0::Trafo& T) {
        cv::Mat r;
        // Turns the rotation matrix into a rotation vector (axis times angle in radians), the form
        // the line prints as rvec.
        cv::Rodrigues(T.getRot(), r);
        const cv::Vec3d t = T.t();
        writeLine(out, "%s id %d  tvec %f %f %f rvec %f %f %f", what, id, t[0], t[1], t[2], r.at<double>(0),
                  r.at<double>(1), r.at<double>(2));
    };
    for (int b : m_boardsPositioner->getBoardIDs())
        line("boardPosition", b, m_boardsPositioner->getBoardPosition(b));
    for (const auto& [f, T] : m_systemPositioner->getAllFrames())
        line("framePosition", f, T);
}

double CalibrationCalculator::appendErrors(std::ostream& out, int frame, int channel) const
{
    if (!modelsReady())
        return 0.0;
    const int c = channelOf(channel);
    // Built once and used for every board of the loop, since the models do not change during a
    // report.
    const Fit fit = makeFit();
    double sum = 0.0;
    int count = 0;
    for (int b : m_boardsPositioner->getBoardIDs()) {
        const ErrorSet s = errorSet(fit, frame, c, b);
        for (std::size_t i = 0; i < s.errors.size(); ++i) {
            const cv::Point2d e = s.errors[i], U = s.undistorted[i];
            const double errRad = alongAndAcross(e, U).first;
            // U turned by 90 degrees, and again the first component, so that the tangential error
            // keeps its sign, which the second would lose. Example: e = (0.3, -0.4) and U = (2, 0)
            // give errRad 0.3 and, along (0, -2), errTan 0.4.
            const double errTan = alongAndAcross(e, {U.y, -U.x}).first;
            writeLine(out,
                      "fr %d cam %d board %d errX %f errY %f errRad %f errTan %f meaXY %f %f camLocalXYZ %f %f %f marker %d ",
                      frame, c, b, e.x, e.y, errRad, errTan, s.projected[i].x, s.projected[i].y, s.cameraLocal[i].x,
                      s.cameraLocal[i].y, s.cameraLocal[i].z, s.ids[i]);
            sum += std::hypot(e.x, e.y);
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

void CalibrationCalculator::drawErrors(cv::Mat& image, int frame, int channel, const cv::Scalar& colour) const
{
    if (!modelsReady())
        return;
    const int c = channelOf(channel);
    const Fit fit = makeFit();
    for (int b : m_boardsPositioner->getBoardIDs()) {
        const ErrorSet s = errorSet(fit, frame, c, b);
        double sum = 0.0;
        for (const cv::Point2d& e : s.errors)
            sum += e.dot(e);
        // Root of the mean squared error length per marker, not per coordinate.
        const double rms = s.errors.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(s.errors.size()));
        char caption[64];
        std::snprintf(caption, sizeof caption, "idx %d  rms %.3f", frame, rms);
        cv::putText(image, caption, {10, 15}, cv::FONT_HERSHEY_SIMPLEX, 0.5, {255, 255, 255}, 1, cv::LINE_AA, false);
        KYR_LOG(1000, L" RMS Frame %d : %f ", frame, rms);
        // The caption with an RMS of 0 is already drawn here; leaving now also keeps the division
        // by the marker count below from being 0 / 0.
        if (s.projected.empty())
            continue;
        double across = 0.0;
        for (std::size_t i = 0; i < s.projected.size(); ++i) {
            // An error is projected minus measured, so subtracting it from the projected marker
            // gives the measured centre. An error of 0.3 px becomes a line of 30 px that points
            // towards the projection.
            const cv::Point2d from = s.projected[i] - s.errors[i];
            cv::line(image, nearest(from), nearest(from + 100.0 * s.errors[i]), colour, 3, cv::LINE_AA);
            const double a = alongAndAcross(s.errors[i], s.undistorted[i]).second;
            across += a * a;
        }
        KYR_LOG(1000, L" RMS Frame %d : %f (nonRadComp %f ) ", frame, rms,
                std::sqrt(across / static_cast<double>(s.projected.size())));
        // Goes over the observation list rather than the error set and does not ask whether an
        // observation is active, so one that was left out of the solve gets its dot too.
        for (const auto& o : m_observations)
            if (o && o->CameraID() == c && o->FrameID() == frame && o->BoardID() == b) {
                const cv::Vec2d p = o->RawEllipseCenter() + o->RawEllipseDistortionCorrection();
                cv::circle(image, nearest({p[0], p[1]}), 2, {0, 255, 255}, -1, cv::LINE_8);
            }
    }
}
