// Writes one capture of the calibration world: the scanner recording
// ("*.qvr", the layout the scanner device writes: raw Bayer colour image on
// channel 10, infrared images on channels 20 and 21, device type
// "ORVANDINE"), the truth file beside it (CaptureTruth.h), the calibration
// the scanner holds ("ORVANDINE_<serial>.xml", found by a replay whose
// calibration folder is the capture's folder) and the true calibration
// ("<recording>.truth.xml").
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "KyrFile/KyrQvr.h"
#include "sim/calibration/CaptureTruth.h"
#include "sim/calibration/Perturbation.h"
#include "sim/calibration/RigTruth.h"

namespace sim {

// What every capture kind shares.
struct CaptureSettings {
    std::uint64_t seed = 1;
    std::string model = "02"; // two letters
    int serial = 123456;      // six digits
    RigTruthConfig rig;
    std::vector<Perturbation> perturbations; // the truth to the scanner's calibration
    bool images = true;                       // false: no recording, only the truth's exact observations
    double clockStartSeconds = 1000.0;        // time stamp of the first frame
    std::string date = "2024-01-15";          // boards' measuring date and marker-file date (YYYY-MM-DD)

    std::string serialText() const; // "02123456"
    std::string ident() const;      // "ORVANDINE_02123456"
};

struct CaptureFiles {
    std::filesystem::path folder;
    std::filesystem::path recording; // empty without images
    std::filesystem::path truth;
    std::filesystem::path deviceCalibration;
    std::filesystem::path trueCalibration;
    std::vector<std::filesystem::path> boardFiles;
    std::vector<std::filesystem::path> otherFiles;
    int frames = 0;
};

// The in-field scanner's beam table as the scanner keeps it: the central
// beam (the middle row of a design-ordered "laser_beams") in the first row,
// where the reconstruction and the in-field fits take the pattern centre;
// rows 0 and centre swap. Nothing for a table of fewer than two rows.
void centralBeamFirst(VgCaptureCalibration& calibration);

// Per-frame settings the recording keeps.
struct FrameRecord {
    double irExposureMs = 5.0;
    double colourExposureMs = 10.0;
    float laserTemperature = 25.0f;
};

class CaptureRecorder {
public:
    // Creates the folder, writes both calibrations and opens the recording.
    // Throws std::invalid_argument for a bad name, model or serial, and
    // std::runtime_error when a file cannot be written.
    CaptureRecorder(const std::filesystem::path& folder, const std::string& recordingName, const std::string& kind,
                    const CaptureSettings& settings, const RigTruth& truth);
    CaptureRecorder(const CaptureRecorder&) = delete;
    CaptureRecorder& operator=(const CaptureRecorder&) = delete;

    // Adds a frame: its truth (index and time are set here) and, when the
    // capture has images, the colour image (BGR, recorded as raw Bayer) and
    // the two infrared images.
    void add(FrameTruth truth, const FrameRecord& record, const cv::Mat& colourBgr, const cv::Mat& ir0, const cv::Mat& ir1);
    // The time stamp the next frame gets; frames are `period` seconds apart
    // unless `pause` adds a gap before the next one.
    double nextTime() const { return m_time; }
    void pause(double seconds) { m_time += seconds; }
    double period = 0.125;

    CaptureTruth& truth() { return m_truth; }
    CaptureFiles& files() { return m_files; }
    const VgCaptureCalibration& deviceCalibration() const { return m_device; }
    bool images() const { return m_images; }
    // Closes the recording and writes the truth file.
    CaptureFiles finish();

private:
    CaptureFiles m_files;
    CaptureTruth m_truth;
    VgCaptureCalibration m_device;
    bool m_images;
    double m_time;
    KyrQvr m_writer;
};

} // namespace sim
