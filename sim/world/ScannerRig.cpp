/*
 * Builds the rig's four sensors from a configuration and packs them, with the beam table and the
 * serial, into a calibration. Sensors are placed by position and axes in the rig frame but store
 * the opposite mapping, from rig to sensor. The calibration can restate these poses relative to
 * the colour camera, and the inverse of the colour pose leads from there back to rig coordinates.
 */
#include "sim/world/ScannerRig.h"

#include <cmath>

namespace sim {

using Tamv6m2p4i30t0::CameraSensorSimpleCV;

namespace {

// A positive angle leans the z axis towards +x: 1.5 degrees moves it to about (0.026, 0, 0.9997).
cv::Matx33d turnAboutY(double degrees)
{
    const double a = degrees * CV_PI / 180.0;
    return {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
}

// A sensor at `position` in the rig frame whose axes are turned by `sensorToRig`.
ScannerRig::Sensor placeSensor(double focal, cv::Size size, const cv::Vec<double, 5>& distortion,
                               const cv::Vec3d& position, const cv::Matx33d& sensorToRig, bool centred = true)
{
    // Pixel centres lie at integer coordinates, so the middle of 1280 columns is 639.5, not 640.
    const cv::Matx33d K(focal, 0, centred ? (size.width - 1) / 2.0 : 0.0, 0, focal,
                        centred ? (size.height - 1) / 2.0 : 0.0, 0, 0, 1);
    // The transpose inverts the rotation, and this translation makes the sensor's own position map
    // to zero.
    const cv::Matx33d R = sensorToRig.t();
    const cv::Vec3d t = -(R * position);
    return std::make_shared<CameraSensorSimpleCV>(cv::Mat(K), cv::Mat(distortion), cv::Mat(R), cv::Mat(t), size);
}

// `sensor` with its pose taken relative to `origin` (world to sensor in the
// origin's coordinates): the device's calibration puts the colour camera at
// the origin, so the points it triangulates are colour-camera points.
ScannerRig::Sensor relativeTo(const ScannerRig::Sensor& sensor, const ScannerRig::Sensor& origin)
{
    // Undoing the origin's pose and then applying the sensor's gives this rotation and
    // translation. For the origin sensor itself the result is the identity with zero translation,
    // up to rounding.
    const cv::Matx33d R = sensor->rotation() * origin->rotation().t();
    const cv::Vec3d t = sensor->translation() - R * origin->translation();
    return std::make_shared<CameraSensorSimpleCV>(cv::Mat(sensor->cameraMatrix()), cv::Mat(sensor->distortion()),
                                                  cv::Mat(R), cv::Mat(t), sensor->imageSize());
}

} // namespace

ScannerRig::Sensor ScannerRig::sensor(int channel) const
{
    switch (channel) {
    case VgCaptureCalibration::kColor:
    case VgCaptureCalibration::kColorUncorrected:
        return color;
    case VgCaptureCalibration::kIr0:
        return ir0;
    case VgCaptureCalibration::kIr1:
        return ir1;
    case VgCaptureCalibration::kProjector:
        return projector;
    default:
        return nullptr;
    }
}

// The stored pose maps rig to colour camera, hence the inverse.
Pose ScannerRig::colourToRig() const { return Pose{color->rotation(), color->translation()}.inverse(); }

ScannerRig makeScannerRig(const RigConfig& config)
{
    ScannerRig rig;
    const double half = config.baseline / 2.0;
    // Camera 0 is the right one: it sits at +x and turns left (towards -x) to converge.
    rig.ir0 = placeSensor(config.irFocal, config.irSize, config.irDistortion, {half, 0, 0}, turnAboutY(-config.toeInDeg));
    rig.ir1 = placeSensor(config.irFocal, config.irSize, config.irDistortion, {-half, 0, 0}, turnAboutY(config.toeInDeg));
    rig.color = placeSensor(config.colorFocal, config.colorSize, config.colorDistortion, config.colorPosition,
                            cv::Matx33d::eye());
    // The projector has no image, so its principal point is set to (0, 0); centring on an empty
    // size would put it at (-0.5, -0.5).
    rig.projector = placeSensor(1000.0, cv::Size(0, 0), cv::Vec<double, 5>::all(0.0), config.projectorPosition,
                                cv::Matx33d::eye(), false);
    return rig;
}

VgCaptureCalibration makeRigCalibration(const ScannerRig& rig, const DotPattern& pattern, const Vek_1_1::String& serial,
                                        bool colourAtOrigin)
{
    // With `colourAtOrigin` false the calibration shares the rig's own sensor objects; otherwise
    // it gets new ones and the rig stays unchanged.
    const auto placed = [&](const ScannerRig::Sensor& sensor) {
        return colourAtOrigin ? relativeTo(sensor, rig.color) : sensor;
    };
    VgCaptureCalibration calibration;
    // Placed once, so that both colour channels hold the same sensor object.
    const ScannerRig::Sensor color = placed(rig.color);
    calibration.setCameraCalibration(VgCaptureCalibration::kColor, color);
    calibration.setCameraCalibration(VgCaptureCalibration::kColorUncorrected, color);
    calibration.setCameraCalibration(VgCaptureCalibration::kIr0, placed(rig.ir0));
    calibration.setCameraCalibration(VgCaptureCalibration::kIr1, placed(rig.ir1));
    calibration.setCameraCalibration(VgCaptureCalibration::kProjector, placed(rig.projector));
    calibration.setCustomMatrix(Vek_1_1::String(L"laser_beams"), pattern.beams);
    calibration.serialNumber(serial);
    return calibration;
}

} // namespace sim
