/*
 * Collects two parallel lists over all frames, the recorded projector coordinates of the dots and
 * the places where their triangulated points project to, and hands both to a single fit. Frames
 * are not fitted one by one, so a frame with many usable dots contributes more pairs than a sparse
 * one. The resulting state can then be folded into a running sum with accumulateCompInfo.
 */
#include "src/Infield/InfieldPatternCompensation.h"

#include "src/Infield/InFieldCalibrationReliability.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace KyrInfield {

CompInfo fitWavelengthCompensation(const VgCaptureCalibration& calibration, const InFieldCalibrationDataAll& capture)
{
    cv::Mat beams = calibration.getCustomMatrix(Vek_1_1::String(L"laser_beams"));
    if (beams.empty() || beams.cols < 3)
        throw std::invalid_argument("pattern compensation: the calibration has no beam table \"laser_beams\" "
                                    "(at least three columns) to take the pattern centre from");
    // at<float> reads the raw elements without converting them, so the matrix has to hold 32-bit
    // floats before the centre is taken from it.
    beams.convertTo(beams, CV_32F);
    const cv::Point2d centre(beams.at<float>(0, 1), beams.at<float>(0, 2));
    const auto projector = calibration.calibration(VgCaptureCalibration::kProjector);
    if (!projector) throw std::invalid_argument("pattern compensation: the calibration has no sensor 31");

    std::vector<cv::Point2f> nominal, observed;
    for (const auto& [key, frame] : capture.frames) {
        const InFieldCalibrationReliability::Points3 points = InFieldCalibrationReliability::triangulatePoints(frame, calibration);
        if (points.empty()) continue;
        // A longer dotsProj is accepted and its surplus ignored; a shorter one would let the
        // lookup through index below read past its end.
        if (frame.dotsProj.size() < points.size())
            throw std::invalid_argument("pattern compensation: frame " + std::to_string(key) + " has " +
                                        std::to_string(points.size()) + " dot pairs but " +
                                        std::to_string(frame.dotsProj.size()) + " projector coordinates");
        std::vector<cv::Point3f> p;
        // Original position of each kept point, needed because dropping non-finite points shifts
        // the rest: if point 1 of 0, 1, 2 is dropped, index is {0, 2} and q[1] pairs with
        // dotsProj[2].
        std::vector<std::size_t> index;
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z)) continue;
            p.emplace_back(static_cast<float>(points[i].x), static_cast<float>(points[i].y), static_cast<float>(points[i].z));
            index.push_back(i);
        }
        std::vector<cv::Point2f> q;
        if (!p.empty()) projector->projectPoints(p, q, true, false);
        for (std::size_t k = 0; k < q.size() && k < index.size(); ++k) {
            observed.push_back(q[k]);
            nominal.emplace_back(frame.dotsProj[index[k]][0], frame.dotsProj[index[k]][1]);
        }
    }
    // The model holds the nominal dots and the fit receives the observed ones, matched by
    // position, so both lists must be filled together and in the same order.
    const WavelengthCompensationFit model(nominal, centre);
    WavelengthCompensationFit::FitParams params;
    params.numDiffDelta = kCompensationDiffStep;
    params.maxFev = kCompensationMaxEvaluations;
    // About 1.5e-8 for double.
    params.xtol = std::sqrt(std::numeric_limits<double>::epsilon());
    return model.fit(observed, CompInfo::identity(), params);
}

// The shift of `b` is added as it stands, neither turned nor scaled by `a`, so apart from rounding
// the order of accumulation does not matter. Scales 1.001 and 1.002 give 1.003002.
void accumulateCompInfo(CompInfo& a, const CompInfo& b)
{
    a.translation[0] += b.translation[0];
    a.translation[1] += b.translation[1];
    a.setRotation(a.rotation + b.rotation);
    a.scale *= b.scale;
}

} // namespace KyrInfield
