/*
 * Turns the DOE design into the rig's true beam table, from which the lit dot patterns and the
 * device calibration's beam matrix are then taken.
 */
#include "sim/calibration/RigTruth.h"

#include <cmath>

namespace sim {

namespace {

double quadratic(const cv::Vec3d& c, cv::Point2d p) { return c[0] * p.x * p.x + c[1] * p.y * p.y + c[2] * p.x * p.y; }

} // namespace

RigTruth makeRigTruth(const RigTruthConfig& config)
{
    RigTruth truth;
    truth.config = config;
    truth.rig = makeScannerRig(config.cameras);
    truth.doe = makeDoePattern(config.doe);
    // A clone, since assigning a cv::Mat shares its data and the writes below would change the
    // design. Columns 0 and 3 keep the design's values.
    truth.beams = truth.doe.design.clone();
    const double c = std::cos(config.beamRotation) * config.beamScale;
    const double s = std::sin(config.beamRotation) * config.beamScale;
    for (int k = 0; k < truth.beams.rows; ++k) {
        const cv::Point2d d = truth.doe.position(k);
        // With the default settings a beam at (100, 0) moves to about (100.306, 0.299); (0, 0)
        // stays put.
        truth.beams.at<double>(k, 1) = c * d.x - s * d.y + quadratic(config.beamQuadraticX, d);
        truth.beams.at<double>(k, 2) = s * d.x + c * d.y + quadratic(config.beamQuadraticY, d);
    }
    return truth;
}

LitPattern RigTruth::litPattern(bool brightOnly) const
{
    LitPattern lit;
    // The central beam goes first and is lit even in a bright-only pattern; the loop skips it so
    // that it is not listed twice.
    lit.beamOfRow.push_back(doe.centre());
    for (int k = 0; k < beamCount(); ++k)
        if (k != doe.centre() && (!brightOnly || doe.isBright(k)))
            lit.beamOfRow.push_back(k);
    lit.pattern.beams.create(static_cast<int>(lit.beamOfRow.size()), 3, CV_64F);
    for (int row = 0; row < lit.pattern.beams.rows; ++row) {
        const int k = lit.beamOfRow[static_cast<std::size_t>(row)];
        lit.pattern.beams.at<double>(row, 0) = doe.isBright(k) ? config.brightBrightness : config.dimBrightness;
        lit.pattern.beams.at<double>(row, 1) = beam(k).x;
        lit.pattern.beams.at<double>(row, 2) = beam(k).y;
    }
    return lit;
}

VgCaptureCalibration RigTruth::calibration(const std::string& serial) const
{
    VgCaptureCalibration calibration = makeRigCalibration(rig, DotPattern{}, Vek_1_1::String::fromUtf8(serial));
    calibration.setCustomMatrix(Vek_1_1::String(L"laser_beams"), beams);
    return calibration;
}

} // namespace sim
