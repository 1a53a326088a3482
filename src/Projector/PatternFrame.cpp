// The work on one frame of the projector pattern calibration: board plane and
// exposure, overlays, laser dots on the board, left-right pairing through the
// board plane, triangulation, plane test, the step machine, progress, picture.
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "src/Base/AttrAccess.h"
#include "src/Base/ParallelLoop.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/RenderTools2d.h"
#include "src/DataStructures/Video.h"
#include "src/Infield/BrightDotSelection.h"
#include "src/Projector/PatternCalibrationTools.h"
#include "src/Projector/PatternRun.h"
#include "src/Projector/ProjectorDeviceAccess.h"
#include "src/Reconstruction/laserdot_detector_2d.h"

namespace Kyr::Projector {

using Vek_1_1::String;
using Access = ProjectorDeviceAccess;

namespace {

constexpr int kBrightSelectionAbove = 1400; // detected left dots
constexpr int kFullPatternBeams = 11665;

// The detector's defaults with the minimum dot value of the calibration.
laserdot_detector_2d::Params dotParams()
{
    laserdot_detector_2d::Params p;
    p.minPeak = 10;
    return p;
}

void findDots(const cv::Mat& image, std::vector<cv::Point2f>& dots, std::vector<cv::Vec6f>& values)
{
    // Cleared first, so an empty image leaves both lists empty instead of holding older dots.
    dots.clear();
    values.clear();
    if (image.empty())
        return;
    cv::Mat grey = image;
    if (image.channels() == 3)
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    laserdot_detector_2d(grey, dotParams()).find_dots(dots, &values);
}

// Keeps the dots inside or on the outline; a removed dot's place takes the last one.
void keepInside(const std::vector<cv::Point>& contour, std::vector<cv::Point2f>& dots, std::vector<cv::Vec6f>& values)
{
    // Both lists are changed together, so values[i] stays the record of dots[i]. After a removal i
    // does not advance, because the dot moved in is untested: with A, B, C and B outside, C moves
    // to index 1 and is tested next. The order of the dots is not kept, and an outline of fewer
    // than three points removes them all.
    std::size_t i = 0;
    while (i < dots.size()) {
        if (contour.size() >= 3 && cv::pointPolygonTest(contour, dots[i], false) >= 0) {
            ++i;
            continue;
        }
        dots[i] = dots.back();
        values[i] = values.back();
        dots.pop_back();
        values.pop_back();
    }
}

// Gives a picture of its own in each case, so that drawing on it leaves the infrared image
// untouched.
cv::Mat toColour(const cv::Mat& grey)
{
    cv::Mat out;
    if (grey.empty())
        return out;
    if (grey.channels() == 3)
        return grey.clone();
    cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
    return out;
}

cv::Point nearest(const cv::Point2f& p) { return {cvRound(p.x), cvRound(p.y)}; }

// The dot's brightness: the detector's peak value (value 0 of its record).
float brightness(const cv::Vec6f& v) { return v[0]; }

} // namespace

VgCaptureCalibration& PatternRun::calibration() { return Access::calibration(device); }

void PatternRun::show(const cv::Mat& image) const
{
    if (video && !image.empty())
        video->updatePicture(image, true);
}

// Takes one frame from board detection to the step machine. A frame that fails a stage is dropped
// there, before addPoints3d(), so the machine gets points only from frames with a valid board
// plane and at least one pair. Many of the early exits still show a picture, so the user sees
// something of the frame.
void PatternRun::processFrame(cv::Mat colour, const cv::Mat& left, const cv::Mat& right, const cv::Mat& feedback)
{
    VgCaptureCalibration& cal = calibration();
    const auto camColour = cal.calibration(VgCaptureCalibration::kColor);
    const auto cam0 = cal.calibration(VgCaptureCalibration::kIr0);
    const auto cam1 = cal.calibration(VgCaptureCalibration::kIr1);
    if (colour.empty() || left.empty() || right.empty() || !camColour || !cam0 || !cam1)
        return;

    // Board and exposure; the dots of both images are found meanwhile (they
    // need nothing of the board).
    const cv::Mat clean = colour.clone();
    std::vector<cv::Point2f> ld, rd;
    std::vector<cv::Vec6f> li, ri;
    int markers = 0;
    // Three tasks run at once, each writing its own variables; invokeBoth takes two, hence the
    // nesting. Dots are therefore searched even in frames whose board turns out unusable.
    Tools::invokeBoth([&] { markers = board.detect(clean, camColour); },
                      [&] { Tools::invokeBoth([&] { findDots(left, ld, li); }, [&] { findDots(right, rd, ri); }); });
    if (markers < 4 || !board.planeValid()) {
        show(colour);
        return;
    }
    cv::Vec3d p, n;
    board.plane(p, n);
    // Distance of the plane from the origin of the device frame; the same d feeds the plane test
    // below.
    const double d = std::abs(n.dot(p));
    // Light falls off with the square of the distance, so the exposure grows with it: with
    // exposureAt1m 1.0, a board at 0.5 m gets 0.25 and one at 2 m gets 4.
    device.setConstantIrExposureTime(d * exposureAt1m * d);

    // Overlay of the board.
    const std::vector<cv::Point3f> outline = board.outline();
    // Index 0 is the outline in the colour image, 1 in camera 0 and 2 in camera 1. Drawing,
    // keepInside() and the white area selection, which uses the first entry, depend on this order.
    std::vector<std::vector<cv::Point>> contours(3);
    const std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor> cams[3] = {camColour, cam0, cam1};
    for (int k = 0; k < 3; ++k) {
        std::vector<cv::Point2f> img;
        cams[k]->projectPoints(outline, img, true, false);
        for (const cv::Point2f& q : img)
            contours[static_cast<std::size_t>(k)].push_back(nearest(q));
    }
    for (const auto& [number, marker] : board.markers()) {
        RenderTools::drawText(colour, String::format(L"%d", number), nearest(marker.correctedCenter()),
                              cv::Scalar(0, 80, 136), 1.0, 1);
        cv::ellipse(colour, marker.ellipse, cv::Scalar(0, 0, 255), 1, cv::LINE_8);
    }
    cv::Mat lc = toColour(left), rc = toColour(right);
    cv::drawContours(colour, contours, 0, cv::Scalar(0, 255, 0), 2, cv::LINE_8);
    cv::drawContours(lc, contours, 1, cv::Scalar(0, 255, 0), 2, cv::LINE_8);
    cv::drawContours(rc, contours, 2, cv::Scalar(0, 255, 0), 2, cv::LINE_8);
    // Composed when called and not before, so the picture holds the marks drawn up to that moment.
    const auto collage = [&]() -> const cv::Mat& {
        Access::collage(collageImage, colour, lc, rc, &feedback);
        return collageImage;
    };

    // Dots on the board.
    const int detectedLeft = static_cast<int>(ld.size());
    Tools::invokeBoth([&] { keepInside(contours[1], ld, li); }, [&] { keepInside(contours[2], rd, ri); });
    if (ld.empty() || rd.empty()) {
        show(collage());
        KYR_LOG(1000, L" no dots in at least one camera");
        return;
    }
    std::vector<cv::Point2f> lu, ru;
    std::vector<cv::Vec6f> lv, rv;
    const int step = machine->calibrationStep();
    // Exactly 1400 detections still go on unselected. The left count decides for both images, so
    // the two sides are either both selected or both complete.
    if (step >= 1 && step <= 3 && detectedLeft > kBrightSelectionAbove) {
        // Indices into ld and rd as filtered above; li and ri have the same order, so the indices
        // serve for the brightness records as well.
        std::vector<int> white0, white1;
        getPointsOnWhiteAreas(cal, clean, ld, p, n, rd, white0, white1, contours);
        // Rendered once, at the first frame that comes here. draw() is const, so both threads can
        // use the one object.
        static const DotMarks whiteMark(2, cv::FILLED, cv::LINE_AA);
        const auto markWhite = [](cv::Mat& image, const std::vector<cv::Point2f>& dots, const std::vector<int>& on) {
            for (int i : on)
                whiteMark.draw(image, dots[static_cast<std::size_t>(i)], cv::Scalar(0, 0, 255));
        };
        Tools::invokeBoth([&] { markWhite(lc, ld, white0); }, [&] { markWhite(rc, rd, white1); });
        std::vector<int> bright0, bright1;
        // If the selection fails for one side the frame is given up, since pairing needs dots from
        // both.
        if (!getBrightDotIdx(li, white0, bright0) || !getBrightDotIdx(ri, white1, bright1)) {
            show(colour);
            return;
        }
        // Position and record are copied in step, so lv[i] still describes lu[i] when the pairs
        // are built.
        for (int i : bright0) {
            lu.push_back(ld[static_cast<std::size_t>(i)]);
            lv.push_back(li[static_cast<std::size_t>(i)]);
        }
        for (int i : bright1) {
            ru.push_back(rd[static_cast<std::size_t>(i)]);
            rv.push_back(ri[static_cast<std::size_t>(i)]);
        }
    } else {
        lu = ld;
        lv = li;
        ru = rd;
        rv = ri;
    }
    static const DotMarks usedMark(3, 1, cv::LINE_AA);
    Tools::invokeBoth([&] { usedMark.draw(lc, lu, cv::Scalar(0, 255, 255)); },
                      [&] { usedMark.draw(rc, ru, cv::Scalar(0, 255, 255)); });
    // Possible although ld was not empty, since the bright selection may leave nothing.
    if (lu.empty()) {
        show(lc);
        return;
    }
    if (ru.empty()) {
        show(colour);
        return;
    }

    // Pairing through the board plane and triangulation.
    const std::vector<cv::Point3f> onPlane = planeIntersections(*cam0, lu, p, n);
    std::vector<cv::Point2f> predicted;
    cam1->projectPoints(onPlane, predicted, true, false);
    const std::vector<DotPair> pairs = pairDots(predicted, ru);
    if (pairs.empty())
        return;
    std::vector<cv::Point2f> pl, pr;
    std::vector<VgProjector::DotInfoType> pairInfo;
    for (const DotPair& pair : pairs) {
        // pl, pr and pairInfo grow together, so entry k of each belongs to pair k. A left dot
        // found by two right dots appears twice.
        const auto i = static_cast<std::size_t>(pair.left), j = static_cast<std::size_t>(pair.right);
        pl.push_back(lu[i]);
        pr.push_back(ru[j]);
        // The pair's brightness is the mean of both peaks: 40 and 60 give 50.
        pairInfo.push_back({-1, 1.0f, (brightness(lv[i]) + brightness(rv[j])) * 0.5f});
    }
    std::vector<cv::Point3f> points3d;
    cam0->stereoIntersect(*cam1, pl, pr, points3d);
    static const DotMarks pairMark(5, 1, cv::LINE_8);
    Tools::invokeBoth([&] { pairMark.draw(lc, pl, cv::Scalar(0, 255, 0)); },
                      [&] { pairMark.draw(rc, pr, cv::Scalar(0, 255, 0)); });
    std::vector<cv::Point3f> kept;
    std::vector<VgProjector::DotInfoType> keptInfo;
    // A wrongly matched pair usually meets away from the board, so the plane test sorts it out
    // here. Points and infos are filtered together to stay aligned.
    for (std::size_t k = 0; k < points3d.size(); ++k)
        if (std::isfinite(points3d[k].x) && nearBoardPlane(points3d[k], n, d)) {
            kept.push_back(points3d[k]);
            keptInfo.push_back(pairInfo[k]);
        }
    machine->addPoints3d(kept, keptInfo);

    // Comes after addPoints3d(), so that the counts include this frame, and before getResult(),
    // because it may ask the machine to end step 4.
    postProgress();
    VgProjector::SensorPtr result;
    if (machine->getResult(result)) {
        // Ends captureLoop() after this frame; the new projector calibration is entered in the
        // device's calibration straight away.
        finished = true;
        KYR_LOG(5, L" calibration done");
        cal.setCameraCalibration(VgCaptureCalibration::kProjector, result);
    }
    show(collage());
}

// Besides reporting, this is where step 4 is asked to end during the capture.
void PatternRun::postProgress()
{
    const auto settings = Access::settings(device);
    // The two settings serve only the messages here; steps 2 and 3 show a fixed 1125 as their
    // target.
    const int minBright =
        settings ? getAttrValue<int>(*settings, String(L"ProjectorCalMinBrightBeams"), 900) : 900;
    const double minLength =
        settings ? getAttrValue<double>(*settings, String(L"ProjectorCalMinBeamLength"), 0.7) : 0.7;
    switch (machine->calibrationStep()) {
    case 1:
        postProgressMessage(L"message:",
                            L"Detecting bright points to calculate projector position. Min depth difference=%.2fm. "
                            L"%d of %d points found.",
                            minLength, machine->step1PointsNumber(), minBright);
        break;
    case 2:
        postProgressMessage(L"message:",
                            L"Identifying central dot to calculate projector rotation. Min depth difference=%.2fm. "
                            L"%d of %d points found.",
                            minLength, machine->step1PointsNumber(), 1125);
        break;
    case 3:
        postProgressMessage(L"message:",
                            L"Matching DOE pattern to dots. Min depth difference=%.2fm. %d of %d points found.",
                            minLength, machine->step1PointsNumber(), 1125);
        break;
    case 4: {
        const int found = machine->step4PointsNumber(), minimum = machine->getMinDotNumberToFinish();
        // Below the minimum the branch is left before the use-frame request is looked at, so a
        // button command cannot end the step too early.
        if (found < minimum) {
            postProgressMessage(L"pie:", L"%d of %d Detecting points. %d of %d minimum points found.", found, minimum,
                                found, minimum);
            break;
        }
        // From the minimum on the display counts against the full pattern, and the step goes on
        // until the user or the condition below ends it.
        postProgressMessage(L"pie:",
                            L"%d of %d Detecting all possible points. %d of %d points found. Press Orvandine "
                            L"button or stop to save calibration.",
                            found, kFullPatternBeams, found, kFullPatternBeams);
        // Live without a plug-in object no handler can bring the button's
        // request: the step then ends as soon as the minimum is reached (a
        // replay ends it at its end).
        if (Access::useFrameRequested(device) || (!handlersRegistered && device.isLiveStream()))
            machine->forceNextCalibrationStep();
        break;
    }
    default: break;
    }
}

} // namespace Kyr::Projector
