// Whether the calculator's views can determine the cameras: observations
// that are not numbers, the board planes each camera saw, and the
// determinacy of the solved parameters.
#include "src/Calibration/CalibrationCalculator.h"

#include "src/Base/VgLogging.h"
#include "src/Calibration/CalibrationFitSolver.h"
#include "src/Calibration/CalibrationViewSet.h"

#include <cmath>
#include <map>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

constexpr int kMinPlaneMarkers = 4; // markers of a board in one image that give it a pose

bool finite(const cv::Vec2d& v) { return std::isfinite(v[0]) && std::isfinite(v[1]); }

} // namespace

void CalibrationCalculator::note(const String& text)
{
    KYR_LOG(5, L"%s", text.c_str());
    m_notes.push_back(text);
}

// Returns the error code so that a caller can store the text, log it and leave in one statement.
int CalibrationCalculator::refuse(const String& text)
{
    m_refusal = text;
    KYR_LOG(1, L"calibration refused: %s; the cameras keep their previous calibration", text.c_str());
    return -1;
}

// Tests the centre and both ellipse axes, for infinity as well as NaN. The observations are only
// deactivated, so the list keeps its length and order, and those already inactive are not
// reported. Counting per image first gives one note per frame and camera instead of one per
// marker.
void CalibrationCalculator::leaveOutNotNumbers()
{
    std::map<std::pair<int, int>, int> perImage; // (frame, camera) -> count
    for (const auto& o : m_observations)
        if (o && !o->Deactivated() &&
            (!finite(o->RawEllipseCenter()) || !std::isfinite(o->ellipse().size.width) ||
             !std::isfinite(o->ellipse().size.height))) {
            o->Deactivated(true);
            ++perImage[{o->FrameID(), o->CameraID()}];
        }
    for (const auto& [image, count] : perImage)
        note(String::format(L"frame %d, camera %d: %d marker centres are not numbers and were left out", image.first,
                            image.second, count));
}

// Works on the start poses, before any solving, and returns the text for the first camera that
// fails. A camera that saw 2 boards in each of 3 frames has up to 6 planes; a board with only 3
// active markers in an image does not count as one.
String CalibrationCalculator::undeterminedViews() const
{
    // Per camera, the board planes it saw: (frame, board) with a pose each and enough markers.
    std::map<int, std::map<std::pair<int, int>, int>> seen;
    // Only frames and boards that have a pose are counted, so the two lookups below find one for
    // every plane.
    for (const auto& o : m_observations)
        if (o && o->active() && m_systemPositioner->hasFrame(o->FrameID()) && m_boardsPositioner->hasPosition(o->BoardID()))
            ++seen[o->CameraID()][{o->FrameID(), o->BoardID()}];
    for (const auto& [channel, camera] : m_camsModifier->cameras()) {
        std::vector<cv::Mat> normals; // as rotation vectors of board to rig
        // For a camera without any counted observation, seen[channel] creates an empty entry; it
        // then goes into the verdict with 0 planes instead of being passed over.
        for (const auto& [plane, count] : seen[channel]) {
            if (count < kMinPlaneMarkers)
                continue;
            // Applied right to left: board to reference board, then reference board to rig.
            const Tam::Trafo pose =
                m_systemPositioner->getFrame(plane.first) * m_boardsPositioner->getBoardPosition(plane.second);
            // The second argument copies the values; without it the Mat would refer to a vector
            // that does not outlive this iteration.
            normals.push_back(cv::Mat(pose.rvec(), true));
        }
        calibration_views::Verdict v = calibration_views::countViews(static_cast<int>(normals.size()));
        // The tilt is checked only once there are enough planes, so the text names the lack of
        // planes first.
        if (v.determined)
            v = calibration_views::checkTilt(normals);
        if (!v.determined)
            return String::format(L"camera %d: ", channel) + v.missing;
    }
    return String();
}

// Walks the layout of the parameter vector: per camera 9 intrinsics and, except for the reference
// camera, 6 pose values; then 6 per free board, then 6 per frame. A change of the fit's layout
// must be repeated here and in undeterminedParameters. Example: with the reference camera first,
// the third camera starts at 9 + 15 = 24, so index 25 is its fy.
String CalibrationCalculator::parameterName(Eigen::Index index) const
{
    static const wchar_t* const kIntrinsics[] = {L"fx", L"fy", L"cx", L"cy", L"k1", L"k2", L"p1", L"p2", L"k3"};
    Eigen::Index at = 0;
    for (const auto& [channel, camera] : m_camsModifier->cameras()) {
        const Eigen::Index size = channel == m_camsModifier->referenceChannel() ? 9 : 15;
        if (index < at + size) {
            const Eigen::Index k = index - at;
            return k < 9 ? String::format(L"%ls of camera %d", kIntrinsics[k], channel)
                         : String::format(L"the pose of camera %d in the rig", channel);
        }
        at += size;
    }
    for (int board : m_boardsPositioner->getBoardIDs()) {
        // Boards that are fixed or have no position own no parameters, so they are skipped without
        // moving the offset.
        if (!m_boardsPositioner->hasPosition(board) || m_boardsPositioner->isFixed(board))
            continue;
        if (index < at + 6)
            return String::format(L"the pose of board %d", board);
        at += 6;
    }
    for (const auto& [frame, pose] : m_systemPositioner->getAllFrames()) {
        if (index < at + 6)
            return String::format(L"the pose of frame %d", frame);
        at += 6;
    }
    return String::format(L"parameter %d", static_cast<int>(index));
}

// Takes the solved parameters and returns the first reason found, or an empty text. Rank
// deficiency is looked at first; the standard deviations are read only when the normal matrix has
// full rank.
String CalibrationCalculator::undeterminedParameters(const Eigen::VectorXd& x) const
{
    const Fit fit = makeFit();
    const calibration_fit::Determinacy d = calibration_fit::determinacy(fit, x);
    if (d.rankDeficient)
        return String(L"the views do not determine ") + parameterName(d.weakest) +
               String(L" (the normal matrix is rank-deficient): more views, tilted and spread over the image");
    Eigen::Index at = 0;
    for (const auto& [channel, camera] : m_camsModifier->cameras()) {
        const double f = std::abs(x[at]);
        const double width = camera->imageSize().width > 0 ? camera->imageSize().width : 1280.0;
        // The worse of fx and fy, relative to fx. With f = 1500 px a deviation of 12 px is 0.8 %
        // and passes a limit of 1 %, while 18 px is 1.2 % and is refused.
        const double sf = std::max(d.deviations[at], d.deviations[at + 1]) / f;
        const double sc = std::max(d.deviations[at + 2], d.deviations[at + 3]) / width;
        // Written as a negated <= so that a NaN deviation is refused too; a plain > would let it
        // through.
        if (!(sf <= calibration_views::kMaxFocalDeviation))
            return String::format(L"camera %d: the focal length is not determined: its standard deviation is %.3g %% "
                                  L"of %.1f px, at most %.3g %% allowed",
                                  channel, 100.0 * sf, f, 100.0 * calibration_views::kMaxFocalDeviation);
        if (!(sc <= calibration_views::kMaxCentreDeviation))
            return String::format(L"camera %d: the principal point is not determined: its standard deviation is %.3g "
                                  L"%% of the image width, at most %.3g %% allowed",
                                  channel, 100.0 * sc, 100.0 * calibration_views::kMaxCentreDeviation);
        // The same step as in parameterName: the reference camera has no pose parameters.
        at += channel == m_camsModifier->referenceChannel() ? 9 : 15;
    }
    return String();
}
