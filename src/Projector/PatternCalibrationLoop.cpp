// The projector pattern calibration run: preparation, capture loop, exits.
#include "src/Projector/PatternCalibrationLoop.h"

#include <memory>

#include <opencv2/imgproc.hpp>

#include "TamLib/AutoSaveBlocker.h"
#include "TamLib/Models.h"
#include "TamLib/SyncMessageBox.h"
#include "src/Base/AttrAccess.h"
#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgCalibrationFileBase.h"
#include "src/Base/VgCalibrationReport.h"
#include "src/Base/VgLogging.h"
#include "src/Calibration/ReportTools.h"
#include "src/Base/CalibrationFolders.h"
#include "src/Calibration/XmlConverter.h"
#include "src/DataStructures/ColourImage.h"
#include "src/DataStructures/Video.h"
#include "src/Devices/ScreenSaverBlock.h"
#include "src/Projector/PatternCalibrationTools.h"
#include "src/Projector/PatternRun.h"
#include "src/Projector/ProjectorDeviceAccess.h"

namespace Kyr::Projector {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;
using Access = ProjectorDeviceAccess;

namespace {

constexpr unsigned kInform = 0x40;   // MB_ICONINFORMATION
constexpr unsigned kQuestion = 0x24; // MB_YESNO | MB_ICONQUESTION

const wchar_t* const kHandlerTokens[4] = {L"Kyr:Snapshot", L"Kyr:ToggleView", L"Kyr:OrvandineButtonClick",
                                          L"Kyr:OrvandineButtonPress"};
// The index is one into kHandlerTokens. Registration and removal both ask this function, so a
// token is removed with the same callback it was registered with.
KyrCmdDispatcher::Callback handlerOf(int i) { return i == 0 || i == 3 ? &nextFrameCB : &useFrameCB; }

// The plug-in option "CalibrationDataConfigFile", created with its default.
String configFileOption()
{
    const String fallback = KyrStartup::calibrationFolders().configFile;
    const auto opts = PluginServices::opts();
    // Without an options object the default path is used as it is, so the caller gets a file name
    // either way.
    return opts ? initialiseOption<String>(*opts, L"CalibrationDataConfigFile", fallback) : fallback;
}

// Ties the command handlers to a scope: the constructor registers them, and remove() or at the
// latest the destructor takes them out again. The dispatcher receives the address of the device,
// so the device must outlive this object. Copying is deleted because a copy would remove the same
// handlers a second time.
class Handlers {
public:
    explicit Handlers(VgOrvandine& device) : m_device(device), m_dispatcher(PluginServices::dispatcher())
    {
        // Without a dispatcher the object does nothing; run() notes this case in
        // handlersRegistered, which postProgress() needs to end step 4.
        if (!m_dispatcher)
            return;
        for (int i = 0; i < 4; ++i)
            m_dispatcher->registerHandler(String(kHandlerTokens[i]), 0, handlerOf(i), &m_device);
    }
    ~Handlers() { remove(); }
    Handlers(const Handlers&) = delete;
    Handlers& operator=(const Handlers&) = delete;
    void remove()
    {
        if (!m_dispatcher)
            return;
        for (int i = 0; i < 4; ++i)
            m_dispatcher->unregisterHandler(String(kHandlerTokens[i]), 0, handlerOf(i), &m_device);
        // Dropping the dispatcher turns a later call into a no-op: run() removes the handlers
        // itself, and the destructor then calls remove() again.
        m_dispatcher = nullptr;
    }

private:
    VgOrvandine& m_device;
    Vek_1_1::SmartPtr<KyrCmdDispatcher> m_dispatcher;
};

} // namespace

void PatternRun::inform(const String& text) const
{
    if (!quiet)
        Tam::SyncMessageBoxUserInform(text, kInform, 0);
}

// Asks in a quiet run too, unlike inform(); an answer other than Yes gives false.
bool PatternRun::ask(const String& text) const
{
    return Tam::SyncMessageBoxUserDecide(text, kQuestion, 0) == Tam::MessageBoxAnswer::Yes;
}

// Puts back the state prepare() stored in savedLog. File and level are set before the switch, so
// that logging resumes with both in place.
void PatternRun::restoreLog() const
{
    Tam::Models::setLogFile(savedLog.path, nullptr);
    Tam::Models::setLoggingLevel(savedLog.level);
    Tam::Models::switchLogTo(savedLog.on, true);
}

// An empty optional means the capture loop can start; a value is the final result of the run.
// reportRunning and logSwitched record how far the preparation came, so that run() undoes just
// that much.
std::optional<PatternRunResult> PatternRun::prepare()
{
    postProgressMessage(L"message:", L"Calibration of Orvandine pattern...");
    quiet = input ? getAttrValue<bool>(const_cast<Tam::AttrContainer&>(*input), String(L"Quiet"), false) : false;
    // The question tells the user its outcome itself; a quiet run goes on.
    const XmlConverter::QueryConverterInstallation tools = XmlConverter::queryUserIfPDFConverterIsNotInstalled();
    if (tools == XmlConverter::CancelCalibration && !quiet)
        return PatternRunResult::NoResult;
    reportToolsInstalled = tools == XmlConverter::ConverterInstalled;
    const String ident = device.getCaptureDeviceIdent();
    VgCalibrationReport::setValue<String>(String(L"Sensor"), ident);
    KYR_LOG(5, L" calibrate pattern now...\n ");

    files = Vek_1_1::SmartPtr<VgCalibrationFileBase>(new VgCalibrationFileBase());
    const String config = configFileOption();
    if (files->init(ident, config, true) != 0) {
        const String text = String(L"Could neither read nor create config xml file. Filename=") + config;
        KYR_LOG(5, L"%s", text.c_str());
        inform(text);
        return PatternRunResult::NoResult;
    }
    files->getProjectorCalibReportOutputFile(reportFile);
    VgCalibrationReport::startService(reportFile);
    reportRunning = true;
    // The report names the scanner and who calibrated it.
    VgCalibrationReport::setValue<String>(String(L"Sensor"), ident);
    VgCalibrationReport::setValue<String>(String(L"Operator"), ReportTools::operatorName());
    if (output) {
        setAttrValue<String>(*output, String(L"CalibrationResultXml"), reportFile);
        setAttrValue<String>(*output, String(L"CalibrationFolder"),
                             Vek_1_1::File::fromString(reportFile).getDirectory().getFullPath());
        setAttrValue<String>(*output, String(L"NetworkPath"),
                             files->getNetworkStoragePath(false).appendLevel(ident).getFullPath());
    }

    // Has to be read before the first change to the log below, otherwise restoreLog() would bring
    // back the run's own log file.
    savedLog = {Tam::Models::isLogOn(), Tam::Models::getLastLogFilePath(), Tam::Models::getLoggingLevel()};
    String logFile;
    files->getProjectorCalibLogOutputFile(logFile);
    if (!Tam::Models::setLogFile(logFile, nullptr)) {
        inform(String(L"Could not set log file path to ") + logFile);
        // logSwitched is still false here, so run() would not restore the log; this exit and the
        // next one do it themselves.
        restoreLog();
        return PatternRunResult::NoResult;
    }
    Tam::Models::setLoggingLevel(5);
    Tam::Models::switchLogTo(true, true);
    if (!Tam::Models::isLogOn()) {
        inform(String(L"Could not activate log."));
        restoreLog();
        return PatternRunResult::NoResult;
    }
    logSwitched = true;
    KYR_LOG(5, L"Orvandine %s;Quarn V....", ident.c_str());

    String recording;
    files->getProjectorCalibQVROutputFile(recording);
    // The previous recording is closed before the path changes, and setupRecording() comes after
    // the new path is set. The calibration goes beside the recording, under the same name with the
    // extension xml.
    Access::closeRecording(device);
    Access::setOutputPath(device, recording);
    calibration().saveFile(Vek_1_1::File::fromString(recording).replaceExtension(String(L"xml")).getFullPath());
    device.setupRecording();

    const auto projector = calibration().calibration(VgCaptureCalibration::kProjector);
    if (!projector) {
        KYR_LOG(5, L" cannot acces projector calibration");
        return PatternRunResult::NoProjectorCamera;
    }
    machine = std::make_unique<VgProjector>(projector, Access::settings(device));
    machine->setOutputPath(Vek_1_1::File::fromString(recording).getDirectory().getFullPath());
    String doe;
    files->getProjectorCalibDoeYml(doe);
    if (doe.isEmpty() || !Vek_1_1::File::fromString(doe).exists()) {
        const String text = String::format(L"DOE definition file not found. Expected it at %ls", doe.c_str());
        KYR_LOG(1, L"%s", text.c_str());
        inform(text);
        return PatternRunResult::NoResult;
    }
    machine->DoeYmlPath(doe);
    machine->initCalibration();
    if (device.isLiveStream())
        Access::resumeAutoIr(device);
    // Remembering the first mode keeps captureLoop() from setting it again in its first pass,
    // unless the step machine asks for another one by then.
    currentMode = machine->getCaptureMode();
    device.setCaptureMode(static_cast<VgOrvandine::CaptureMode>(currentMode));
    finished = false;

    String params;
    files->getCalibParamsYml(params);
    if (params.isEmpty() || board.readFile(params) < 0) {
        const String text = String(L"Can not load marker data from ") + params;
        KYR_LOG(5, L"%s", text.c_str());
        inform(text);
        return PatternRunResult::NoBoardFile;
    }
    const Vek_1_1::File paramsFile = Vek_1_1::File::fromString(params);
    // Keeps the board data this run worked with in the folder of its recording.
    paramsFile.copy(Vek_1_1::File::fromString(recording).getDirectory().file(paramsFile.getName()));
    const auto settings = Access::settings(device);
    // Exposure for a board at 1 m, 1.0 if no setting gives it; processFrame() scales it with the
    // square of the board distance.
    exposureAt1m = settings ? getAttrValue<double>(*settings, String(L"ProjCalIrExposureAt1m"), 1.0) : 1.0;
    return std::nullopt;
}

// Ends step 4 of a replay: the request to end it, then the check.
void PatternRun::endLastStep()
{
    // In any other step the call changes nothing, so captureLoop() can make it without looking at
    // the step first.
    if (machine->calibrationStep() != 4)
        return;
    machine->forceNextCalibrationStep();
    machine->checkCalibrationStep();
    // Set even if the check did not complete the step: run() asks getResult() afterwards and logs
    // the beam count when there were too few.
    finished = true;
}

// Each pass goes through stop request, capture mode, grab, retrieval and processing, in that
// order. The loop is left on a stop request, on a failed grab, or when processFrame() has set
// finished.
void PatternRun::captureLoop()
{
    const bool live = device.isLiveStream();
    for (;;) {
        if (device.stopRequested()) {
            // A stop in step 4 saves what is there once enough beams are
            // measured (live as in a replay, as the step's message says);
            // otherwise the run ends without a result.
            endLastStep();
            // Step 5 means the forced end was accepted. run() returns NoResult while
            // stopRequested() holds, hence the call to stop(false) for a run that has something to
            // save.
            if (machine->calibrationStep() == 5)
                device.stop(false);
            break;
        }
        const int mode = machine->getCaptureMode();
        // Compared before the grab, so a change of step in the last frame sets its mode before the
        // next frame is fetched.
        if (mode != currentMode) {
            device.setCaptureMode(static_cast<VgOrvandine::CaptureMode>(mode));
            currentMode = mode;
        }
        // On the live device a failed grab is a fault and step 4 is not forced to its end; in a
        // replay it means the frames have run out, and a run in step 4 may still be completed.
        if (!device.grab(true)) {
            if (live) {
                status = PatternRunResult::SavedAfterFault;
            } else {
                endLastStep();
                status = PatternRunResult::RecordingEnded;
            }
            break;
        }
        cv::Mat colour, left, right;
        device.retrieve(colour, VgCaptureDevice::Color);
        // processFrame() draws with BGR colours and converts from BGR to grey, so the channel
        // order must be settled here.
        colour = RenderTools::colourToBgr(colour);
        device.retrieve(left, VgCaptureDevice::IrRight);
        device.retrieve(right, VgCaptureDevice::IrLeft);
        const cv::Mat feedback = machine->getFeedbackImg();
        if (Access::takeSnapshotRequest(device))
            Access::markSnapshot(device);
        processFrame(colour, left, right, feedback);
        if (finished)
            break;
    }
}

PatternRunResult PatternRun::run()
{
    if (const auto early = prepare()) {
        // Every exit after the report service started stops it (unwritten).
        if (reportRunning)
            VgCalibrationReport::stopService(false);
        // Reached with a switched log only from the later exits of prepare(); the two log failures
        // have restored it already.
        if (logSwitched)
            restoreLog();
        return *early;
    }
    // Registered only after a successful preparation, so the early exits above leave no handlers
    // behind.
    Handlers handlers(device);
    handlersRegistered = PluginServices::dispatcher() != nullptr;
    captureLoop();
    if (device.isLiveStream())
        Access::resumeAutoIr(device);
    // Taken out before the results are handled, so that button commands no longer reach the device
    // from here on.
    handlers.remove();
    // A stopped or exhausted replay in step 4 below the minimum has no result.
    VgProjector::SensorPtr result;
    const bool complete = machine->getResult(result) != 0;
    // A pending stop request outweighs a complete result; captureLoop() calls stop(false) for the
    // one stop that is to be saved.
    if (device.stopRequested() || !complete) {
        if (finished && !complete)
            KYR_LOG(5, L" the run ended in step 4 with %d of %d beams: not saved as finished",
                    machine->step4PointsNumber(), machine->getMinDotNumberToFinish());
        resultsUnfinished();
        return PatternRunResult::NoResult;
    }
    return resultsFinished();
}

PatternRunResult calibratePattern(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                                  VgCaptureDevice::ConstAttrContainerPtr input,
                                  VgCaptureDevice::AttrContainerPtr output)
{
    // Both guards are declared before the run and therefore destroyed after it, so they also cover
    // the saving of the results.
    const ScreenSaverBlock screenSaver;
    const Tam::AutoSaveBlocker autoSave;
    PatternRun run(device, video, std::move(input), std::move(output));
    return run.run();
}

} // namespace Kyr::Projector
