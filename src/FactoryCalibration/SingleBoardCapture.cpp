// The single-board run's frame: set-up, capture of the board views, the end
// of a run and its return codes. The solve stage is SingleBoardSolve.cpp.
#include "src/FactoryCalibration/SingleBoardRun.h"
#include "src/FactoryCalibration/MosaicGrey.h"
#include "src/FactoryCalibration/SingleBoardReport.h"

#include "src/Base/CalibrationFolders.h"
#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/PluginOption.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgCalibrationReport.h"
#include "src/Base/VgLogging.h"
#include "src/Calibration/ReportTools.h"
#include "src/DataStructures/ColourImage.h"
#include "src/DataStructures/Video.h"
#include "src/FactoryCalibration/CameraCalibrationHelpers.h"
#include "src/FactoryCalibration/SingleBoardCalibration.h"

#include "DurableFile/DurableFile.h"
#include "TamLib/Models.h"
#include "TamLib/SyncMessageBox.h"

#include <opencv2/imgproc.hpp>

#include <filesystem>

namespace FactoryCalib {

using Vek_1_1::String;
namespace Tam = Tamv6m2p4i30t0;

namespace {

constexpr unsigned kProcessingImagesText = 53027;
const wchar_t* const kToggleViewToken = L"Kyr:ToggleView";

// The command buttons of the progress display: F11 view request, F12, stop, progress indicator.
std::vector<ProgressControlDesc> captureButtons()
{
    return {{String(kToggleViewToken), 2049, 72, -1},
            {String(L"Kyr:Skip"), 2050, 96, -1},
            {String(L"Kyr::CalibrateStop"), 36930, 136, -1},
            {String(L""), 0, 12, -1}};
}

void box(const String& text) { Tam::SyncMessageBoxUserInform(text, 0, 0); }

// Compares the files themselves, not the spelling of the paths. A path that does not exist yet
// gives false and no exception, so a new recording counts as a different file.
bool samePath(const String& a, const String& b)
{
    std::error_code ec;
    return std::filesystem::equivalent(std::filesystem::path(a.wstr()), std::filesystem::path(b.wstr()), ec);
}

} // namespace

SingleBoardRun::SingleBoardRun(VgOrvandine& device, VgOrvandine::VideoPtr video)
    : m_device(device), m_video(std::move(video))
{
}

// Catches the early returns of setUp as well, which never reach afterCapture.
SingleBoardRun::~SingleBoardRun() { finish(); }

void SingleBoardRun::post(const String& text, int total) const { updateCamCalibMessage(text, viewCount(), total); }

// Does nothing when no recording is open, so set-up, a failed set-up and the end of the capture
// can all call it.
void SingleBoardRun::closeRecording()
{
    KyrQvr& writer = m_device.recordingWriter();
    if (writer.isWriteOpen())
        writer.close(true);
}

SingleBoardResult SingleBoardRun::run()
{
    if (const auto early = setUp())
        return *early;
    return afterCapture(capture());
}

std::optional<SingleBoardResult> SingleBoardRun::setUp()
{
    // 1.-2.
    m_viewTarget = pluginOption<int>(L"NumCalibrationImages");
    removeProgressControls();
    configureProgress(captureButtons());
    updateProgressStatus();
    post(String(L"Press F11 to take a picture."), m_viewTarget);

    // 3. The run's folders.
    m_ident = m_device.getCaptureDeviceIdent();
    m_fileBase = Vek_1_1::SmartPtr<VgCalibrationFileBase>(new VgCalibrationFileBase());
    const String configFile =
        initialisePluginOption<String>(L"CalibrationDataConfigFile", KyrStartup::calibrationFolders().configFile);
    if (m_fileBase->init(m_ident, configFile, true) != 0) {
        const String text = String(L"Could not read or create config file in folder ") + configFile;
        KYR_LOG(1000, L"%s", text.c_str());
        box(text);
        return SingleBoardResult::NotCaptured;
    }

    // 4. The report.
    String reportFile;
    m_fileBase->getCameraCalibReportOutputFile(reportFile);
    VgCalibrationReport::startService(reportFile);
    // Set before startLog, which may fail halfway: from here on finish stops the report and puts
    // the log settings back.
    m_started = true;
    VgCalibrationReport::setValue<String>(String(L"Sensor"), m_ident);
    VgCalibrationReport::setValue<String>(String(L"Operator"), ReportTools::operatorName());

    // 5. The run's log.
    if (!startLog())
        return SingleBoardResult::NotCaptured;
    KYR_LOG(5, L"Orvandine %s", m_ident.c_str());

    // 6. The recording of the run, never over the recording being played.
    String recording;
    m_fileBase->getCameraCalibQVROutputFile(recording);
    closeRecording();
    if (samePath(recording, m_device.getInput())) {
        KYR_LOG(1, L"The run's recording %s is the recording played back; nothing is recorded", recording.c_str());
    } else {
        m_device.init(m_device.getInput(), recording);
        m_device.setupRecording();
        m_device.recordingWriter().setFormat(".RAW");
    }

    // 7. The board description, a copy of it beside the recording.
    // Three objects of their own: copies of one would share its matrices'
    // buffers, which the parallel calibrations write into.
    m_calibrations.clear();
    // Room for all three at once: growing the vector later could copy the objects already in it,
    // and copies share buffers.
    m_calibrations.reserve(3);
    for (int k = 0; k < 3; ++k)
        m_calibrations.emplace_back();
    String board;
    m_fileBase->getCalibParamsYml(board);
    {
        const std::filesystem::path source(board.wstr());
        // With a recording in folder R and a board file b.yml the copy is R/b.yml. A failed copy
        // is only logged, since the calibrations read the source.
        const std::filesystem::path copy = std::filesystem::path(recording.wstr()).parent_path() / source.filename();
        std::string error;
        if (!samePath(board, String(copy.wstring())) && !durable::copyFile(source, copy, &error))
            KYR_LOG(5, L"%hs", error.c_str());
    }
    for (std::size_t k = 0; k < m_calibrations.size(); ++k) {
        // Camera index k gets its channel here: 0 is 10, 1 is 20, 2 is 21. The image arrays of the
        // capture use the same order.
        m_calibrations[k].channel(kCameraChannels[k]);
        if (!m_calibrations[k].initFromFile(board.stringAnsi().c_str())) {
            const String text = String(L"Can not load calibration board data from ") + board;
            KYR_LOG(5, L"%s", text.c_str());
            box(text);
            closeRecording(); // the writer opened above does not outlive a failed set-up
            return SingleBoardResult::NotCaptured;
        }
    }

    // 8.-10.
    readDateFromCalibParams(board);
    // Set-up has no failing return after this point, so once the exposure control is suspended and
    // the handler registered, the run goes on to afterCapture, which undoes both.
    m_live = m_device.isLiveStream();
    if (m_live)
        if (AutoIRExposureCtrl* control = m_device.autoIrExposure())
            control->setSuspended(true);
    m_device.setCaptureMode(VgOrvandineCaptureSettings::CameraCalibration);
    if (m_live && m_device.recordingWriter().isWriteOpen()) {
        KYR_LOG(5, L" set out to snapshots only");
        m_device.recordingWriter().snapshotsOnly(true);
    }
    if (const auto dispatcher = PluginServices::dispatcher()) {
        dispatcher->registerHandler(String(kToggleViewToken), 0, &useFrameCB, &m_device);
        m_handlerRegistered = true;
    }
    return std::nullopt;
}

bool SingleBoardRun::startLog()
{
    // The old settings are read before anything can fail, because finish restores file and level
    // even when the new log file was refused.
    m_savedLogOn = Tam::Models::isLogOn();
    m_savedLogFile = Tam::Models::getLastLogFilePath();
    m_savedLogLevel = Tam::Models::getLoggingLevel();
    String logFile;
    m_fileBase->getCameraCalibLogOutputFile(logFile);
    if (!Tam::Models::setLogFile(logFile, nullptr)) {
        box(String(L"Could not set log file path to ") + logFile);
        return false;
    }
    Tam::Models::setLoggingLevel(5);
    Tam::Models::switchLogTo(true, true);
    m_logSwitched = true;
    if (!Tam::Models::isLogOn()) {
        box(String(L"Could not activate log."));
        return false;
    }
    return true;
}

// Each call first writes the frame grabbed by the call before and then grabs the next. That is why
// capture can still mark a frame as a snapshot after looking at it: the frame is written with the
// following call. A failed grab clears m_frameGrabbed, so no later call writes a frame that never
// came.
bool SingleBoardRun::saveAndGrab()
{
    // Before the first grab there is no frame to write yet.
    if (m_frameGrabbed && !m_device.save())
        return false;
    m_frameGrabbed = m_device.grab(true);
    return m_frameGrabbed;
}

bool SingleBoardRun::retrieveImages(cv::Mat (&images)[3], cv::Mat (&boardImages)[3])
{
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
        // retrieve stands left of && so that all three channels are fetched even after one has
        // failed.
        ok = m_device.retrieve(images[k], kCameraChannels[k]) && ok;
        boardImages[k] = images[k];
    }
    // A played-back colour image is the raw mosaic: it is shown demosaiced as
    // the live path does, and the board is found in the mosaic's own samples
    // (every pixel measured, none interpolated): a demosaiced channel
    // carries nearly twice the centre noise into the calibration.
    if (ok && images[0].channels() == 1) {
        // Must come before the next line, which replaces the raw mosaic in images[0] with the
        // colour picture.
        boardImages[0] = FactoryCalib::balancedMosaicGrey(images[0]);
        images[0] = RenderTools::colourToBgr(images[0]);
    }
    return ok;
}

