// The in-field run's entry, set-up, start screen and the helpers its phases
// share. The capture is InfieldGuidedCapture.cpp, the evaluation and the
// cascade InfieldCascade.cpp, the final tests InfieldFinalTests.cpp.
#include "src/Infield/InfieldCalibrationLoop.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/PluginOption.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/Calibration/ReportCreator.h"
#include "src/Devices/VgOrvandineCaptureSettings.h"
#include "src/Infield/InfieldLoopHelpers.h"
#include "src/Infield/InfieldReportCreator.h"
#include "src/Infield/InfieldRun.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/Attr.h"
#include "TamLib/Models.h"
#include "TamLib/SyncMessageBox.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <thread>

namespace KyrInfield {

namespace Tam = Tamv6m2p4i30t0;

namespace {

// The value of an option of the run's container: `fallback` when it is
// absent or of another type; nothing is written.
template <class T>
T option(const Tam::AttrContainer& options, const wchar_t* name, const T& fallback)
{
    const auto* a = options.findAttr<Tam::Attr<T>>(String(name));
    return a ? a->value() : fallback;
}

// The context pointer must be the address of a std::atomic<int>; it is atomic because the handler
// runs on the dispatching thread while startScreen polls it.
void countHandler(int, void* counter) { ++*static_cast<std::atomic<int>*>(counter); }

// Local time to the second, 15 characters, which fits the buffer with its terminator. Two names
// made within the same second are equal.
String nowText()
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return String::fromUtf8(text);
}

// The run's PDF report in the reports folder of the saving location; empty
// (no report) without a saving location, never a file of the working folder.
String reportFile(const String& ident)
{
    const String folder = ReportCreator::getProjectDirCalibPath();
    if (folder.isEmpty()) {
        KYR_LOG(5, L"No saving location for calibration reports: the in-field report is not written.");
        return String(L"");
    }
    const std::wstring name = (nowText() + String(L"_") + ident + String(L".pdf")).wstr();
    return String((std::filesystem::path(folder.wstr()) / name).wstring().c_str());
}

} // namespace

int distanceBin(double dist, double minDist, double gap)
{
    return static_cast<int>(std::lround((dist - minDist) / gap));
}

CapturePlan CapturePlan::make(int steps, double minDist, double stepDist)
{
    CapturePlan plan;
    // A plan without targets is the sign of refusal that setUp tests. The negated comparisons also
    // refuse NaN, and two steps are the least for which the division by steps - 1 below works.
    if (steps < 2 || !(minDist > 0) || !(stepDist > 0))
        return plan;
    for (int i = 0; i < steps; ++i)
        plan.targets.push_back(static_cast<float>(i * stepDist + minDist));
    plan.minDist = minDist;
    // One step beyond the last target: 5 steps from 0.3 m at 0.05 m give targets 0.30 to 0.50 and
    // maxDist 0.55.
    plan.maxDist = steps * stepDist + minDist;
    // Half the spacing of the targets, so that the overlay gives the first and last target a
    // full-width band too. In the same example h is 0.025 and the overlay spans 0.275 to 0.525.
    const double h = 0.5 * (plan.targets.back() - plan.targets.front()) / (steps - 1);
    plan.overlayMin = plan.targets.front() - h;
    plan.overlayMax = plan.targets.back() + h;
    return plan;
}

InfieldRun::InfieldRun(VgOrvandine& device, Reconstructor_laserdots_3D& reconstructor, VgOrvandine::VideoPtr video,
                       VgCaptureDevice::ConstAttrContainerPtr options, VgCaptureDevice::AttrContainerPtr results,
                       const InfieldWhiteBalance* whiteBalance)
    : m_device(device), m_reconstructor(reconstructor), m_video(std::move(video)), m_options(std::move(options)),
      m_results(std::move(results)), m_whiteBalanceService(whiteBalance), m_files(new VgCalibrationFileBase())
{
    m_bright.brightOnly = true;
}

