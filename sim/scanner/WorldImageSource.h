// Images of the simulated world for the simulated scanner: infrared images
// with the laser dots from the world renderer, the projector's pattern
// following the laser temperature, every dot split in two while the laser
// runs in its double mode (sim/world/DoubleModeDots.h); the colour camera's
// raw Bayer image of the textured scene (exposure, gain, flash and noise of
// the request, lens distortion of the rig's colour camera). An extra camera
// sees ambient light.
#pragma once

#include "sim/scanner/ImageSource.h"
#include "sim/scanner/SimScanner.h"
#include "sim/world/ColourRenderer.h"
#include "sim/world/IrRenderer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KyrSim {

class WorldImageSource : public ImageSource {
public:
    WorldImageSource(sim::ScannerRig rig, sim::DotPattern pattern, sim::Scene scene);
    void render(const ExposureRequest& request, cv::Mat& image) override;
    const sim::IrRenderer& renderer() const { return m_renderer; }

    const sim::ColourRenderer& colourRenderer() const { return m_colourRenderer; }
    const sim::Scene& scene() const { return m_scene; }

    static sim::Pose rigPose(const ScannerPose& pose);
    // What the colour camera's exposure of a request is.
    static sim::ColourExposure colourExposure(const ExposureRequest& request, std::uint64_t seed);
    // The sensor noise stream of a request's image: one per frame and camera,
    // so that a frame's images do not depend on what was rendered before.
    static std::uint64_t noiseSeed(const ExposureRequest& request);

private:
    sim::IrRenderer m_renderer;
    sim::ColourRenderer m_colourRenderer;
    sim::Scene m_scene;
    AmbientImageSource m_colour;
};

// The factory calibration of a scanner built on this rig, as its device
// memory holds it (serial text: model letters and six-digit serial).
std::vector<char> factoryCalibrationBytes(const sim::ScannerRig& rig, const sim::DotPattern& pattern,
                                          const std::string& model, int serial);

// A scanner of this rig that sees `scene`, its device memory holding the
// rig's factory calibration, plugged into the simulated USB bus; it moves
// along `trajectory` (null: the default hand-held path), frame-paced when
// `framePeriodMs` is above 0 (then `clock` is a ManualClock, SimScanner.h).
std::shared_ptr<SimScanner> plugWorldScanner(const sim::ScannerRig& rig, const sim::DotPattern& pattern,
                                             sim::Scene scene, std::shared_ptr<const SimClock> clock,
                                             std::shared_ptr<const Trajectory> trajectory = nullptr,
                                             double framePeriodMs = 0.0);
// The same scanner with its images from `images` (the world's, or a buffer of them).
std::shared_ptr<SimScanner> plugScannerWithImages(const sim::ScannerRig& rig, const sim::DotPattern& pattern,
                                                  std::shared_ptr<ImageSource> images,
                                                  std::shared_ptr<const SimClock> clock,
                                                  std::shared_ptr<const Trajectory> trajectory, double framePeriodMs);
// The same for a scanner of `config` (see the second plugWorldScanner).
std::shared_ptr<SimScanner> plugScannerWithImages(ScannerConfig config, const sim::ScannerRig& rig,
                                                  const sim::DotPattern& pattern, std::shared_ptr<ImageSource> images,
                                                  std::shared_ptr<const SimClock> clock);

// The same for a scanner of `config` (trajectory, pacing, model and serial
// from it); its device memory holds `config.factoryCalibration` when that is
// not empty (what a calibration run wrote into it), else the rig's truth.
std::shared_ptr<SimScanner> plugWorldScanner(ScannerConfig config, const sim::ScannerRig& rig,
                                             const sim::DotPattern& pattern, sim::Scene scene,
                                             std::shared_ptr<const SimClock> clock);

} // namespace KyrSim
