// The state of one single-board factory calibration run (SingleBoardCalibration.h)
// and its stages: set-up and capture (SingleBoardCapture.cpp), solve, check
// and save (SingleBoardSolve.cpp). Lives for one call on the run's thread.
#pragma once

#include "src/Base/VgCalibrationFileBase.h"
#include "src/Calibration/Calibration.h"
#include "src/Devices/VgOrvandine.h"
#include "src/FactoryCalibration/SingleBoardResult.h"

#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

#include <optional>
#include <vector>

namespace FactoryCalib {

class SingleBoardRun {
public:
    SingleBoardRun(VgOrvandine& device, VgOrvandine::VideoPtr video);
    SingleBoardRun(const SingleBoardRun&) = delete;
    SingleBoardRun& operator=(const SingleBoardRun&) = delete;
    // Finishes a run that was started (report written, host log put back).
    ~SingleBoardRun();

    SingleBoardResult run();

private:
    // Why the capture ended.
    enum class CaptureEnd { Ended, LiveFailed, ReplayFailed };

    // Nothing when the capture may start, else the run's result.
    [[nodiscard]] std::optional<SingleBoardResult> setUp();
    bool startLog();
    CaptureEnd capture();
    [[nodiscard]] bool saveAndGrab();
    // The three cameras' images as shown (`images`) and as their board
    // detection takes them (`boardImages`).
    bool retrieveImages(cv::Mat (&images)[3], cv::Mat (&boardImages)[3]);
    void show(const cv::Mat& a, const cv::Mat& b, const cv::Mat& c);
    SingleBoardResult afterCapture(CaptureEnd end);
    SingleBoardResult solve();
    bool checkPoses();
    void store(const std::vector<std::shared_ptr<Tamv6m2p4i30t0::CameraSensor>>& sensors);
    void finish();

    int viewCount() const { return m_calibrations.empty() ? 0 : m_calibrations[0].getNumDonePerspectives(); }
    void post(const Vek_1_1::String& text, int total) const;
    void closeRecording();

    VgOrvandine& m_device;
    VgOrvandine::VideoPtr m_video;
    std::vector<Calibration> m_calibrations;
    Vek_1_1::SmartPtr<VgCalibrationFileBase> m_fileBase;
    Vek_1_1::String m_ident;
    int m_viewTarget = 32;
    bool m_done = false;
    bool m_live = false;
    bool m_handlerRegistered = false;
    bool m_frameGrabbed = false; // a grabbed frame waits to be written to the recording

    // Between the report service's start and finish().
    bool m_started = false;
    bool m_logSwitched = false;
    bool m_savedLogOn = false;
    Vek_1_1::String m_savedLogFile;
    int m_savedLogLevel = 1000;
};

} // namespace FactoryCalib