void SingleBoardRun::show(const cv::Mat& a, const cv::Mat& b, const cv::Mat& c)
{
    if (!m_video || a.empty() || b.empty() || c.empty())
        return;
    cv::Mat collage;
    VgOrvandine::createCollageImage(collage, a, b, c, nullptr);
    m_video->updatePicture(collage, true);
}

SingleBoardRun::CaptureEnd SingleBoardRun::capture()
{
    const CaptureEnd failed = m_live ? CaptureEnd::LiveFailed : CaptureEnd::ReplayFailed;
    // Ended covers both a stop request and a failed retrieve; afterCapture tells them apart
    // through stopRequested, and a finished run through m_done.
    CaptureEnd end = CaptureEnd::Ended;
    while (!m_device.stopRequested()) {
        // 1.-3.
        if (!saveAndGrab()) {
            KYR_LOG(1000, L"cannot save or grab");
            end = failed;
            break;
        }
        KYR_LOG(1000, L" retrieve..");
        cv::Mat images[3], boardImages[3];
        if (!retrieveImages(images, boardImages)) {
            KYR_LOG(1000, L"retrieve failed");
            end = CaptureEnd::Ended;
            break;
        }
        for (int k = 0; k < 3; ++k)
            m_calibrations[k].setImage(boardImages[k]);

        // 4.-5. A played-back frame taken in the calibration mode is a view
        // request; live ones wait for F11. A played-back frame of the
        // projector-on step is none: its laser dots lie over the board's
        // circles, and taking it would also make every later view one.
        if (!m_live && m_device.getCaptureMode() == VgOrvandineCaptureSettings::CameraCalibration)
            m_device.useFrame(true);
        if (!m_device.useFrameRequested()) {
            show(images[0], images[1], images[2]);
            continue;
        }

        // 6.-7.
        m_device.useFrame(false);
        post(String(L"Looking for Pattern. Please wait."), m_viewTarget);
        bool found = true;
        // detectPattern stands left of && so it runs for each camera even after a miss, and the
        // operator sees all three detection pictures.
        for (Calibration& c : m_calibrations)
            found = c.detectPattern() && found;
        show(m_calibrations[0].detectionResultImg(), m_calibrations[1].detectionResultImg(),
             m_calibrations[2].detectionResultImg());
        if (!found) {
            if (m_live)
                post(String(L"Pattern not detected. Check lights and Orvandine position. Press F11 to try again."),
                     m_viewTarget);
            continue;
        }

        // 8.-9.
        post(String(L"Pattern detected - taking current shot with laser active. Please wait."), m_viewTarget);
        // Views are taken only when all three cameras have found the board, so view n is the same
        // pose in each calibration.
        for (Calibration& c : m_calibrations)
            c.grab();
        // This frame is still unwritten; the mark reaches it before saveAndGrab below writes it.
        KyrQvr& writer = m_device.recordingWriter();
        if (writer.isWriteOpen())
            writer.isSnapshot(true);
        // The option is asked again for each view, so a target changed during the run counts. With
        // a target of 20, the twentieth view sets m_done, but the loop ends only after the frame
        // with the projector on.
        const int target = pluginOption<int>(L"NumCalibrationImages");
        if (viewCount() >= target)
            m_done = true;

        // 10.-11. The frame with the projector on, then back to the calibration mode.
        m_device.setCaptureMode(VgOrvandineCaptureSettings::Standard);
        if (!saveAndGrab()) {
            end = failed;
            break;
        }
        if (writer.isWriteOpen())
            writer.isSnapshot(true);
        post(String(L"Image saved. Press F11 to take next picture."), target);
        // Drops an F11 pressed during the search or the projector shot; it would otherwise take
        // the next frame as a view with the scanner hardly moved, and a repeated pose is refused
        // later.
        m_device.useFrame(false);
        m_device.setCaptureMode(VgOrvandineCaptureSettings::CameraCalibration);
        // The run ends itself with the same stop request a user would give; m_done is what keeps
        // afterCapture from reporting it as stopped by the user.
        if (m_done)
            m_device.stop(true);
    }
    return end;
}

