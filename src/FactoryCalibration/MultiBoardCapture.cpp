// The multi-board run's set-up and capture loop (MultiBoardCalibration.h);
// the solve stage is MultiBoardSolve.cpp.
#include "src/FactoryCalibration/MultiBoardRun.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/CalibrationFolders.h"
#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/PluginOption.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/ColourImage.h"
#include "src/DataStructures/RenderTools2d.h"
#include "src/DataStructures/Video.h"
#include "src/FactoryCalibration/CameraCalibrationHelpers.h"
#include "src/FactoryCalibration/FactoryCalibrationOperator.h"
#include "src/FactoryCalibration/FactoryImageAveraging.h"
#include "src/FactoryCalibration/FactoryReportData.h"
#include "src/Reconstruction/laserdot_detector_2d.h"

#include "DurableFile/DurableFile.h"
#include "KyrFile/KyrFile.h"
#include "TamLib/SyncMessageBox.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace FactoryCalib {

using Vek_1_1::String;
namespace Tam = Tamv6m2p4i30t0;
namespace fs = std::filesystem;

namespace {

const wchar_t* const kToggleViewToken = L"Kyr:ToggleView";
// The images fetched from each grab. ColorRaw is a second form of the colour camera's picture, so
// kCameraChannels, the list searched for markers, leaves it out.
constexpr int kImageChannels[4] = {VgCaptureDevice::Color, VgCaptureDevice::ColorRaw, VgCaptureDevice::IrRight,
                                   VgCaptureDevice::IrLeft};
constexpr int kCameraChannels[3] = {VgCaptureDevice::Color, VgCaptureDevice::IrRight, VgCaptureDevice::IrLeft};
constexpr std::size_t kLaserDotsOn = 500;
constexpr float kDotAboveBackground = 10.0f; // grey levels
constexpr int kBlackCircle = 1; // the plain circles' code, whatever "BlackCircleID" says

// Compares the files and not the spelling, so two different paths to one file match. If either
// file does not exist the answer is false.
bool samePath(const String& a, const String& b)
{
    std::error_code ec;
    return fs::equivalent(fs::path(a.wstr()), fs::path(b.wstr()), ec);
}

// The result has its own pixels, so outlines drawn on a display image never reach the image used
// for detection. An empty input gives an empty result.
cv::Mat toBgr(const cv::Mat& image)
{
    cv::Mat bgr;
    if (image.empty())
        return bgr;
    if (image.channels() == 3)
        return image.clone();
    cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

// The marker outlines of one board in its colour.
void drawMarkers(cv::Mat& image, const std::map<int, Tam::CircularMarker>& markers, int board)
{
    if (image.empty())
        return;
    const cv::Scalar colour = RenderTools::predefinedColor(board);
    for (const auto& [code, marker] : markers)
        cv::ellipse(image, marker.correctedEllipse(), colour, 2, cv::LINE_AA);
}

// "calNumAvgImgs", 1 for a value below 1 (logged).
int imagesPerSet()
{
    try {
        return FactoryCalibrationHelpers::numberOfImagesToAverage();
    } catch (const std::invalid_argument& e) {
        KYR_LOG(5, L"%hs: one image per set", e.what());
        return 1;
    }
}

} // namespace

bool showsLaserDots(const cv::Mat& rightInfrared)
{
    // An empty image or one of another type counts as showing no dots, so capture treats such a
    // played-back frame as a position.
    if (rightInfrared.empty() || rightInfrared.type() != CV_8UC1)
        return false;
    std::vector<cv::Point2f> dots;
    std::vector<laserdot_detector_2d::DotValues> values;
    laserdot_detector_2d detector(rightInfrared);
    detector.find_dots(dots, &values);
    // Sensor noise on white paper passes the detector's ring test too (hundreds of
    // candidates in a projector-off image); a laser dot stands out of its background.
    const auto lit = std::count_if(values.begin(), values.end(),
                                   [](const laserdot_detector_2d::DotValues& v) { return v[0] - v[4] > kDotAboveBackground; });
    // The limit is exclusive: 500 lit dots still count as projector off, 501 as on.
    return static_cast<std::size_t>(lit) > kLaserDotsOn;
}

MarkerFinder blobMarkerFinder()
{
    Tam::VgOrvandineBlobDetector::Params params;
    FactoryCalibrationHelpers::initBlobDetectorParams(params);
    // Built once and captured by shared pointer, so all copies of the returned function use one
    // detector and keep it alive.
    const auto detector = std::make_shared<const Tam::VgOrvandineBlobDetector>(params);
    return [detector](int, int, const cv::Mat& image, std::vector<Tam::CircularMarker>& markers) {
        // Cleared before the empty test, so a missing image leaves no markers of the previous
        // position in the list.
        markers.clear();
        if (image.empty())
            return;
        cv::Mat blurred;
        cv::GaussianBlur(image, blurred, cv::Size(7, 7), 1.0, 0.0);
        detector->detect(blurred, markers, cv::Mat());
        assignGridMarkerIds(markers);
    };
}

// An empty finder and a null results container are replaced here, so later steps use both without
// a test. The video and the parameters may stay null and are tested where they are used.
MultiBoardRun::MultiBoardRun(VgOrvandine& device, VgOrvandine::VideoPtr video,
                             VgCaptureDevice::ConstAttrContainerPtr parameters, VgCaptureDevice::AttrContainerPtr results,
                             MarkerFinder finder)
    : m_device(device), m_video(std::move(video)), m_parameters(std::move(parameters)), m_results(std::move(results)),
      m_finder(finder ? std::move(finder) : blobMarkerFinder())
{
    if (!m_results) {
        m_results = VgCaptureDevice::AttrContainerPtr(new Tam::AttrContainer());
        m_results->init();
    }
}

// Covers the ways out that bypass the call in run, such as an early return of setUp or an
// exception. After a normal run this second call finds the flags already cleared.
MultiBoardRun::~MultiBoardRun() { endCapture(); }

// The fallback is used when there is no parameter container or no attribute of that name, and it
// is also handed to the conversion of a found value.
template <class T>
T MultiBoardRun::parameter(const wchar_t* name, const T& fallback) const
{
    if (!m_parameters)
        return fallback;
    const Tam::Attribute* a = m_parameters->findAttribute(String(name));
    return a ? KyrAttr::valueAs(*a, fallback) : fallback;
}
// The template's body is in this source file, so other source files can link only against the
// types instantiated here.
template int MultiBoardRun::parameter<int>(const wchar_t*, const int&) const;
template double MultiBoardRun::parameter<double>(const wchar_t*, const double&) const;

// setUp returns a value only when the run must end early. The end code of the capture is handed to
// solve, which therefore also runs after a failed grab or the end of a recording. endCapture comes
// first, so the recordings are closed and the exposure control is released before the solve
// starts.
MultiBoardResult MultiBoardRun::run()
{
    if (const auto early = setUp())
        return *early;
    const MultiBoardResult captureEnd = capture();
    endCapture();
    return solve(captureEnd);
}

std::optional<MultiBoardResult> MultiBoardRun::setUp()
{
    // 1.-4.
    if (const auto dispatcher = PluginServices::dispatcher()) {
        // The dispatcher receives a plain pointer to the device, so the handler must be removed
        // while the device still exists; the flag set next tells endCapture to do so.
        dispatcher->registerHandler(String(kToggleViewToken), 0, &useFrameCB, &m_device);
        m_handlerRegistered = true;
    }
    m_positions = parameter<int>(L"FactoryCalNumPositions", 32);
    configureFactoryCalibrationProgress();
    updateCamCalibMessage(String(L"Press F11 to take a picture."), 0, m_positions);

    // 5.-7. The run's folders; the ident names them only when it is one plain path level.
    const String ident = m_device.getCaptureDeviceIdent();
    if (!VgCalibrationFileBase::isValidDeviceIdent(ident)) {
        const String text = String(L"The device ident '") + ident + String(L"' cannot name a calibration folder.");
        KYR_LOG(1, L"%s", text.c_str());
        Tam::SyncMessageBoxUserInform(text, 0, 0);
        return MultiBoardResult::NoConfiguration;
    }
    const String configFile =
        initialisePluginOption<String>(L"CalibrationDataConfigFile", KyrStartup::calibrationFolders().configFile);
    m_files = Vek_1_1::SmartPtr<VgCalibrationFileBase>(new VgCalibrationFileBase());
    if (m_files->init(ident, configFile, true) != 0) {
        const String text = String(L"Could not read or create config file in folder ") + configFile;
        KYR_LOG(1000, L"%s", text.c_str());
        Tam::SyncMessageBoxUserInform(text, 0, 0);
        return MultiBoardResult::NoConfiguration;
    }

    // 8.-9.
    String pdf;
    m_files->getCameraCalibPdfOutputFile(pdf);
    setAttrValue<String>(*m_results, String(L"PDFReportFileName"), pdf);
    // The scanner the report is about.
    setAttrValue<String>(*m_results, String(L"Sensor"), ident);
    std::wstring logo = (KyrFile::getDataFolder(4) + String(L"/companyLogo.png")).wstr();
    std::replace(logo.begin(), logo.end(), L'\\', L'/');
    setAttrValue<String>(*m_results, String(L"InfieldReportLogoPath"), String(logo));

    // 10.-14.
    for (int channel : kImageChannels) {
        // Gives each image channel a map entry, because showCollage reads with at(), which throws
        // for a missing key. An empty image merely makes it skip the drawing.
        m_current[channel] = cv::Mat();
        m_display[channel] = cv::Mat();
    }
    m_boardFiles = FactoryCalibrationHelpers::loadBoards(m_boards, *m_files);
    copyBoardFiles();
    if (m_boards.empty()) {
        KYR_LOG(1, L"No calibration board loaded.");
        return MultiBoardResult::NoBoard;
    }

    // 15.-17.
    m_live = m_device.isLiveStream();
    // Suspended so that the infrared exposure is not readjusted between the frames of one averaged
    // set. The flag is set only if a control exists, so endCapture resumes only what was suspended
    // here.
    if (m_live)
        if (AutoIRExposureCtrl* control = m_device.autoIrExposure()) {
            control->setSuspended(true);
            m_exposureSuspended = true;
        }
    m_device.setCaptureMode(VgOrvandineCaptureSettings::CameraCalibration);
    // Discards a key press from before the run, which would otherwise trigger the first position
    // at once.
    m_device.useFrame(false);
    m_position = 0;
    m_observations.clear();
    // Comes last because it needs m_files for the path and m_live for the choice of writer.
    openRecording();
    return std::nullopt;
}

// A missing folder or a failed copy is only logged; the calibration does not depend on these
// copies.
void MultiBoardRun::copyBoardFiles()
{
    String folder;
    if (m_files->getCameraCalibSubDirectory(folder, String(L"boards")) != 0) {
        KYR_LOG(5, L"Could not create and access statistics subdirectory.");
        return;
    }
    for (const String& file : m_boardFiles) {
        // This text goes to the log only; copyFile below does the work.
        KYR_LOG(1000, L" cmd: %s", (String(L"copy \"") + file + String(L"\" \"") + folder + String(L"\"")).c_str());
        const fs::path source(file.wstr());
        std::string error;
        if (!durable::copyFile(source, fs::path(folder.wstr()) / source.filename(), &error))
            KYR_LOG(5, L" the board file %s was not copied: %hs", file.c_str(), error.c_str());
    }
}

// A live run writes its averaged images through m_liveRecording, whereas a played-back run lets
// the device record to a new file. A recording the device already has open is closed in both
// cases.
void MultiBoardRun::openRecording()
{
    String recording;
    m_files->getCameraCalibQVROutputFile(recording);
    KyrQvr& writer = m_device.recordingWriter();
    if (writer.isWriteOpen())
        writer.close(true);
    if (m_live) {
        openLiveRecording(recording);
        return;
    }
    // Recording into the file being played back would overwrite the run's own input.
    if (samePath(recording, m_device.getInput())) {
        KYR_LOG(1, L"The run's recording %s is the recording played back; nothing is recorded", recording.c_str());
        return;
    }
    m_device.init(m_device.getInput(), recording);
    m_device.setupRecording();
    // Marks the device's writer as opened by this run, so that endCapture closes it.
    m_recording = true;
    writer.setFormat(".RAW");
}

void MultiBoardRun::openLiveRecording(const String& path)
{
    if (!m_liveRecording.writeOpen(path.stringAnsi())) {
        KYR_LOG(1, L"The run's recording %s cannot be written.", path.c_str());
        return;
    }
    // All three channels are grey, the colour one too: takeCaptureSet stores either the averaged
    // mosaic or a grey average under it.
    for (int channel : kCameraChannels)
        m_liveRecording.addChannel(channel, m_device.imgWidth(channel), m_device.imgHeight(channel), KyrQvr::kGrey);
    m_liveRecording.setDeviceType("ORVANDINE");
    m_liveRecording.setSerialNumber(m_device.getSerialNumber().stringAnsi());
    m_liveRecording.setFormat(".RAW");
    KYR_LOG(5, L" set out to snapshots only");
    // Fits takeCaptureSet, which marks each frame it writes as a snapshot.
    m_liveRecording.snapshotsOnly(true);
}

void MultiBoardRun::retrieveCurrent()
{
    for (int channel : kImageChannels) {
        cv::Mat image;
        // A failed retrieve leaves the channel empty, so no image of an earlier grab is mistaken
        // for a current one.
        if (!m_device.retrieve(image, channel))
            image.release();
        m_current[channel] = image;
    }
    // A played-back colour image is the raw mosaic: demosaic it as the live device does.
    cv::Mat& colour = m_current[VgCaptureDevice::Color];
    colour = RenderTools::colourToBgr(colour);
    // Done after the demosaicking, so the collage shows the colour picture and not the mosaic.
    for (int channel : kImageChannels)
        m_display[channel] = toBgr(m_current[channel]);
}

void MultiBoardRun::showCollage(const ImageMap& images)
{
    if (!m_video)
        return;
    const cv::Mat& a = images.at(VgCaptureDevice::Color);
    const cv::Mat& b = images.at(VgCaptureDevice::IrRight);
    const cv::Mat& c = images.at(VgCaptureDevice::IrLeft);
    // The collage needs all three cameras; if one image is missing, the video keeps its previous
    // picture.
    if (a.empty() || b.empty() || c.empty())
        return;
    cv::Mat collage;
    VgOrvandine::createCollageImage(collage, a, b, c, &m_chart);
    m_video->updatePicture(collage, true);
}

// Each pass grabs one frame. In playback the frame is either only shown or becomes a position at
// once; live, frames are shown until F11 is pressed and averaged sets are then taken in their
// place. Both ways meet in detect, which advances the position and sets m_done.
MultiBoardResult MultiBoardRun::capture()
{
    while (!m_device.stopRequested() && !m_done) {
        // 1.-3.
        drawFactoryCalibrationChart(m_chart, m_position);
        if (!m_device.grab(true))
            return m_live ? MultiBoardResult::LiveGrabFailed : MultiBoardResult::RecordingEnded;
        retrieveCurrent();
        if (!m_live) {
            // 4. A played-back frame with laser dots is only shown.
            if (showsLaserDots(m_current[VgCaptureDevice::IrRight])) {
                showCollage(m_display);
                continue;
            }
        } else {
            // 5.-6.
            if (!m_device.useFrameRequested()) {
                showCollage(m_display);
                continue;
            }
            takeCaptureSets();
        }
        detect();
    }
    // A stop request and a full set of positions end with the same code, so solve cannot tell them
    // apart by it.
    return MultiBoardResult::Captured;
}

// The order matters: the first set replaces m_current and is the one searched for markers, while
// the second, taken with the laser on, goes to the recording only. The second call also switches
// the capture mode back.
void MultiBoardRun::takeCaptureSets()
{
    takeCaptureSet(true);
    m_device.setCaptureMode(VgOrvandineCaptureSettings::CameraCalibrationLaserOn);
    takeCaptureSet(false);
}

// Grabs a series, averages it per channel and writes the averages as one recorded frame. With
// `current` set, the averages also become the images that detect works on.
void MultiBoardRun::takeCaptureSet(bool current)
{
    std::map<int, std::vector<cv::Mat>> lists;
    for (int n = 0; n < imagesPerSet(); ++n) {
        m_device.grab(true);
        for (int channel : kImageChannels) {
            cv::Mat image;
            // A channel that delivers nothing in one grab just has a shorter list and is averaged
            // over the frames it has.
            if (!m_device.retrieve(image, channel) || image.empty())
                continue;
            if (image.channels() == 3) {
                cv::Mat grey;
                cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
                lists[channel].push_back(grey);
            } else {
                // The list outlives this grab, so it keeps its own copy of the pixels.
                lists[channel].push_back(image.clone());
            }
        }
    }
    VgOrvandine::GrabData grab;
    m_device.getGrabData(grab);
    // Switched back only after the last grab, since an earlier change would mix frames of both
    // modes in this set.
    if (!current)
        m_device.setCaptureMode(VgOrvandineCaptureSettings::CameraCalibration);
    KyrQvr& writer = m_liveRecording;
    if (writer.isWriteOpen()) {
        writer.newFrame(grab.timestamp, 0);
        // Derived from the argument and not from the device, whose mode has already been switched
        // back for the second set.
        writer.setCaptureMode(current ? VgOrvandineCaptureSettings::CameraCalibration
                                      : VgOrvandineCaptureSettings::CameraCalibrationLaserOn);
    }
    // Settled before the loop, because the lookup itself adds an empty ColorRaw entry when none
    // exists. The test for empty frames below skips that entry.
    const bool raw = !lists[VgCaptureDevice::ColorRaw].empty();
    for (auto& [channel, frames] : lists) {
        if (frames.empty())
            continue;
        const cv::Mat average = FactoryCalibrationHelpers::averageImages(frames);
        if (channel == VgCaptureDevice::ColorRaw) {
            // The mosaic is recorded under the Color channel, which has no separate raw stream;
            // only the image for detection is demosaicked.
            writer.writeChannelImg(VgCaptureDevice::Color, average);
            if (current)
                RenderTools::demosaicColour(average, m_current[VgCaptureDevice::Color]);
        } else if (channel == VgCaptureDevice::Color) {
            // Without the raw mosaic the grey colour average stands in for it.
            if (raw)
                continue;
            writer.writeChannelImg(VgCaptureDevice::Color, average);
            if (current)
                m_current[VgCaptureDevice::Color] = average;
        } else {
            writer.writeChannelImg(channel, average);
            if (current)
                m_current[channel] = average;
        }
    }
    if (writer.isWriteOpen()) {
        writer.isSnapshot(true);
        if (writer.flushFrame() != 0)
            KYR_LOG(1, L"The run's recording cannot be written: %hs", writer.lastError().c_str());
    }
    // Rebuilt from the averages, so the outlines are drawn on the images the markers were found
    // in. A channel without any frame still holds the image from retrieveCurrent.
    if (current)
        for (int channel : kImageChannels)
            m_display[channel] = toBgr(m_current[channel]);
}

// Turns the images in m_current into observations and a snapshot of the current position. Finding
// markers comes first, then each board picks its own from the shared list of a channel, and the
// position number is raised at the end.
void MultiBoardRun::detect()
{
    // 7.-8.
    KYR_LOG(1000, L"Try detect all boards: %d", static_cast<int>(m_boards.size()));
    // The key press that led here is spent; one made during detection already counts for the wait
    // further down.
    m_device.useFrame(false);
    for (int channel : kCameraChannels)
        m_finder(m_position, channel, m_current[channel], m_markers[channel]);

    // 9.-10.
    for (const auto& board : m_boards)
        for (int channel : kCameraChannels) {
            board->detect(m_markers[channel], {});
            // Read before the next channel is searched with the same board object, so that each
            // result is stored under its own channel.
            const std::map<int, Tam::CircularMarker> found = board->getDetectedMarker();
            KYR_LOG(1000, L"board %d detected with %d marker", board->boardID(), static_cast<int>(found.size()));
            for (const auto& [code, marker] : found)
                Tam::CameraCalibrationFit::addObservation(m_observations, m_position, channel, marker,
                                                          board->boardID(), code);
            drawMarkers(m_display[channel], found, board->boardID());
        }
    // Kept outside the board loop, or each plain circle would be added once per board. The two -1
    // values stand for no board and no code.
    for (int channel : kCameraChannels)
        for (const Tam::CircularMarker& marker : m_markers[channel])
            if (marker.id == kBlackCircle)
                Tam::CameraCalibrationFit::addObservation(m_observations, m_position, channel, marker, -1, -1);

    // 11.-13.
    ImageMap& snapshot = m_snapshots[m_position];
    // Snapshots have one channel: for a BGR image index 1 takes the green plane, and a grey image
    // is copied as it is.
    for (int channel : kCameraChannels) {
        const cv::Mat& image = m_current[channel];
        if (image.channels() == 3)
            cv::extractChannel(image, snapshot[channel], 1);
        else
            snapshot[channel] = image.clone();
    }
    // Raised only now, because the observations and the snapshot above share the old number as
    // their key.
    ++m_position;

    // 14.-16.
    showCollage(m_display);
    if (m_live) {
        // The outlined result stays on screen until F11 is pressed or the live stream ends. That
        // press is used up here, so taking the next position needs another one.
        while (!m_device.useFrameRequested() && m_device.isLiveStream())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_device.useFrame(false);
    }
    updateCamCalibMessage(String(L"Image saved. Press F11 to take next picture."), m_position, m_positions);
    // Positions count from 0: with 32 wanted, the picture with index 31 raises the count to 32 and
    // ends the loop.
    m_done = m_position >= m_positions;
}

// Undoes the work of setUp. Each part has its own flag or open test, so the call also fits a
// set-up that stopped halfway.
void MultiBoardRun::endCapture()
{
    if (m_exposureSuspended)
        if (AutoIRExposureCtrl* control = m_device.autoIrExposure())
            control->setSuspended(false);
    m_exposureSuspended = false;
    // Uses the same token, callback and device pointer as the registration in setUp, so that the
    // entry removed is the one added there.
    if (m_handlerRegistered)
        if (const auto dispatcher = PluginServices::dispatcher())
            dispatcher->unregisterHandler(String(kToggleViewToken), 0, &useFrameCB, &m_device);
    m_handlerRegistered = false;
    KyrQvr& writer = m_device.recordingWriter();
    // The device's writer is closed only if this run opened it; m_liveRecording belongs to the run
    // and needs no such flag.
    if (m_recording && writer.isWriteOpen())
        writer.close(true);
    m_recording = false;
    if (m_liveRecording.isWriteOpen())
        m_liveRecording.close(true);
}

} // namespace FactoryCalib
