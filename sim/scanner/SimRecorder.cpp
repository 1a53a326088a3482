/*
 * Renders a planned path through a scene frame by frame and writes the images with their capture
 * settings as a scanner recording. The plan is checked first, then the scene, rig and renderers
 * are built from it, and the calibration and scene files are written ahead of the recording. Each
 * frame takes its pose from the path, and the same pose feeds the three images and the list of
 * true poses. That list becomes the trajectory file once the recording is closed, so a failure on
 * the way leaves the earlier files without it.
 */
#include "sim/scanner/SimRecorder.h"

#include "KyrDevice/VgCaptureCalibration.h"
#include "KyrFile/KyrQvr.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/ColourRenderer.h"
#include "sim/world/IrRenderer.h"
#include "sim/world/Random.h"
#include "sim/world/SceneFile.h"
#include "sim/world/TrackingScene.h"
#include "sim/world/TumTrajectory.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace KyrSim {

namespace {

constexpr int kStandardCaptureMode = 0;
constexpr std::uint8_t kColourGains[3] = {10, 0, 17}; // red, green, blue as the factory stores them

// Two characters of the model and the serial padded to six digits: model "02" with serial 42 gives
// "02000042". The result names the calibration file and is also stored in the calibration and the
// recording, so the three agree.
std::string serialText(const RecordingPlan& plan)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2s%06d", plan.model.c_str(), plan.serial);
    return text;
}

// The name becomes the last component of three paths, with an extension appended, so separators,
// an empty name and the two dot names are refused.
void checkName(const std::string& name)
{
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
        throw std::invalid_argument("a recording's name is a plain file name: '" + name + "'");
}

} // namespace

