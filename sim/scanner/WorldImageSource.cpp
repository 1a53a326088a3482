/*
 * Renders a simulated scene into the sensor buffer of whichever camera asks, and builds scanners
 * that are plugged into the simulated bus with such images. render() picks the colour, ambient or
 * infrared path from the request's camera index and infrared flag, then converts pose, exposure
 * and noise seed for the renderer. The plug functions all end in the plugScannerWithImages that
 * takes a config, which fills in a missing calibration, constructs the scanner and puts it on the
 * bus.
 */
#include "sim/scanner/WorldImageSource.h"

#include "sim/scanner/SimUsb.h"
#include "sim/world/DoubleModeDots.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace KyrSim {

// The rig is copied into the infrared renderer rather than moved, because rig.color is still read
// for the colour renderer afterwards.
WorldImageSource::WorldImageSource(sim::ScannerRig rig, sim::DotPattern pattern, sim::Scene scene)
    : m_renderer(rig, std::move(pattern)), m_colourRenderer(rig.color), m_scene(std::move(scene))
{
}

sim::ColourExposure WorldImageSource::colourExposure(const ExposureRequest& request, std::uint64_t seed)
{
    sim::ColourExposure e;
    e.exposureMs = request.exposureMs;
    e.gain = request.gain;
    e.flashPower = request.flashPower;
    e.flashPulseMs = request.flashPulseMs;
    e.seed = seed;
    return e;
}

// Both pose types map world to scanner, so the elements are copied one to one, without transposing
// or inverting.
sim::Pose WorldImageSource::rigPose(const ScannerPose& pose)
{
    sim::Pose p;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            p.R(r, c) = pose.rotation(r, c);
        p.t[r] = pose.translation[r];
    }
    return p;
}

// The seed depends only on the request, so rendering a frame again or out of order gives the same
// noise. Infrared cameras 0 and 1 interleave: frame 3 gives 7 and 8, frame 4 gives 9 and 10, so no
// two infrared images share a seed. That holds only for indices 0 and 1, the only ones render()
// sends to the infrared renderer. Negative frame indices count as frame 0.
std::uint64_t WorldImageSource::noiseSeed(const ExposureRequest& request)
{
    const auto frame = static_cast<std::uint64_t>(std::max(0, request.frameIndex));
    if (request.cameraIndex == kColour && !request.infrared) return frame + 1;
    return 2 * frame + static_cast<std::uint64_t>(request.cameraIndex) + 1;
}

void WorldImageSource::render(const ExposureRequest& request, cv::Mat& image)
{
    if (request.cameraIndex == kColour && !request.infrared) {
        const sim::ColourFrame frame =
            m_colourRenderer.render(m_scene, rigPose(request.pose), colourExposure(request, noiseSeed(request)));
        // copyTo would reallocate a destination of another size or type, leaving the caller's
        // buffer unwritten, so a mismatch is an error instead.
        if (frame.image.size() != image.size() || image.type() != CV_8UC1)
            throw std::runtime_error("rendered colour image does not fit the sensor");
        sim::mosaicBayer(frame.image).copyTo(image);
        return;
    }
    // What remains without the infrared flag, or with an index above 1, has no world renderer and
    // gets the ambient image.
    if (!request.infrared || request.cameraIndex > 1) {
        m_colour.render(request, image);
        return;
    }
    sim::IrExposure exposure;
    // Power without a pulse, or a pulse without power, counts as laser off; double mode then has
    // no effect and the plain renderer is used.
    exposure.laserOn = request.laserPower > 0.0 && request.laserPulseMs > 0.0;
    exposure.laserPower = request.laserPower;
    exposure.exposureMs = request.exposureMs;
    exposure.pulseMs = request.laserPulseMs;
    exposure.pattern.scale = sim::PatternState::wavelengthScale(request.laserTemperature);
    exposure.seed = noiseSeed(request);
    // The infrared renderer numbers its channels differently from the rig: camera 0 is channel 20
    // and camera 1 is channel 21.
    const int channel = request.cameraIndex == 0 ? 20 : 21;
    const sim::IrImage rendered =
        exposure.laserOn && request.doubleMode
            ? sim::renderDoubleMode(m_renderer, channel, m_scene, rigPose(request.pose), exposure)
            : m_renderer.render(channel, m_scene, rigPose(request.pose), exposure);
    if (rendered.image.size() != image.size() || rendered.image.type() != CV_8UC1)
        throw std::runtime_error("rendered image does not fit the sensor");
    rendered.image.copyTo(image);
}

std::vector<char> factoryCalibrationBytes(const sim::ScannerRig& rig, const sim::DotPattern& pattern,
                                          const std::string& model, int serial)
{
    char text[32];
    // At most two characters of the model are used and the serial is zero-padded to six digits:
    // model "02" with serial 42 gives "02000042".
    std::snprintf(text, sizeof text, "%.2s%06d", model.c_str(), serial);
    std::vector<char> bytes;
    if (!sim::makeRigCalibration(rig, pattern, Vek_1_1::String::fromUtf8(text)).toBinary(bytes))
        throw std::runtime_error("factory calibration cannot be stored");
    return bytes;
}

std::shared_ptr<SimScanner> plugWorldScanner(const sim::ScannerRig& rig, const sim::DotPattern& pattern,
                                             sim::Scene scene, std::shared_ptr<const SimClock> clock,
                                             std::shared_ptr<const Trajectory> trajectory, double framePeriodMs)
{
    // The same rig and pattern go to the image source and to the calibration, so the stored
    // calibration matches the geometry that the images are rendered with.
    return plugScannerWithImages(rig, pattern, std::make_shared<WorldImageSource>(rig, pattern, std::move(scene)),
                                 std::move(clock), std::move(trajectory), framePeriodMs);
}

std::shared_ptr<SimScanner> plugScannerWithImages(const sim::ScannerRig& rig, const sim::DotPattern& pattern,
                                                  std::shared_ptr<ImageSource> images,
                                                  std::shared_ptr<const SimClock> clock,
                                                  std::shared_ptr<const Trajectory> trajectory, double framePeriodMs)
{
    // Model, serial and everything else not set here keep the ScannerConfig defaults.
    ScannerConfig config;
    config.trajectory = std::move(trajectory);
    config.framePeriodMs = framePeriodMs;
    return plugScannerWithImages(std::move(config), rig, pattern, std::move(images), std::move(clock));
}

std::shared_ptr<SimScanner> plugScannerWithImages(ScannerConfig config, const sim::ScannerRig& rig,
                                                  const sim::DotPattern& pattern, std::shared_ptr<ImageSource> images,
                                                  std::shared_ptr<const SimClock> clock)
{
    // This must happen before construction, because the scanner takes its own copy of the config.
    // A calibration supplied by the caller is kept even when it differs from the rig. If
    // generating one throws, nothing has been plugged in yet.
    if (config.factoryCalibration.empty())
        config.factoryCalibration = factoryCalibrationBytes(rig, pattern, config.model, config.serial);
    auto scanner = std::make_shared<SimScanner>(config, std::move(clock), std::move(images));
    SimUsb::instance().plug(scanner);
    return scanner;
}

std::shared_ptr<SimScanner> plugWorldScanner(ScannerConfig config, const sim::ScannerRig& rig,
                                             const sim::DotPattern& pattern, sim::Scene scene,
                                             std::shared_ptr<const SimClock> clock)
{
    return plugScannerWithImages(std::move(config), rig, pattern,
                                 std::make_shared<WorldImageSource>(rig, pattern, std::move(scene)), std::move(clock));
}

} // namespace KyrSim
