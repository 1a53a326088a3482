// The in-field run's guided capture: every processed frame shows where the
// board is, how far and how straight; per distance bin the steady view of
// best pose quality is kept with its bright dots (triangulated, matched to
// the projector) and its white-area dots.
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/ColourImage.h"
#include "src/DataStructures/RenderTools2d.h"
#include "src/Infield/BrightDotSelection.h"
#include "src/Infield/InFieldFitHelper.h"
#include "src/Infield/InfieldLoopHelpers.h"
#include "src/Infield/InfieldRun.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>

namespace KyrInfield {

namespace {

// The indices of the dots of `camera` whose rays meet the board plane over a
// white pixel of `mask` as the colour camera sees it.
std::vector<int> whiteAreaDots(const std::vector<cv::Point2f>& dots, const Tamv6m2p4i30t0::CameraSensor& camera,
                               const Tamv6m2p4i30t0::CameraSensor& colour, const cv::Vec3d& point,
                               const cv::Vec3d& normal, const cv::Mat& mask)
{
    // Each dot becomes a ray from the camera centre, the ray is cut with the board plane, and the
    // cut is projected into the colour image, where `mask` can be read at that pixel. The result
    // refers to positions in `dots` and is in ascending order.
    std::vector<int> out;
    if (dots.empty())
        return out;
    std::vector<cv::Point3f> rays;
    camera.rayReconstruction(dots, rays, true);
    const cv::Vec3d c = camera.center();
    std::vector<cv::Point3f> hits;
    std::vector<int> index;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const cv::Vec3d r(rays[i].x, rays[i].y, rays[i].z);
        // A ray nearly parallel to the plane would divide by almost zero, so it is dropped. There
        // can then be fewer hits than dots, which is why `index` remembers the dot behind each
        // hit.
        const double den = normal.dot(r);
        if (std::abs(den) < 1e-12)
            continue;
        // With c = (0, 0, 0), point (0, 0, 0.5), normal (0, 0, 1) and r = (0.1, 0, 1), den is 1,
        // the factor is 0.5 and the hit is (0.05, 0, 0.5). The length of r cancels out.
        const cv::Vec3d x = c + (normal.dot(point - c) / den) * r;
        hits.emplace_back(static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2]));
        index.push_back(static_cast<int>(i));
    }
    std::vector<cv::Point2f> seen;
    if (!hits.empty())
        colour.projectPoints(hits, seen, true);
    for (std::size_t k = 0; k < seen.size(); ++k) {
        const int x = static_cast<int>(seen[k].x), y = static_cast<int>(seen[k].y);
        // The sign is tested on the float values because the cast truncates towards zero: -0.4
        // would become column 0 and pass as inside the image.
        if (seen[k].x >= 0 && seen[k].y >= 0 && x < mask.cols && y < mask.rows && mask.at<std::uint8_t>(y, x) != 0)
            out.push_back(index[k]);
    }
    return out;
}

} // namespace

// `outline` must hold four corners in the order overlayImageInContour expects; with another count
// the picture is left out and just the rendered overlay is drawn. `tvec` is read as 64-bit floats.
void InfieldRun::showBoardView(cv::Mat& shown, const cv::Matx33d& R, const cv::Mat& tvec,
                               const Tamv6m2p4i30t0::CameraSensor& colour, const std::vector<cv::Point2f>& outline) const
{
    // The board's pose in the colour camera's frame.
    const cv::Matx33d Rb = colour.rotation() * R;
    const cv::Vec3d tb = colour.rotation() * cv::Vec3d(tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2)) +
                         colour.translation();
    placeViewCamera(*m_overlay->camera(), Rb, tb);
    // The picture is warped in first, as it would otherwise cover what the overlay renders inside
    // the outline.
    overlayImageInContour(m_boardPicture, shown, outline);
    m_overlay->renderOverlayImage(shown);
}

