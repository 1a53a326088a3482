// Recordings of the simulated world made on demand, deterministic from their
// seeds: the frames of a scanning path rendered into a scanner recording
// ("*.qvr", the layout the scanner device writes: raw Bayer colour image on
// channel 10, upright infrared images on channels 20 and 21, device type
// "ORVANDINE", time stamps in seconds on the scanner's clock: the path's
// start plus the frame's path time), with beside it
//   <name>.tum     the true rig pose of every recorded frame with the frame's
//                  time stamp (TumTrajectory.h);
//   <name>.scene   the scene description (SceneFile.h);
//   ORVANDINE_<serial>.xml   the rig's calibration, as the device's
//                  calibration folder keeps it, so that a replay that takes
//                  this folder as its calibration folder finds it.
// Nothing of the ground truth goes into the recording itself.
#pragma once

#include "sim/scanner/ScanTrajectory.h"
#include "sim/world/ScannerRig.h"
#include "sim/world/Scene.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace KyrSim {

struct RecordingPlan {
    ScanPathConfig path;            // frames, seed, fast swing, regions
    int dropFirst = 0;              // the recording lacks dropCount frames from dropFirst on
    int dropCount = 0;
    std::uint64_t sceneSeed = 1;    // textures of the tracking scene
    std::optional<sim::Scene> scene; // another scene instead of the tracking scene
    sim::RigConfig rig;             // for example a 640x480 colour camera
    double irExposureMs = 5.0;
    double laserPower = 150.0;      // 0..255
    double colourExposureMs = 10.0; // mean colour exposure
    double colourExposureSwing = 0.2; // the colour exposure varies by this share, three times per loop
    double colourGain = 0.0;        // master gain 0..100
    double laserTemperature = 25.0; // degrees Celsius, constant (wavelength scale 1)
    // Time stamp of the path's start (seconds); a replay takes a time stamp of
    // 0 for none, so the clock of a running scanner never reads 0.
    double clockStartSeconds = 1000.0;
    std::string model = "02";
    int serial = 123456;
};

struct RecordingFiles {
    std::filesystem::path recording, trajectory, scene, calibration;
    int frames = 0;
};

// Renders and writes the recording into `folder` (created when missing) as
// <name>.qvr and its companions. `progress` (may be empty) hears each frame
// written. Throws std::invalid_argument for a bad plan or name and
// std::runtime_error when a file cannot be written.
RecordingFiles writeRecording(const RecordingPlan& plan, const std::filesystem::path& folder,
                              const std::string& name = "sequence",
                              const std::function<void(int written, int total)>& progress = {});

} // namespace KyrSim
