// The state of one multi-board factory calibration run
// (MultiBoardCalibration.h) and its stages: set-up and capture
// (MultiBoardCapture.cpp), solve, output and verdict (MultiBoardSolve.cpp).
// Lives for one call on the run's thread.
#pragma once

#include "src/Base/VgCalibrationFileBase.h"
#include "src/FactoryCalibration/FactoryCalibrationBoards.h"
#include "src/FactoryCalibration/MultiBoardCalibration.h"
#include "src/FactoryCalibration/MultiBoardResult.h"

#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"
#include "KyrFile/KyrQvr.h"
#include "VekCamCal/CameraCalibrationFit.h"

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

class CalibrationCalculator;

namespace FactoryCalib {

class MultiBoardRun {
public:
    MultiBoardRun(VgOrvandine& device, VgOrvandine::VideoPtr video, VgCaptureDevice::ConstAttrContainerPtr parameters,
                  VgCaptureDevice::AttrContainerPtr results, MarkerFinder finder);
    MultiBoardRun(const MultiBoardRun&) = delete;
    MultiBoardRun& operator=(const MultiBoardRun&) = delete;
    // Undoes what the set-up changed on the device (handler, exposure, recording) on every path.
    ~MultiBoardRun();

    MultiBoardResult run();

private:
    using ImageMap = std::map<int, cv::Mat>;

    // Nothing when the capture may start, else the run's result.
    [[nodiscard]] std::optional<MultiBoardResult> setUp();
    void copyBoardFiles();
    void openRecording();
    // Why the capture ended: Captured, LiveGrabFailed or RecordingEnded.
    MultiBoardResult capture();
    void retrieveCurrent();
    void takeCaptureSets();
    void takeCaptureSet(bool current);
    void openLiveRecording(const Vek_1_1::String& path);
    void detect();
    void showCollage(const ImageMap& images);
    void endCapture();
    // The solve, output and verdict; the run's result.
    MultiBoardResult solve(MultiBoardResult captureEnd);
    void writeStatistics(const CalibrationCalculator& calculator);
    // Each camera's residuals over its image, for the report (into `folder`).
    void addResidualPictures(const CalibrationCalculator& calculator, const std::filesystem::path& folder);
    bool judge(const CalibrationCalculator& calculator, bool solved);
    [[nodiscard]] bool save(const CalibrationCalculator& calculator);

    template <class T>
    T parameter(const wchar_t* name, const T& fallback) const;

    VgOrvandine& m_device;
    VgOrvandine::VideoPtr m_video;
    VgCaptureDevice::ConstAttrContainerPtr m_parameters;
    VgCaptureDevice::AttrContainerPtr m_results;
    MarkerFinder m_finder;

    Vek_1_1::SmartPtr<VgCalibrationFileBase> m_files;
    FactoryCalibrationHelpers::BoardList m_boards;
    std::vector<Vek_1_1::String> m_boardFiles;
    Tamv6m2p4i30t0::CameraCalibrationFit::Observations m_observations;
    ImageMap m_current, m_display;
    std::map<int, std::vector<Tamv6m2p4i30t0::CircularMarker>> m_markers;
    std::map<int, ImageMap> m_snapshots; // position -> channel -> 8-bit grey
    cv::Mat m_chart;
    int m_position = 0;
    int m_positions = 32;
    bool m_done = false;
    bool m_live = false;
    bool m_handlerRegistered = false;
    bool m_exposureSuspended = false;
    bool m_recording = false; // the device records the played-back frames into the run's recording
    // Live, the run writes its averaged picture sets itself: the device's own
    // recorder belongs to its grab and writer threads.
    KyrQvr m_liveRecording;
};

} // namespace FactoryCalib
