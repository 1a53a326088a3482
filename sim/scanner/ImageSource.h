// What a simulated camera sees during one exposure. The scanner fills the
// request from its hardware state (exposure, laser and flash outputs and
// potentiometers, pose on the trajectory); a source draws the image.
#pragma once

#include "sim/scanner/Trajectory.h"

#include <opencv2/core.hpp>


namespace KyrSim {

// Positions of the cameras in the rig.
enum RigCamera : int { kRightIr = 0, kLeftIr = 1, kColour = 2, kExtraIr = 3 };

struct ExposureRequest {
    int cameraIndex = 0;  // position in the rig: 0 right infrared, 1 left infrared, 2 colour
    bool infrared = true; // false: raw Bayer colour image
    double timeMs = 0.0;  // middle of the exposure
    double exposureMs = 0.0;
    double gain = 0.0;          // master gain 0..100
    int colourGains[3] = {0, 0, 0}; // red, green and blue gains 0..100 of the colour camera
    double laserPower = 0.0;    // laser power wiper 0..255; 0 while the laser does not fire
    double laserPulseMs = 0.0;  // laser on-time inside the exposure
    double flashPower = 0.0;    // LED power wiper 0..255; 0 while the flash does not fire
    double flashPulseMs = 0.0;
    double laserTemperature = 25.0; // degrees Celsius
    bool doubleMode = false;        // the laser fires in its double mode (every dot split in two)
    ScannerPose pose;               // world to scanner
    int frameIndex = 0;             // the scanner's triggers before this capture's (0 for the first)
};

class ImageSource {
public:
    virtual ~ImageSource() = default;
    // image is allocated as CV_8UC1 of the sensor's size; fill it upright.
    virtual void render(const ExposureRequest& request, cv::Mat& image) = 0;
};

// Until a scene renderer is attached: ambient light that grows with exposure
// and gain, the flash's contribution on the colour camera, and sensor noise.
// No dots.
class AmbientImageSource : public ImageSource {
public:
    explicit AmbientImageSource(unsigned seed = 7) : m_rng(seed) {}
    void render(const ExposureRequest& request, cv::Mat& image) override;

private:
    cv::RNG m_rng;
};

} // namespace KyrSim