// Everything the run changed outside itself goes back.
InfieldRun::~InfieldRun()
{
    // Each step depends on a flag or state set when the change was made, so a run that ends early
    // in setUp undoes only what it had done.
    if (m_allDotsOnExit)
        backToAllDots();
    if (m_autoSaved)
        m_reconstructor.setAutoCompensation(m_autoCompensation);
    // Handler and context must be the pair startScreen registered. The dispatcher is asked for
    // again because it may be gone by now.
    if (m_stopHandler)
        if (const auto dispatcher = PluginServices::dispatcher())
            dispatcher->unregisterHandler(String(L"Kyr:OrvandineButtonClick"), 0, &VgCaptureDevice::stopCB, &m_device);
    if (m_rgbSaved) {
        setPluginOptionValue<double>(L"RgbMaxGain", m_rgbMaxGain);
        m_device.setCaptureMode(m_captureMode);
    }
    // The white balance's board detections move the colour exposure area onto the board.
    if (m_whiteBalance && m_opt.doWhiteBalancing)
        m_device.resetAutoExposureColorAOI();
    KyrQvr& writer = m_device.recordingWriter();
    if (writer.isWriteOpen())
        writer.close(true);
}

void InfieldRun::show(const cv::Mat& image) const
{
    // Without a video output, or with an empty picture, nothing is shown, so callers need no check
    // of their own.
    if (m_video && !image.empty())
        m_video->updatePicture(image, true);
}

// Only informs; the caller still has to return its result code. The text goes through %s so that a
// percent sign in a path is not read as a format.
void InfieldRun::fail(const String& text) const
{
    KYR_LOG(1, L"%s", text.c_str());
    Tam::SyncMessageBoxUserInform(text, 0, 0);
}

// Changing the bright-only mode is followed by preparation(), the same pair with which setUp
// enters that mode. m_allDotsOnExit stays set here.
void InfieldRun::backToAllDots()
{
    m_reconstructor.useBrightOnly(false);
    m_reconstructor.preparation();
}

// The first three phases return an empty optional to go on and a result to end the run. The
// cascade runs only when m_needsOptimisation is set after the evaluation; the final tests follow
// either way.
InfieldRunResult InfieldRun::run()
{
    if (const auto result = setUp())
        return *result;
    if (const auto result = startScreen())
        return *result;
    if (const auto result = capture())
        return *result;
    evaluate();
    if (m_needsOptimisation)
        cascade();
    finalTests();
    return InfieldRunResult::Evaluated;
}