RecordingFiles writeRecording(const RecordingPlan& plan, const std::filesystem::path& folder, const std::string& name,
                              const std::function<void(int, int)>& progress)
{
    checkName(name);
    if (plan.serial < 0 || plan.serial > 999999 || plan.model.size() != 2)
        throw std::invalid_argument("a scanner's model has two letters and its serial six digits");
    // Written as a negated comparison so that a NaN is refused as well.
    if (!(plan.clockStartSeconds > 0))
        throw std::invalid_argument("the scanner's clock starts after 0");
    const ScanTrajectory path(plan.path);
    const std::vector<PathFrame> frames = path.frames(plan.dropFirst, plan.dropCount);
    const sim::Scene scene = plan.scene ? *plan.scene : sim::makeTrackingScene(plan.sceneSeed);
    const sim::ScannerRig rig = sim::makeScannerRig(plan.rig);
    const sim::DotPattern pattern = sim::makeDotPattern();
    const sim::IrRenderer ir(rig, pattern);
    const sim::ColourRenderer colour(rig.color);

    std::error_code ec;
    // Judged by the error code, because the return value is also false when the folder already
    // exists.
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw std::runtime_error("cannot create " + folder.string() + ": " + ec.message());
    const std::string serial = serialText(plan);
    RecordingFiles files;
    files.recording = folder / (name + ".qvr");
    files.trajectory = folder / (name + ".tum");
    files.scene = folder / (name + ".scene");
    files.calibration = folder / ("ORVANDINE_" + serial + ".xml");

    if (!sim::makeRigCalibration(rig, pattern, Vek_1_1::String::fromUtf8(serial))
             .saveFile(Vek_1_1::String(files.calibration.wstring())))
        throw std::runtime_error("cannot write the calibration " + files.calibration.string());
    sim::writeSceneFile(files.scene.string(), scene);

    KyrQvr writer;
    if (!writer.writeOpen(files.recording.string()))
        throw std::runtime_error("cannot write the recording " + files.recording.string() + ": " + writer.lastError());
    const cv::Size colourSize = rig.color->imageSize(), irSize = rig.ir0->imageSize();
    // The channels are declared once, before the first frame. Both infrared channels take the size
    // of ir0, so ir1 has to have the same one.
    writer.addChannel(VgCaptureCalibration::kColor, colourSize.width, colourSize.height, KyrQvr::kGrey);
    writer.addChannel(VgCaptureCalibration::kIr0, irSize.width, irSize.height, KyrQvr::kGrey);
    writer.addChannel(VgCaptureCalibration::kIr1, irSize.width, irSize.height, KyrQvr::kGrey);
    writer.setDeviceType("ORVANDINE");
    writer.setSerialNumber(serial);
    // Reference and actual temperature are the same here, which gives a scale of 1. The value goes
    // into the recording's header and into the rendered dot pattern, so the two must come from
    // this one variable.
    const float scale = static_cast<float>(sim::PatternState::wavelengthScale(plan.laserTemperature, 1.0,
                                                                              plan.laserTemperature));
    writer.setStartTemperatureAndWavelengthScale({static_cast<float>(plan.laserTemperature), scale});

    std::vector<sim::StampedPose> truth;
    truth.reserve(frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const PathFrame& f = frames[k];
        const sim::Pose pose = WorldImageSource::rigPose(path.pose(f.seconds()));
        const double stamp = plan.clockStartSeconds + f.seconds();

        sim::IrExposure irExposure;
        irExposure.laserPower = plan.laserPower;
        irExposure.exposureMs = plan.irExposureMs;
        irExposure.pattern.scale = scale;
        // The beams are cast once per frame and used for both infrared images, so both cameras see
        // the same dots on the same surfaces.
        const std::vector<sim::BeamHit> beams = ir.castBeams(scene, pose, irExposure.pattern);
        // The seed is made from the path's seed, the frame's index and the channel, so noise
        // differs between cameras and frames yet repeats from run to run. It uses f.index, not the
        // loop counter k, which only counts written frames.
        irExposure.seed = sim::hashKey(plan.path.seed, f.index, VgCaptureCalibration::kIr0);
        const sim::IrImage right = ir.render(VgCaptureCalibration::kIr0, scene, pose, irExposure, beams);
        irExposure.seed = sim::hashKey(plan.path.seed, f.index, VgCaptureCalibration::kIr1);
        const sim::IrImage left = ir.render(VgCaptureCalibration::kIr1, scene, pose, irExposure, beams);

        sim::ColourExposure colourExposure;
        // The sine runs through three periods per loop. With 300 frames, a mean of 10 ms and a
        // swing of 0.2, frame 25 gets 12 ms and frame 75 gets 8 ms.
        colourExposure.exposureMs =
            plan.colourExposureMs *
            (1.0 + plan.colourExposureSwing * std::sin(6.0 * std::numbers::pi * f.index / plan.path.frames));
        colourExposure.gain = plan.colourGain;
        colourExposure.seed = sim::hashKey(plan.path.seed, f.index, VgCaptureCalibration::kColor);
        const cv::Mat raw = sim::mosaicBayer(colour.render(scene, pose, colourExposure).image);

        // Opens the frame that the settings and images below belong to; flushFrame ends it.
        writer.newFrame(stamp, 0);
        writer.setCaptureMode(kStandardCaptureMode);
        const auto t = static_cast<float>(plan.laserTemperature);
        writer.setTemperatures(t, t);
        writer.currentFrameColorGains(static_cast<std::uint8_t>(std::lround(plan.colourGain)), kColourGains[0],
                                      kColourGains[1], kColourGains[2]);
        writer.currentFrameIrGain(0);
        writer.currentFrameColorExposureTime(static_cast<float>(colourExposure.exposureMs));
        writer.currentFrameIrExposureTime(static_cast<float>(plan.irExposureMs), 0);
        writer.currentFrameIrExposureTime(static_cast<float>(plan.irExposureMs), 1);
        // The first failing call stops the chain, so lastError is read straight after it.
        if (writer.writeChannelImg(VgCaptureCalibration::kColor, raw) != 0 ||
            writer.writeChannelImg(VgCaptureCalibration::kIr0, right.image) != 0 ||
            writer.writeChannelImg(VgCaptureCalibration::kIr1, left.image) != 0 || writer.flushFrame() != 0)
            throw std::runtime_error("cannot write frame " + std::to_string(f.index) + " of " +
                                     files.recording.string() + ": " + writer.lastError());
        // Added only after the frame was flushed and with the same stamp, so the trajectory holds
        // one pose per recorded frame.
        truth.push_back(sim::StampedPose::fromWorldToRig(stamp, pose));
        if (progress)
            progress(static_cast<int>(k) + 1, static_cast<int>(frames.size()));
    }
    writer.close(true);
    sim::writeTum(files.trajectory.string(), truth);
    files.frames = static_cast<int>(frames.size());
    return files;
}

} // namespace KyrSim
