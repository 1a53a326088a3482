// The interactive camera calibration that the video calibration command
// runs: the camera calibration subsystem implements it (Calibration::calibrate
// and its run flag) and the plug-in installs it (ServiceSlot<VideoCalibration>);
// without it the command does nothing.
// Threads: the user-interface thread; `calibrate` returns when the run is over.
#pragma once

class VideoCalibration {
public:
    // Calibrates `channel` of a device of `deviceType` from the live image;
    // 1 when the picture or the device cannot be had or another calibration
    // runs, else 0.
    virtual int calibrate(int deviceType, int channel) const = 0;
    // Whether such a calibration, or a calibration of the scanner, runs now
    // (one calibration at a time).
    virtual bool runs() const = 0;

protected:
    ~VideoCalibration() = default;
};

// Whether the installed video calibration runs (false without one).
bool videoCalibrationRuns();