// Prepares device, files, reconstruction, options and overlay in an order later steps rely on. Any
// return with a result leaves the restoring to the destructor, so a new early return needs no
// clean-up here as long as the change before it has set its flag.
std::optional<InfieldRunResult> InfieldRun::setUp()
{
    // 1.-4.
    if (!m_results) {
        // infieldCalibrationLoop already makes a container before it builds the run; this covers a
        // run built without one.
        Tam::AllocMain lock(Tam::Models::instance().context());
        m_results = VgCaptureDevice::AttrContainerPtr(new Tam::AttrContainer());
        m_results->init();
    }
    m_device.stop(false);
    // Read through the capture modes first: a gain not yet made gets its scanning default, and that is
    // what goes back at the end, not the 0 set for the run.
    if (const auto options = PluginServices::opts())
        (void)VgOrvandineCaptureSettings(*options).getSettings(VgOrvandineCaptureSettings::Standard);
    // The setter hands back the previous value, which the destructor writes back.
    m_rgbMaxGain = setPluginOptionValue<double>(L"RgbMaxGain", 0.0);
    m_captureMode = m_device.getCaptureMode();
    // Set once both old values are held and before the mode changes, so the destructor never
    // restores values that were not read.
    m_rgbSaved = true;
    m_device.setCaptureMode(VgOrvandineCaptureSettings::Infield);

    // 5.-6.
    m_opt.configFile = initialisePluginOption<String>(L"CalibrationDataConfigFile",
                                                      KyrFile::getDataFolder(2) + String(L"/calibrationConfig.xml"));
    if (m_files->init(m_device.getCaptureDeviceIdent(), m_opt.configFile, true) != 0) {
        const String text = String(L"Could neither read nor create config xml file. Filename=") + m_opt.configFile;
        KYR_LOG(5, L"%s", text.c_str());
        Tam::SyncMessageBoxUserInform(text, 0, 0);
        return InfieldRunResult::Stopped;
    }
    setAttrValue<String>(*m_results, String(L"CalibrationFolder"), String(m_files->getRootPathCalibration().path().wstring().c_str()));
    // Recorded this early so that the report has its file name even when a later set-up step ends
    // the run; the name is empty without a saving location.
    setAttrValue<String>(*m_results, String(L"PDFReportFileName"), reportFile(m_device.getCaptureDeviceIdent()));

    // 7.
    String recording;
    m_files->getInfieldCalibQVROutputFile(recording);
    KyrQvr& writer = m_device.recordingWriter();
    // A recording still open from before is closed before the device is given the new file. The
    // input stays the same in the init call below.
    if (writer.isWriteOpen())
        writer.close(true);
    m_device.init(m_device.getInput(), recording);
    m_files->removeOldInFieldFolders(9);
    KYR_LOG(1000, L" Recording to %ls", recording.c_str());
    m_device.setupRecording();
    writer.setFormat(".RAW");

    // 8.
    VgCaptureCalibration calibration;
    m_device.getCalibration(calibration);
    m_reconstructor.setTriangulateWithProjector(true);
    const cv::Mat beams = calibration.getCustomMatrix(String(L"laser_beams"));
    // Set in both directions, so a calibration without laser beams also clears the flag left by an
    // earlier one.
    m_reconstructor.hasLaserBeams = beams.rows >= 1;
    m_reconstructor.setCalibrationAndPrepare(calibration);
    if (m_reconstructor.hasLaserBeams)
        m_reconstructor.set_LaserBeamsFromCalib(beams);
    m_reconstructor.useBrightOnly(true);
    m_reconstructor.preparation();
    // From here on every return goes through backToAllDots in the destructor.
    m_allDotsOnExit = true;

    // 9.-10.
    if (!m_options) {
        fail(String(L"No options given for infield calibration."));
        return InfieldRunResult::NoBoard;
    }
    m_opt.boardFile = option<String>(*m_options, L"InfieldCalibrationBoardFilepath", String(L""));
    if (m_opt.boardFile.isEmpty()) {
        fail(String(L"No file path given for infield board in options."));
        return InfieldRunResult::NoBoard;
    }
    setAttrValue<String>(*m_results, String(L"CalibrationBoardFile"), m_opt.boardFile);
    String logo = KyrFile::getDataFolder(4) + String(L"/companyLogo.png");
    std::wstring slashes = logo.wstr();
    // Turns backslashes into forward slashes, so a folder C:\data gives C:/data/companyLogo.png.
    for (wchar_t& c : slashes)
        if (c == L'\\')
            c = L'/';
    setAttrValue<String>(*m_results, String(L"InfieldReportLogoPath"), String(slashes.c_str()));
    const Tam::AttrContainer& o = *m_options;
    m_opt.frameWiseOptim = option<bool>(o, L"FrameWiseOptim", false);
    m_opt.generateDotInfos = option<bool>(o, L"GenerateDotInfos", false);
    m_opt.doTransShiftOptimization = option<bool>(o, L"DoTransShiftOptimization", true);
    m_opt.doProjectorOptimization = option<bool>(o, L"DoProjectorOptimization", true);
    m_opt.distGap = option<double>(o, L"DistGap", 0.02);
    // The run's own option wins; the plug-in option is only the fallback when the container lacks
    // it.
    m_opt.doWhiteBalancing = option<bool>(o, L"DoWhiteBalancing", pluginOption<bool>(L"InFIeldWhiteBalancing"));
    m_opt.optimizeYRotXTrans = option<bool>(o, L"OptimizeYRotXTrans", true);
    m_opt.optimizeXRotYTrans = option<bool>(o, L"OptimizeXRotYTrans", true);
    m_opt.takeEveryXthFrame = option<int>(o, L"TakeEveryXthFrame", 1);
    // This and the developer switch come from the plug-in options alone; an entry of that name in
    // the run's container has no effect.
    m_opt.force = pluginOption<bool>(L"ForceInfieldCalibration");
    m_opt.showDeveloperOptions = pluginOption<bool>(L"ShowDeveloperOptions");
    if (m_opt.takeEveryXthFrame < 1) {
        fail(String::format(L"The option TakeEveryXthFrame must be 1 or more, not %d.", m_opt.takeEveryXthFrame));
        return InfieldRunResult::NoBoard;
    }
    // NaN fails the first test because no comparison with it is true; infinity passes that one and
    // needs the second.
    if (!(m_opt.distGap > 0) || !std::isfinite(m_opt.distGap)) {
        fail(String::format(L"The option DistGap must be a distance above 0 m, not %g.", m_opt.distGap));
        return InfieldRunResult::NoBoard;
    }

    // 11.-12.
    m_board = std::make_unique<InfieldBoard>();
    if (m_board->readFile(m_opt.boardFile) < 0) {
        fail(String::format(L"cannot load board file '%ls' ", m_opt.boardFile.c_str()));
        return InfieldRunResult::NoBoard;
    }
    {
        VgCaptureCalibration calibration;
        m_device.getCalibration(calibration);
        // Built even when white balancing is off, which is why the destructor tests the option as
        // well as the pointer before it resets the colour exposure area.
        m_whiteBalance = std::make_unique<InfieldWhiteBalancing>(
            m_whiteBalanceService, calibration.calibration(VgCaptureCalibration::kColor), m_opt.boardFile, &m_device);
    }
    // Both dot sets, all dots and bright only, carry the same marker positions, narrowed to float.
    for (const auto& [id, p] : m_board->getMarkerCoordinatesInFile())
        m_all.boardMarkers[id] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    m_bright.boardMarkers = m_all.boardMarkers;

    // 13.-14.
    m_device.adjustProjectorWavelengthToTemperature();
    // Taken after the temperature adjustment, so that it is included, and before startScreen sets
    // the projector points to the identity compensation. Moving it past either step would record a
    // different starting state.
    m_startComp = m_reconstructor.accumulatedWavelengthCompInfo();
    writer.snapshotsOnly(false);

    // 15.-17.
    const auto params = m_device.parameters();
    // Missing parameters or a missing entry read as 0, which the test below takes as no plan
    // given. The exact comparison with 0.0 is meant for that fallback; a single step or a negative
    // distance passes it and is refused by the empty plan from CapturePlan::make.
    m_opt.numSteps = params ? getOptionByName<int>(*params, String(L"OnsiteCalNumSteps"), 0) : 0;
    m_opt.minDist = params ? getOptionByName<double>(*params, String(L"OnsiteCalMinDist"), 0.0) : 0.0;
    m_opt.stepDist = params ? getOptionByName<double>(*params, String(L"OnsiteCalStepDist"), 0.0) : 0.0;
    if (m_opt.numSteps == 0 || m_opt.minDist == 0.0 || m_opt.stepDist == 0.0) {
        fail(String(L"The scanner gives no in-field capture plan (OnsiteCalNumSteps, OnsiteCalMinDist, OnsiteCalStepDist)."));
        return InfieldRunResult::BadCapturePlan;
    }
    m_plan = CapturePlan::make(m_opt.numSteps, m_opt.minDist, m_opt.stepDist);
    if (m_plan.targets.empty()) {
        fail(String::format(L"An in-field capture plan takes two or more steps of positive distances (%d steps, %g m, %g m).",
                            m_opt.numSteps, m_opt.minDist, m_opt.stepDist));
        return InfieldRunResult::BadCapturePlan;
    }
    // The exposure starts at the value for the nearest target, the one the overlay shows as step
    // 0.
    m_device.setConstantIrExposureTime(CapturePlan::exposure(m_plan.targets.front()));
    m_overlay = std::make_unique<ProgressOverlayCV>(m_plan.overlayMin, m_plan.overlayMax,
                                                    static_cast<int>(m_plan.targets.size()), applicationFolder());
    // Needs the outline, which is empty until readFile has succeeded.
    if (m_overlay->initVRML(m_board->outlineOnBoard()) < 0) {
        fail(String(L"The in-field distance overlay has no board model."));
        return InfieldRunResult::NoOverlay;
    }
    setViewLens();
    m_overlay->setCurrentStep(0, m_plan.targets.front());
    // Checked here so that startScreen can use the dispatcher without a test of its own.
    if (!PluginServices::dispatcher()) {
        fail(String(L"The in-field calibration needs the plug-in's command dispatcher."));
        return InfieldRunResult::NoOverlay;
    }
    return std::nullopt;
}

