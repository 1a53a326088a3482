// The state of one projector pattern calibration run (PatternCalibrationLoop.h):
// preparation, capture loop, the work on one frame and the results phase.
// Lives on the calibration thread for one call.
#pragma once

#include <memory>
#include <optional>

#include <opencv2/core.hpp>

#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"
#include "src/Base/VgCalibrationFileBase.h"
#include "src/DataStructures/Video.h"
#include "src/Devices/VgOrvandine.h"
#include "src/Projector/PatternRunResult.h"
#include "src/Projector/ProjectorBoard.h"
#include "src/Projector/VgProjector.h"

namespace Kyr::Projector {

class PatternRun {
public:
    PatternRun(VgOrvandine& device, VgOrvandine::VideoPtr video, VgCaptureDevice::ConstAttrContainerPtr input,
               VgCaptureDevice::AttrContainerPtr output)
        : device(device), video(std::move(video)), input(std::move(input)), output(std::move(output))
    {
    }
    PatternRunResult run();

private:
    struct LogState {
        bool on = false;
        Vek_1_1::String path{L""};
        int level = 0;
    };

    // Nothing to go on, else the run's result.
    [[nodiscard]] std::optional<PatternRunResult> prepare();
    // Ends with the status set: finished, a live grab failed or the recording ended.
    void captureLoop();
    void endLastStep();
    void processFrame(cv::Mat colour, const cv::Mat& left, const cv::Mat& right, const cv::Mat& feedback);
    void postProgress();
    PatternRunResult resultsFinished();
    void resultsUnfinished();
    // What renderReport made: the PDF; nothing, as the user was told at the
    // start that the report tools are missing; or nothing for a fault (the
    // run reports it).
    enum class ReportOutcome { Made, NoTools, Failed };
    // The report's HTML and PDF beside its XML; `pdf` names the PDF only when it was made.
    [[nodiscard]] ReportOutcome renderReport(Vek_1_1::String& pdf) const;
    // The report PDF's path on the network storage once the run folder was moved there; else empty.
    Vek_1_1::String moveToNetwork(bool problemReport, const Vek_1_1::String& pdf);
    void inform(const Vek_1_1::String& text) const;
    bool ask(const Vek_1_1::String& text) const;
    void restoreLog() const;
    void show(const cv::Mat& image) const;
    VgCaptureCalibration& calibration();

    VgOrvandine& device;
    VgOrvandine::VideoPtr video;
    VgCaptureDevice::ConstAttrContainerPtr input;
    VgCaptureDevice::AttrContainerPtr output;
    bool quiet = false;
    PatternRunResult status = PatternRunResult::Finished;
    bool finished = false;
    int currentMode = 0;
    double exposureAt1m = 1.0;
    Vek_1_1::SmartPtr<VgCalibrationFileBase> files;
    Vek_1_1::String reportFile{L""};
    bool reportRunning = false;
    bool reportToolsInstalled = false;
    LogState savedLog;
    bool logSwitched = false;
    bool handlersRegistered = false;
    std::unique_ptr<VgProjector> machine;
    ProjectorBoard board;
    cv::Mat collageImage; // the picture's buffer, kept from frame to frame (the picture is copied when shown)
};

} // namespace Kyr::Projector