SingleBoardResult SingleBoardRun::afterCapture(CaptureEnd end)
{
    if (m_live)
        if (AutoIRExposureCtrl* control = m_device.autoIrExposure())
            control->setSuspended(false);
    if (m_handlerRegistered)
        if (const auto dispatcher = PluginServices::dispatcher())
            dispatcher->unregisterHandler(String(kToggleViewToken), 0, &useFrameCB, &m_device);
    m_handlerRegistered = false;
    closeRecording();
    // m_done outranks the way the loop ended: if the grab of the last projector frame fails, all
    // views are there already and the solve goes ahead.
    if (m_done) {
        postProgressMessageRes(L"message:", kProcessingImagesText);
        return solve();
    }

    String error(L"Unknown. See log.");
    // A stop request is looked at first, so a grab that fails after the user stopped is not
    // reported as a lost connection.
    if (m_device.stopRequested()) {
        error = String(L"Process stopped by user");
    } else if (end == CaptureEnd::LiveFailed) {
        error = String(L"Connection to device lost!");
        KYR_LOG(1, L"%s", error.c_str());
    } else if (end == CaptureEnd::ReplayFailed) {
        error = String(L"Video file too short or corrupt.");
        KYR_LOG(1, L"%s", error.c_str());
    }
    VgCalibrationReport::setValue<String>(String(L"Error"), error);
    return SingleBoardResult::NotCaptured;
}

// Winds the run up once: both flags are cleared as they are handled, so a further call changes
// nothing.
void SingleBoardRun::finish()
{
    if (m_handlerRegistered)
        if (const auto dispatcher = PluginServices::dispatcher())
            dispatcher->unregisterHandler(String(kToggleViewToken), 0, &useFrameCB, &m_device);
    m_handlerRegistered = false;
    if (!m_started)
        return;
    m_started = false;
    // The service is stopped first, because the rendering works from the report file it leaves.
    VgCalibrationReport::stopService(true);
    // The printable report beside the written one, whatever the outcome.
    String reportFile;
    if (m_fileBase && m_fileBase->getCameraCalibReportOutputFile(reportFile) == 0)
        renderSingleBoardReport(reportFile);
    // The log was switched only if startLog got that far; file and level are restored in any case.
    if (m_logSwitched)
        Tam::Models::switchLogTo(m_savedLogOn, true);
    Tam::Models::setLogFile(m_savedLogFile, nullptr);
    Tam::Models::setLoggingLevel(m_savedLogLevel);
}

} // namespace FactoryCalib