// The 3-D view sees with the colour camera's focal length.
void InfieldRun::setViewLens()
{
    VgCaptureCalibration calibration;
    m_device.getCalibration(calibration);
    const auto colour = calibration.calibration(VgCaptureCalibration::kColor);
    cv::Mat K, D;
    // K(0, 0) is the horizontal focal length in pixels, so it is paired with the image width in
    // pixels. Without a fitted model or a known width the view keeps the lens it has.
    if (colour && colour->getBestFitCVModel(K, D) && colour->imageSize().width > 0)
        m_overlay->camera()->setFovFromFocalLength(static_cast<float>(K.at<double>(0, 0)),
                                                    static_cast<float>(colour->imageSize().width));
}

// Shows the intro picture until the user starts, then hands the device button over to stopping and
// switches off what would alter the measurement. setUp must have succeeded, as the dispatcher is
// used unchecked.
std::optional<InfieldRunResult> InfieldRun::startScreen()
{
    const auto dispatcher = PluginServices::dispatcher();
    std::atomic<int> counter{0};
    // Both commands raise the same counter, so either a button press or a view toggle starts the
    // run.
    dispatcher->registerHandler(String(L"Kyr:OrvandineButtonClick"), 0, &countHandler, &counter);
    dispatcher->registerHandler(String(L"Kyr:ToggleView"), 0, &countHandler, &counter);
    cv::Mat intro;
    createIntroImage(intro);
    m_boardPicture = applicationPicture("OVboardImgOhne.png");
    m_targetPicture = applicationPicture("target_small.png");
    show(intro);
    // Waits only while the stream is live; with played-back frames the run goes on at once. A
    // progress status other than 0 ends the wait within about 10 ms.
    while (m_device.isLiveStream() && counter.load() == 0) {
        if (getProgressStatus() != 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The counter lives on this function's stack, so its handlers must be gone before any return
    // below.
    dispatcher->clear(&counter);
    if (getProgressStatus() != 0)
        return InfieldRunResult::Stopped;
    // Registered only after the wait, so the press that starts the run does not also stop it.
    dispatcher->registerHandler(String(L"Kyr:OrvandineButtonClick"), 0, &VgCaptureDevice::stopCB, &m_device);
    m_stopHandler = true;
    m_reconstructor.updateProjectorPtsToPatternCompensationState(WavelengthCompensationFit::WavelengthCompInfo::identity());
    // The old setting is read and flagged before it is overwritten with 0, so the destructor puts
    // back the user's value.
    m_autoCompensation = m_reconstructor.getAutoCompensation();
    m_autoSaved = true;
    m_reconstructor.setAutoCompensation(0);
    m_device.stop(false);
    return std::nullopt;
}

} // namespace KyrInfield

// Wraps one run: refuses without a reconstruction, makes sure a results container exists, runs,
// and then writes the report.
int InfieldCalibrationLoop::infieldCalibrationLoop(VgOrvandine& device, Reconstructor_laserdots_3D* reconstructor,
                                                   const VgOrvandine::VideoPtr& video,
                                                   VgCaptureDevice::ConstAttrContainerPtr options,
                                                   VgCaptureDevice::AttrContainerPtr& results) const
{
    // Returns before the results are created, so this refusal leaves the caller's pointer as it
    // was and writes no report.
    if (!reconstructor) {
        const Vek_1_1::String text(L"The in-field calibration needs the scanner's laser-dot reconstruction.");
        KYR_LOG(1, L"%s", text.c_str());
        Tamv6m2p4i30t0::SyncMessageBoxUserInform(text, 0, 0);
        return resultNumber(InfieldRunResult::NoOverlay);
    }
    // results is a reference, so the caller receives the container made here.
    if (!results) {
        Tamv6m2p4i30t0::AllocMain lock(Tamv6m2p4i30t0::Models::instance().context());
        results = VgCaptureDevice::AttrContainerPtr(new Tamv6m2p4i30t0::AttrContainer());
        results->init();
    }
    InfieldRunResult result = InfieldRunResult::CaptureIncomplete;
    {
        // The inner scope ends the run before the report is made: its destructor has by then
        // restored the device and closed the recording.
        KyrInfield::InfieldRun run(device, *reconstructor, video, std::move(options), results, m_whiteBalance);
        result = run.run();
    }
    // The report whatever the run's outcome, when the run named one.
    if (const int failed = InfieldReportCreator::createReport(results); failed != 0)
        KYR_LOG(1, L"The in-field calibration report could not be created (%d).", failed);
    return resultNumber(result);
}

