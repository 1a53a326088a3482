/*
 * Runs the capture's dots through the reconstructor again after a calibration change and builds
 * corrected calibrations. updateCorrespondences first brings the reconstructor to the new
 * calibration, then takes the frames one by one: triangulate, move the points into board
 * coordinates by the frame's pose, keep those near the board plane and store their camera and
 * projector coordinates in a copy of the frame. getCorrectedCalibration chains four modifiers over
 * one copy, so each starts from what the ones before it wrote.
 */
#include "src/Infield/InfieldCorrespondences.h"

#include "src/Base/VgLogging.h"
#include "src/Infield/CalibrationModifiers.h"
#include "src/Infield/InfieldLoopHelpers.h"

#include <cmath>
#include <stdexcept>

void updateCorrespondences(Reconstructor_laserdots_3D& reconstructor, const VgCaptureCalibration& calibration,
                           const InFieldCalibrationDataAll& input, InFieldCalibrationDataAll& output,
                           bool usePatternCompensation)
{
    // The output's frames are cleared before the input's are read, so one object in both roles
    // would lose its whole capture.
    if (&input == &output) throw std::invalid_argument("updateCorrespondences needs an output apart from its input");
    reconstructor.setTriangulateWithProjector(true);
    // The calibration's beam table, as the scanner's reconstruction takes it.
    const cv::Mat beams = calibration.getCustomMatrix(Vek_1_1::String(L"laser_beams"));
    reconstructor.hasLaserBeams = beams.rows >= 1;
    // The compensation state in effect stays across the new calibration.
    const WavelengthCompensationFit::WavelengthCompInfo state = reconstructor.accumulatedWavelengthCompInfo();
    reconstructor.setCalibrationAndPrepare(calibration);
    if (reconstructor.hasLaserBeams) reconstructor.set_LaserBeamsFromCalib(beams);
    reconstructor.updateProjectorPtsToPatternCompensationState(state);
    reconstructor.useBrightOnly(input.brightOnly);
    reconstructor.preparation();
    output.frames.clear();

    for (const auto& [key, frame] : input.frames) {
        if (usePatternCompensation) reconstructor.updateProjectorPtsToPatternCompensationState(frame.wavelengthCompInfo);
        std::vector<cv::Point2f> dots0(frame.dots0.begin(), frame.dots0.end()), dots1(frame.dots1.begin(), frame.dots1.end());
        std::vector<cv::Point3f> points;
        std::vector<std::int32_t> flags;
        if (reconstructor.triangulatePoints(dots0, dots1, points, flags, false) == 0) {
            KYR_LOG(1, L"Error triangulating points after bright optimization.");
            continue;
        }
        const auto& triples = reconstructor.getTripleCorrespondences();
        const std::vector<cv::Point3f> onBoard = transformByInversePose(frame.rvec, frame.tvec, points);
        std::vector<InFieldCalibrationDataFrame::Point> c0, c1, cp;
        for (std::size_t i = 0; i < onBoard.size(); ++i) {
            // Written as a negated "less than" so that a point whose z is NaN is dropped too.
            if (!(std::abs(static_cast<double>(onBoard[i].z)) < kOnBoardDistance)) continue;
            // Point i is not triple i: getUsedCorrespondence gives the index of the triple behind
            // the point, and at() throws if that index lies outside the list.
            const auto& t = triples.at(static_cast<std::size_t>(reconstructor.getUsedCorrespondence(static_cast<int>(i))));
            const cv::Point2f a = reconstructor.getCam0Coordinate(t.idx0);
            const cv::Point2f b = reconstructor.getCam1Coordinate(t.idx1);
            const cv::Point2f p = reconstructor.getProjectorCoordinate(t.idx2);
            c0.emplace_back(a.x, a.y);
            c1.emplace_back(b.x, b.y);
            cp.emplace_back(p.x, p.y);
        }
        // The three lists grow together, so the size of one stands for all: 9 points drop the
        // frame, 10 keep it.
        if (static_cast<int>(c0.size()) < kMinOnBoardPoints) continue;
        InFieldCalibrationDataFrame kept = frame;
        kept.dots0 = std::move(c0);
        kept.dots1 = std::move(c1);
        kept.dotsProj = std::move(cp);
        output.frames.emplace(key, std::move(kept));
    }
}

VgCaptureCalibration getCorrectedCalibration(const VgCaptureCalibration& calibration, double xSymmRotation,
                                             double ySymmRotation, double xTranslationRel, double yTranslationRel)
{
    VgCaptureCalibration result = calibration;
    // The modifier argument is built on `result` just before each call and the changed sensors are
    // written back before the next one is built. Reordering the calls below therefore changes
    // which calibration each correction is computed from.
    const auto apply = [&result](const ParameterToModifiedCalib& modifier, double value) {
        const Eigen::VectorXd p = Eigen::VectorXd::Constant(1, value);
        for (const auto& [channel, sensor] : modifier.getModifiedCalibs(p)) result.setCameraCalibration(channel, sensor);
    };
    apply(YSymmRotation(&result, {}), ySymmRotation);
    apply(XSymmRotation(&result), xSymmRotation);
    apply(TranslationModifierRel(&result, TranslationModifier::AxisX, true, {}), xTranslationRel);
    apply(TranslationModifierRel(&result, TranslationModifier::AxisY, true, {}), yTranslationRel);
    return result;
}