// Processes frames until the countdown has passed once per entry of m_plan.targets. Storing is
// independent of that guidance: a frame within the distance range goes to storeFrame whichever
// target is current. Returns nothing when the targets are done, Stopped after a stop request and
// CaptureIncomplete when a grab failed.
std::optional<InfieldRunResult> InfieldRun::capture()
{
    VgCaptureCalibration calibration;
    m_device.getCalibration(calibration);
    const auto colourCamera = calibration.calibration(VgCaptureCalibration::kColor);
    const int n = static_cast<int>(m_plan.targets.size());
    int frameCounter = -1, current = 0, code = 1;
    Countdown countdown;
    bool done = false;
    while (!done) {
        ++frameCounter;
        // A failed grab ends the loop with `done` still false, whereas a failed retrieve further
        // down just skips the frame.
        if (!m_device.grab(true)) {
            KYR_LOG(1000, L" ERROR grab failed");
            break;
        }
        // With takeEveryXthFrame = 3, frames 0, 3 and 6 are processed. The others are still
        // grabbed and counted, so frameCounter numbers grabbed frames, not processed ones. The
        // option is a divisor and must not be 0.
        if (frameCounter % m_opt.takeEveryXthFrame != 0)
            continue;
        KYR_LOG(1000, L" retrieve...color");
        cv::Mat raw, ir0, ir1;
        // The single & runs all three retrievals even when an earlier one fails; && would skip the
        // rest.
        const bool ok = m_device.retrieve(raw, VgCaptureDevice::Color) & m_device.retrieve(ir0, VgCaptureDevice::IrRight) &
                        m_device.retrieve(ir1, VgCaptureDevice::IrLeft);
        // The stop is checked before the evaluation, so a stop request takes effect without this
        // frame being shown or stored.
        if (m_device.stopRequested() || getProgressStatus() != 0) {
            code = 2;
            break;
        }
        cv::Mat colour = RenderTools::colourToBgr(raw).clone();
        if (m_opt.doWhiteBalancing && ok)
            m_whiteBalance->frame(colour, currentColourGains(m_device));
        if (!ok || colour.empty()) {
            KYR_LOG(1000, L" ERROR Retrieve failed, frame skipped");
            show(colour);
            continue;
        }
        // Guidance is drawn on a copy; `colour` stays free of drawings because storeFrame
        // thresholds it and keeps it as the frame's image.
        cv::Mat shown = colour.clone();
        if (!m_board->detect(colour, colourCamera)) {
            // Fewer than six unknown markers are taken as no board in view; six or more as a
            // different board, and the text then names the expected board's ID.
            const String text = m_board->numUnkownMarker() < 6
                                    ? resourceText(InfieldText::kPointToPlate)
                                    : String::format(resourceText(InfieldText::kExpectedPlate).c_str(),
                                                     m_board->boardID());
            RenderTools::drawText(shown, text, 0x22, 0x22, cv::Scalar(20, 20, 128), 1.5, 2);
            KYR_LOG(1000, L" Error calculating position.");
            show(shown);
            continue;
        }

        // Guidance.
        cv::Vec3d planePoint, planeNormal;
        const double dist = m_board->detectColorPlane(colourCamera, planePoint, planeNormal);
        std::vector<cv::Point2f> outline2d;
        colourCamera->projectPoints(m_board->getCurrentContourPts(), outline2d, true);
        // The conversion rounds to whole pixels, which drawContours needs for the mask in
        // storeFrame; the warp in showBoardView keeps the unrounded corners.
        std::vector<cv::Point> outline(outline2d.begin(), outline2d.end());
        cv::Mat rvec, tvec;
        m_board->getOrientation(rvec, tvec);
        cv::Matx33d R;
        cv::Rodrigues(rvec, R);
        VgOrvandine::GrabData grab;
        m_device.getGrabData(grab);
        KYR_LOG(1000, L"color cam position xyz : %f %f %f  hubTemperatur %f", tvec.at<double>(0), tvec.at<double>(1),
                tvec.at<double>(2), static_cast<double>(grab.hubTemperature));
        // The board normal against the colour camera's optical axis.
        const cv::Matx33d Rc = colourCamera->rotation();
        // The third column of R is the board's z axis. Rc turns it into the colour camera's frame,
        // where the optical axis is (0, 0, 1).
        const cv::Vec3d normalInCamera = Rc * cv::Vec3d(R(0, 2), R(1, 2), R(2, 2));
        const double a = angleBetweenVectors({normalInCamera[0], normalInCamera[1], normalInCamera[2]}, {0, 0, 1});
        // Adding a quarter turn and wrapping at pi makes a normal towards the camera and one away
        // from it equal: a = 0 and a = pi both give pi/2. For a = 3.10 the sum 4.671 wraps to
        // 1.529, which is 0.042 from pi/2 and passes the 0.15 limit below; a = 0.2 does not.
        const double wrapped = PeriodicValue(a + std::numbers::pi / 2, std::numbers::pi).wrap(a + std::numbers::pi / 2);
        showBoardView(shown, R, tvec, *colourCamera, outline2d);
        const float target = m_plan.targets[static_cast<std::size_t>(current)];
        const bool distOk = std::abs(dist - target) < 0.05;
        const bool angleOk = std::abs(wrapped - std::numbers::pi / 2) < 0.15;
        const cv::Scalar colourOk = distOk && angleOk ? cv::Scalar(0, 200, 0) : cv::Scalar(0, 0, 200);
        cv::Mat layer = shown.clone();
        const cv::Point centre(shown.cols / 2, shown.rows / 2);
        cv::circle(layer, centre, 300, colourOk, 20, cv::LINE_AA);
        cv::circle(layer, centre, 150, colourOk, 20, cv::LINE_AA);
        // The countdown is told about each evaluated frame, good or bad, so the call must not move
        // into the branch for good frames.
        const bool captured = countdown.pass(distOk && angleOk, [] { progressBeep(0); });
        if (distOk && angleOk) {
            RenderTools::drawText(layer, String::format(L"%d", countdown.value), 0x22, 0x42, colourOk, 4.0, 10);
        } else if (!distOk) {
            // Distance comes before angle: the dot that marks a bad angle appears once the
            // distance fits. A board farther away than the target asks for DOWN, a nearer one for
            // UP.
            RenderTools::drawText(layer, String(dist - target >= 0 ? L"DOWN" : L"UP"), 0x22, 0x42, colourOk, 3.0, 10);
        } else {
            cv::circle(layer, centre, 30, colourOk, cv::FILLED);
        }
        // Where nothing was drawn, both images agree and the pixel keeps its value. A drawn value
        // of 200 over 100 becomes 0.7 * 100 + 0.3 * 200 = 130, so the camera picture shows through
        // the rings.
        cv::addWeighted(shown, 0.7, layer, 0.3, 0.0, shown);
        int y0 = 0;
        if (!distOk) {
            const String text = String::format(resourceText(InfieldText::kGoToDistance).c_str(), static_cast<double>(target));
            // Twice the text height moves the angle hint below this line: a height of 30 puts it
            // at row 160. Without a distance hint y0 stays 0 and the angle hint takes row 100.
            y0 = 2 * RenderTools::drawText(shown, text, cv::Point(shown.cols / 2, 100), 2, cv::Scalar(200, 200, 200), 1.5, 2).height;
        }
        if (!angleOk) {
            const cv::Size text = RenderTools::drawText(shown, resourceText(InfieldText::kViewConeExactly),
                                                        cv::Point(shown.cols / 2, y0 + 100), 2, cv::Scalar(200, 200, 200), 1.5, 2);
            // Right of the text, which is centred on the middle column and
            // hangs below its point; as high as the text and 10 pixels more.
            drawImageInset(shown, m_targetPicture, cv::Point(shown.cols / 2 + text.width / 2 + 40, y0 + 100 - 5),
                           text.height + 10);
        }
        if (captured) {
            m_overlay->markStepDone(current);
            progressBeep(0x30);
        }
        // `current` is raised only after the frame is shown, so this frame still displays the step
        // it has just completed.
        m_overlay->setCurrentStep(current, target);
        KYR_LOG(1000, L"currentTargetPerspective: %d", current);

        // Storage, inside the range.
        if (0.95 * m_plan.minDist < dist && dist < 1.05 * m_plan.maxDist)
            storeFrame(colour, ir0, ir1, dist, planePoint, planeNormal, outline, shown, frameCounter);
        m_overlay->drawDistanceBar(shown, dist);
        show(shown);

        if (captured) {
            ++current;
            // After the last target there is no entry to read an exposure from, so the setting is
            // left alone and the loop ends.
            if (current < n)
                m_device.setConstantIrExposureTime(CapturePlan::exposure(m_plan.targets[static_cast<std::size_t>(current)]));
            done = current >= n;
        }
    }
    // The ways out of the loop meet here, so an open recording is closed on success, stop and
    // failed grab alike.
    KyrQvr& writer = m_device.recordingWriter();
    if (writer.isWriteOpen())
        writer.close(true);
    m_whiteBalance->logStatistics();
    if (code == 2)
        return InfieldRunResult::Stopped;
    if (done)
        return std::nullopt;
    return InfieldRunResult::CaptureIncomplete;
}

