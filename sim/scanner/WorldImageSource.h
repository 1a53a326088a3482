// Images of the simulated world for the simulated scanner: infrared images
// with the laser dots from the world renderer, the projector's pattern
// following the laser temperature; colour images stay ambient.
#pragma once

#include "sim/scanner/ImageSource.h"
#include "sim/world/IrRenderer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KyrSim {

class WorldImageSource : public ImageSource {
public:
    WorldImageSource(sim::ScannerRig rig, sim::DotPattern pattern, sim::Scene scene);
    void render(const ExposureRequest& request, cv::Mat& image) override;
    const sim::IrRenderer& renderer() const { return m_renderer; }

    static sim::Pose rigPose(const ScannerPose& pose);

private:
    sim::IrRenderer m_renderer;
    sim::Scene m_scene;
    AmbientImageSource m_colour;
    std::uint64_t m_frames = 0;
};

// The factory calibration of a scanner built on this rig, as its device
// memory holds it (serial text: model letters and six-digit serial).
std::vector<char> factoryCalibrationBytes(const sim::ScannerRig& rig, const sim::DotPattern& pattern,
                                          const std::string& model, int serial);

} // namespace KyrSim
