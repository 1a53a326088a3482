/*
 * Reports the marker errors of a solved camera system as text lines or as lines drawn into an
 * image. Each report builds a fit from the caller's models and observations, asks boardErrorSet
 * for the errors of one frame, camera and board, and reads the returned lists by a shared index.
 * The table and the radial picture go through every board, while drawErrors shows just the
 * reference board in the reference camera.
 */
#include "src/FactoryCalibration/FactoryErrorReports.h"

#include "src/Base/PluginOption.h"
#include "src/Base/VgLogging.h"
#include "src/Calibration/BoardErrorSet.h"
#include "src/Calibration/CalibrationCalculator.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <opencv2/imgproc.hpp>

namespace FactoryCalibrationHelpers {

namespace {

const cv::Scalar kWhite(255, 255, 255, 0), kYellow(0, 255, 255, 0);

double rmsOf(const std::vector<cv::Point2d>& errors)
{
    double sum = 0.0;
    for (const cv::Point2d& e : errors)
        sum += e.dot(e);
    // An empty list gives NaN, which ends up in the caption and the log, so having no errors
    // cannot be mistaken for an RMS of 0.
    return errors.empty() ? std::numeric_limits<double>::quiet_NaN()
                          : std::sqrt(sum / static_cast<double>(errors.size()));
}

cv::Point pixel(const cv::Point2d& p) { return {cvRound(p.x), cvRound(p.y)}; }

void caption(cv::Mat& image, int frame, double rms)
{
    char text[64];
    std::snprintf(text, sizeof text, "idx %d  rms %.3f", frame, rms);
    cv::putText(image, text, {10, 15}, cv::FONT_HERSHEY_SIMPLEX, 0.5, kWhite, 1, cv::LINE_AA, false);
}

void drawCentres(cv::Mat& image, const Fit::Observations& observations, int frame, int camera, bool assignedOnly)
{
    for (const auto& o : observations)
        if (o && o->CameraID() == camera && o->FrameID() == frame && (!assignedOnly || o->BoardID() >= 0)) {
            const cv::Vec2d c = o->RawEllipseCenter() + o->RawEllipseDistortionCorrection();
            cv::circle(image, pixel({c[0], c[1]}), 2, kYellow, -1, cv::LINE_8);
        }
}

int cameraOf(int camera, const Fit::Cams& cams) { return camera == -1 ? cams->referenceChannel() : camera; }

} // namespace

ErrorParts errorParts(const cv::Point2d& e, const cv::Point2d& u)
{
    const auto [radial, nonRadial] = CalibrationCalculator::alongAndAcross(e, u);
    // The tangential part is the radial formula applied to u turned by 90 degrees. With e = (3, 4)
    // and u = (1, 0) the turned vector is (0, -1), giving radial 3, tangential -4 and non-radial
    // 4.
    return {radial, CalibrationCalculator::alongAndAcross(e, {u.y, -u.x}).first, nonRadial};
}

double appendErrors(std::ostream& out, int frame, int camera, Fit::Cams cams, Fit::System system, Fit::Boards boards,
                    const Fit::Observations& observations)
{
    const Fit fit(cams, system, boards, observations, false);
    double sum = 0.0;
    int count = 0;
    for (int b : boards->getBoardIDs()) {
        // Replaces -1 on the first pass, so the lines written show the real channel number; later
        // passes leave it as it is.
        camera = cameraOf(camera, cams);
        const BoardErrorSet s = boardErrorSet(fit, system, cams, boards, frame, camera, b, true);
        for (std::size_t i = 0; i < s.errors.size() && i < s.undistorted.size(); ++i) {
            const cv::Point2d e = s.errors[i], p = s.projected[i];
            const cv::Point3d l = s.cameraLocal[i];
            const ErrorParts parts = errorParts(e, s.undistorted[i]);
            char line[512];
            std::snprintf(line, sizeof line,
                          "fr %d cam %d board %d errX %f errY %f errRad %f errTan %f meaXY %f %f camLocalXYZ %f %f %f ",
                          frame, camera, b, e.x, e.y, parts.radial, parts.tangential, p.x, p.y, l.x, l.y, l.z);
            out << line << '\n';
            // Sums lengths, not squares: errors of 1 and 3 pixels return 2, whereas the RMS in the
            // pictures would be about 2.24.
            sum += std::hypot(e.x, e.y);
            ++count;
        }
    }
    return count > 0 ? sum / count : std::numeric_limits<double>::quiet_NaN();
}

void drawErrors(cv::Mat& image, int frame, Fit::Cams cams, Fit::System system, Fit::Boards boards,
                const Fit::Observations& observations, const cv::Scalar& colour)
{
    const Fit fit(cams, system, boards, observations, false);
    const int camera = cams->referenceChannel();
    const BoardErrorSet s = boardErrorSet(fit, system, cams, boards, frame, camera, boards->refID(), false);
    const double rms = rmsOf(s.errors);
    caption(image, frame, rms);
    KYR_LOG(1000, L" RMS Frame %d : %f ", frame, rms);
    for (std::size_t i = 0; i < s.projected.size(); ++i)
        cv::line(image, pixel(s.projected[i]), pixel(s.projected[i] + 100.0 * s.errors[i]), colour, 3, cv::LINE_AA);
    drawCentres(image, observations, frame, camera, false);
}

void drawRadialErrors(cv::Mat& image, int frame, int camera, Fit::Cams cams, Fit::System system, Fit::Boards boards,
                      const Fit::Observations& observations, const cv::Scalar& colour)
{
    const Fit fit(cams, system, boards, observations, false);
    for (int b : boards->getBoardIDs()) {
        camera = cameraOf(camera, cams);
        const BoardErrorSet s = boardErrorSet(fit, system, cams, boards, frame, camera, b, true);
        if (pluginOption<bool>(L"DebugOutAllErrors"))
            for (const cv::Point2d& e : s.errors)
                KYR_LOG(1000, L" outAll fr %d cam %d board %d  err %f ", frame, camera, b, std::hypot(e.x, e.y));
        const double rms = rmsOf(s.errors);
        caption(image, frame, rms);
        KYR_LOG(1000, L" RMS Frame %d : %f ", frame, rms);
        // Skips only after the caption and log, so a board without points still gets both; it also
        // keeps the point count that is divided by below from being 0.
        if (s.projected.empty())
            continue;
        double across = 0.0;
        for (std::size_t i = 0; i < s.projected.size() && i < s.undistorted.size(); ++i) {
            // The line starts at p - e, not at p as in drawErrors: p = (400, 300) and e = (0.2, 0)
            // run from x = 399.8 to 419.8, rounded to 400 and 420.
            const cv::Point2d from = s.projected[i] - s.errors[i];
            cv::line(image, pixel(from), pixel(from + 100.0 * s.errors[i]), colour, 3, cv::LINE_AA);
            const double n = errorParts(s.errors[i], s.undistorted[i]).nonRadial;
            across += n * n;
        }
        KYR_LOG(1000, L" RMS Frame %d : %f (nonRadComp %f ) ", frame, rms,
                std::sqrt(across / static_cast<double>(s.projected.size())));
        // Runs for each board but does not filter by it, so all assigned centres of the frame and
        // camera are redrawn on top of the lines just added.
        drawCentres(image, observations, frame, camera, true);
    }
}

int deactivateCodedMarker(Fit::Observations& observations,
                          const std::vector<Vek_1_1::SmartPtr<ExtendedBoardDetector>>& boards)
{
    return CalibrationCalculator::deactivateCodedMarker(observations, boards);
}

} // namespace FactoryCalibrationHelpers