// Builds two records of one view, `a` with the bright dots and `b` with the white-area dots, and
// files them under the distance bin if the view is steady and better than the stored one. False
// means the evaluation broke off; true means it ran to the end, not that the frame was kept. Dots
// are drawn into `shown`.
bool InfieldRun::storeFrame(const cv::Mat& colour, const cv::Mat& ir0, const cv::Mat& ir1, double dist,
                            const cv::Vec3d& planePoint, const cv::Vec3d& planeNormal,
                            const std::vector<cv::Point>& outline, cv::Mat& shown, int frameCounter)
{
    VgCaptureCalibration calibration;
    m_device.getCalibration(calibration);
    const auto colourCamera = calibration.calibration(VgCaptureCalibration::kColor);
    const double poseRMS = m_board->getRMS();
    std::vector<cv::Point2f> dots[2];
    std::vector<cv::Vec6f> values[2];
    if (!VgOrvandine::findDots(ir0, ir1, dots[0], dots[1], false, &values[0], &values[1], &m_device.options())) {
        RenderTools::drawText(shown, String(L"no laser dots"), cv::Point(500, 100), cv::Scalar(200, 200, 200), 2.0, 2);
        return false;
    }

    // White areas of the board in the colour image.
    cv::Mat mask = cv::Mat::zeros(colour.size(), CV_8U);
    cv::drawContours(mask, std::vector<std::vector<cv::Point>>{outline}, -1, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    // The stretch uses the darkest and brightest pixel inside the outline, so the fixed threshold
    // follows the lighting. If the board spans 40 to 200, a pixel of 100 becomes 96 and counts as
    // white, while 90 becomes 80 and does not.
    cv::normalize(grey, grey, 0, 255, cv::NORM_MINMAX, -1, mask);
    cv::threshold(grey, grey, 90, 255, cv::THRESH_BINARY);
    // The 7 x 7 erosion takes three pixels off the rim of white areas, keeping dots at a black
    // edge out. The minimum that follows removes whatever is bright outside the outline.
    cv::erode(grey, grey, cv::getStructuringElement(cv::MORPH_RECT, {7, 7}));
    cv::min(mask, grey, mask);

    std::vector<int> white[2], bright[2];
    const int channels[2] = {VgCaptureCalibration::kIr0, VgCaptureCalibration::kIr1};
    for (int k = 0; k < 2; ++k) {
        white[k] = whiteAreaDots(dots[k], *calibration.calibration(channels[k]), *colourCamera, planePoint, planeNormal, mask);
        std::vector<cv::Vec<float, 6>> v(values[k].begin(), values[k].end());
        // Both cameras must deliver bright dots, because the triangulation below needs the pair.
        if (!getBrightDotIdx(v, white[k], bright[k]))
            return false;
    }

    InFieldCalibrationDataFrame a, b;
    cv::Mat rvec, tvec;
    m_board->getOrientation(rvec, tvec);
    VgOrvandine::GrabData grab;
    m_device.getGrabData(grab);
    for (InFieldCalibrationDataFrame* f : {&a, &b}) {
        // cv::Mat copies share their pixels, so each record gets its own clone of the pose.
        f->rvec = rvec.clone();
        f->tvec = tvec.clone();
        f->frameIndex = frameCounter;
        f->temperature = grab.laserTemperature;
        f->poseRMS = poseRMS;
    }
    std::vector<cv::Point2f> brightDots[2];
    for (int k = 0; k < 2; ++k) {
        auto& d = k == 0 ? a.dots0 : a.dots1;
        auto& info = k == 0 ? a.dotsInfos0 : a.dotsInfos1;
        auto& wd = k == 0 ? b.dots0 : b.dots1;
        auto& winfo = k == 0 ? b.dotsInfos0 : b.dotsInfos1;
        for (int i : bright[k]) {
            brightDots[k].push_back(dots[k][static_cast<std::size_t>(i)]);
            d.emplace_back(dots[k][static_cast<std::size_t>(i)]);
            info.push_back(values[k][static_cast<std::size_t>(i)]);
        }
        for (int i : white[k]) {
            wd.emplace_back(dots[k][static_cast<std::size_t>(i)]);
            winfo.push_back(values[k][static_cast<std::size_t>(i)]);
        }
    }
    if (brightDots[0].empty() || brightDots[1].empty())
        return false;

    // The bright dots triangulated and matched to the projector.
    std::vector<cv::Point3f> points;
    std::vector<std::int32_t> flags;
    if (m_reconstructor.triangulatePoints(brightDots[0], brightDots[1], points, flags, true) == 0)
        return false;
    const auto& triples = m_reconstructor.getTripleCorrespondences();
    std::vector<InFieldCalibrationDataFrame::Point> c0, c1, cp;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Points and triples are numbered differently: getUsedCorrespondence leads from a point to
        // its triple, whose three indices pick the dots in both cameras and the projector. c0, c1
        // and cp thus run parallel to `points`.
        const auto& t = triples.at(static_cast<std::size_t>(m_reconstructor.getUsedCorrespondence(static_cast<int>(i))));
        c0.emplace_back(m_reconstructor.getCam0Coordinate(t.idx0));
        c1.emplace_back(m_reconstructor.getCam1Coordinate(t.idx1));
        cp.emplace_back(m_reconstructor.getProjectorCoordinate(t.idx2));
    }
    a.wavelengthCompInfo = b.wavelengthCompInfo = m_reconstructor.accumulatedWavelengthCompInfo();
    const std::vector<int> onBoard = m_board->getPtsOnBoard(points, 0.07);
    if (onBoard.size() < 10)
        return false;
    // The bright dots gathered above served as input for the triangulation. They give way to the
    // matched ones on the board, so that one index means the same dot in dots0, dots1 and
    // dotsProj.
    a.dots0.clear();
    a.dots1.clear();
    std::vector<cv::Point3f> kept;
    for (int i : onBoard) {
        a.dots0.push_back(c0[static_cast<std::size_t>(i)]);
        a.dots1.push_back(c1[static_cast<std::size_t>(i)]);
        a.dotsProj.push_back(cp[static_cast<std::size_t>(i)]);
        kept.push_back(points[static_cast<std::size_t>(i)]);
    }
    for (const auto& [id, m] : m_board->getMarkerCoordinates())
        for (InFieldCalibrationDataFrame* f : {&a, &b}) {
            f->detectedMarkerCoords.emplace_back(m.correctedCenter());
            f->detectedMarkerCoordIDs.push_back(id);
        }

    // Steadiness against the last evaluated frame.
    const auto pose = InFieldFitHelper::cvTrafoToQuarnTrafo(b.rvec, b.tvec);
    cv::Mat now(4, 4, CV_64F);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            now.at<double>(r, c) = pose(r, c);
    const cv::Mat z = (cv::Mat_<double>(4, 1) << 0, 0, 1, 1);
    // Follows the point one unit along the board's z axis from the previous pose to this one, so a
    // shift and a tilt both count: a pure shift of 0.02 gives 0.02, a pure tilt of 0.03 rad about
    // 0.03. A turn about that axis goes unnoticed. m_previousPose must already be a 4 x 4 matrix
    // of 64-bit floats.
    const double moved = cv::norm(cv::Mat(now * z - m_previousPose * z));
    // Updated even after too large a move, so that the next frame is measured against this one and
    // a board held still again is soon accepted. Frames that returned earlier leave it unchanged.
    m_previousPose = now;
    if (moved <= 0.05) {
        const double quality = m_board->getOrientationTestQuality();
        a.poseQuality = b.poseQuality = quality;
        KYR_LOG(1000, L" fr %d board quality: %f ", static_cast<int>(m_all.frames.size()), quality);
        const int bin = distanceBin(dist, m_plan.minDist, m_opt.distGap);
        const auto stored = m_all.frames.find(bin);
        // Lower is better, and values of 0 or less are rejected. With 0.8 stored in the bin, 0.5
        // replaces it and 0.9 does not.
        if (quality > 0 && (stored == m_all.frames.end() || quality < stored->second.poseQuality)) {
            a.image = colour.clone();
            b.image = colour.clone();
            a.mappedKey = b.mappedKey = bin;
            // Both collections change together under the same bin, so an entry in m_bright belongs
            // to the same view as its partner in m_all. `a` and `b` are moved from and must not be
            // read afterwards.
            m_all.frames[bin] = std::move(b);
            m_bright.frames[bin] = std::move(a);
        }
    }
    std::vector<cv::Point2f> seen;
    // `kept` is a separate list, so the matched dots can be drawn whether or not the records were
    // moved away. They also appear for views that were not stored.
    if (!kept.empty())
        colourCamera->projectPoints(kept, seen, true);
    for (const cv::Point2f& p : seen)
        cv::circle(shown, p, 2, cv::Scalar(0, 0, 255), 1, cv::LINE_8);
    return true;
}

} // namespace KyrInfield
