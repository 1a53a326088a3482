// The multi-board run's solve stage: the calculator in its fixed call order,
// the statistics and error images, the verdict and the saving.
#include "src/FactoryCalibration/MultiBoardRun.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/Calibration/CalibrationCalculator.h"
#include "src/DataStructures/PictureFile.h"
#include "src/FactoryCalibration/DeviceCalibrationFile.h"
#include "src/FactoryCalibration/FactoryDefaultSensor.h"
#include "src/FactoryCalibration/FactoryReportData.h"
#include "src/FactoryCalibration/FactoryReportPictures.h"

#include "DurableFile/DurableFile.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <sstream>

namespace FactoryCalib {

using Vek_1_1::String;
namespace Tam = Tamv6m2p4i30t0;
namespace fs = std::filesystem;

bool multiBoardVerdict(const std::array<double, 3>& rms, double limit)
{
    for (double value : rms)
        if (!(value < limit)) // a value that is not a number fails too
            return false;
    return true;
}

MultiBoardResult MultiBoardRun::solve(MultiBoardResult captureEnd)
{
    // 1.-5.
    postProgressMessage(L"pie:start", L"calculating...");
    CalibrationCalculator calculator(m_observations);
    calculator.setSystemPositioner(static_cast<std::uint64_t>(m_position));
    calculator.setBoards(m_boards);
    const std::set<int> channels{VgCaptureDevice::Color, VgCaptureDevice::IrRight, VgCaptureDevice::IrLeft};
    calculator.setChannelsByDefaultCalibration(
        channels, FactoryCalibrationHelpers::getDefaultCameraSensor(parameter<double>(L"FactoryCalDist", 1.0)));
    // With no observations the calculator is not asked to solve at all. A failed solve does not
    // end the stage: the statistics are still written, and judge turns a false `solved` into a bad
    // verdict, so nothing is saved.
    const bool solved = !m_observations.empty() && calculator.processObservations() == 0;
    if (!solved)
        KYR_LOG(1, L"The cameras could not be solved from %d observations of %d positions%s%s.",
                static_cast<int>(m_observations.size()), m_position,
                calculator.refusal().isEmpty() ? L"" : L": ", calculator.refusal().c_str());
    // What the solve left out, and why, goes with the results.
    String notes = calculator.refusal();
    // The refusal leads and the notes follow on lines of their own: a refusal A with the notes B
    // and C gives three lines, while an empty refusal lets B start the text without a blank line
    // before it.
    for (const String& note : calculator.notes())
        notes += (notes.isEmpty() ? String() : String(L"\n")) + note;
    if (!notes.isEmpty())
        setAttrValue<String>(*m_results, String(L"CalibrationNotes"), notes);

    // 6.-10.
    postProgressMessage(L"pie:start", L"create reports...");
    // Written ahead of the verdict, so that a rejected calibration still leaves its error lines
    // and pictures for finding the cause.
    writeStatistics(calculator);

    // 11.-13.
    const bool verdict = judge(calculator, solved);

    // 14.-17. Only a good calibration replaces anything.
    if (verdict) {
        // By now judge has already stored a good verdict in the results; only the returned number
        // tells the caller that the default calibration could not be loaded, and it takes the
        // place of captureEnd.
        if (!save(calculator))
            return MultiBoardResult::NoDefaultCalibration;
    } else {
        KYR_LOG(5, L"The calibration is not good enough: nothing is saved.");
    }
    postProgressMessage(L"pie:stop", L"");
    removeProgressControls();
    return captureEnd;
}

void MultiBoardRun::writeStatistics(const CalibrationCalculator& calculator)
{
    String statistics;
    std::ostringstream details;
    // Without the statistics folder the text report and the residual pictures are dropped, but the
    // loop below still draws the error images, since those go to a folder per channel.
    const bool open = m_files->getCameraCalibStatisticsOutputDirectory(statistics) == 0;
    const fs::path detailsFile = fs::path(statistics.wstr()) / "detailedResults.txt";
    if (open) {
        FactoryCalibrationHelpers::copyReportData(statistics);
        KYR_LOG(1000, L"outDetails: %hs", detailsFile.string().c_str());
    } else {
        KYR_LOG(5, L"Could not create and access statistics subdirectory.");
    }
    calculator.appendFrameAndBoardPositions(details);
    for (const auto& [position, images] : m_snapshots)
        for (const auto& [channel, snapshot] : images) {
            // Comes before the check for an empty snapshot: a channel without a picture still gets
            // its error lines.
            if (open)
                calculator.appendErrors(details, position, channel);
            if (snapshot.empty())
                continue;
            // A separate colour copy: the snapshot stays grey and unmarked in m_snapshots, and the
            // errors can be drawn in red, which is (0, 0, 255) in BGR order.
            cv::Mat image;
            cv::cvtColor(snapshot, image, cv::COLOR_GRAY2BGR);
            calculator.drawErrors(image, position, channel, cv::Scalar(0, 0, 255));
            String folder;
            if (m_files->getCameraCalibImgOutputDirectory(folder, channel) != 0) {
                KYR_LOG(5, L"Could not create and access image subdirectory.");
                continue;
            }
            char name[32];
            std::snprintf(name, sizeof name, "fr_%02d_ch%02d.png", position, channel);
            if (!RenderTools::writePicture(fs::path(folder.wstr()) / name, image, {cv::IMWRITE_PNG_COMPRESSION, 3}))
                KYR_LOG(5, L"The error image %hs could not be written.", name);
        }
    if (open && !durable::writeText(detailsFile, details.str()))
        KYR_LOG(5, L"%hs could not be written.", detailsFile.string().c_str());
    if (open)
        addResidualPictures(calculator, fs::path(statistics.wstr()));
}

void MultiBoardRun::addResidualPictures(const CalibrationCalculator& calculator, const fs::path& folder)
{
    const std::pair<int, const char*> cameras[] = {{VgCaptureDevice::Color, "Colour camera"},
                                                   {VgCaptureDevice::IrRight, "Right infrared camera"},
                                                   {VgCaptureDevice::IrLeft, "Left infrared camera"}};
    // For each camera the error lines of all positions are collected as text and read back by
    // residualsFromErrorLines, so a change to the line format of appendErrors has to be matched
    // there.
    for (const auto& [channel, name] : cameras) {
        std::ostringstream lines;
        cv::Size size;
        for (const auto& [position, images] : m_snapshots) {
            calculator.appendErrors(lines, position, channel);
            if (const auto it = images.find(channel); it != images.end() && !it->second.empty())
                size = it->second.size();
        }
        FactoryReportPictures::addResidualPicture(*m_results, folder, channel, name, size,
                                                  FactoryReportPictures::residualsFromErrorLines(lines.str()));
    }
}

bool MultiBoardRun::judge(const CalibrationCalculator& calculator, bool solved)
{
    const double colour = calculator.getChannelRMS(VgCaptureDevice::Color, -1);
    const double right = calculator.getChannelRMS(VgCaptureDevice::IrRight, -1);
    const double left = calculator.getChannelRMS(VgCaptureDevice::IrLeft, -1);
    setAttrValue<double>(*m_results, String(L"ColorCameraRMS"), colour);
    setAttrValue<double>(*m_results, String(L"LeftCameraRMS"), left);
    setAttrValue<double>(*m_results, String(L"RightCameraRMS"), right);
    const double limit = parameter<double>(L"FactoryCalMaxRMS", 0.1);
    setAttrValue<double>(*m_results, String(L"FactoryCalMaxRMS"), limit);

    // A camera without an observation of a board has no RMS to judge (the calculator answers 0).
    bool observed = true;
    // The loop does not stop at the first camera that saw nothing, so each such camera gets its
    // log line. The test is needed because an RMS of 0 would pass any positive limit, such as the
    // default 0.1.
    for (int channel : {VgCaptureDevice::Color, VgCaptureDevice::IrRight, VgCaptureDevice::IrLeft}) {
        const bool seen = std::any_of(m_observations.begin(), m_observations.end(), [channel](const auto& o) {
            return o->CameraID() == channel && o->BoardID() >= 0;
        });
        if (!seen)
            KYR_LOG(1, L"Camera %d saw no board.", channel);
        observed = observed && seen;
    }
    const bool verdict = solved && observed && multiBoardVerdict({colour, right, left}, limit);
    KYR_LOG(5, L"RMS colour %f, right %f, left %f (limit %f): %s", colour, right, left, limit,
            verdict ? L"good" : L"not good");
    setAttrValue<bool>(*m_results, String(L"FactoryCalibrationSuccesful"), verdict);
    return verdict;
}

// Puts the calculator's result into a record loaded from the default calibration and writes that
// record twice: to the run's own file and as the device's file. The answer only tells whether the
// default could be loaded; how the writes went is in the log.
bool MultiBoardRun::save(const CalibrationCalculator& calculator)
{
    String defaultFile;
    m_files->getCameraCalibDefaultCalib(defaultFile);
    VgCaptureCalibration record;
    if (!record.loadFile(defaultFile)) {
        KYR_LOG(1000, L"Cannot load default calibration data");
        return false;
    }
    calculator.getResult(record);
    String runFile;
    m_files->getCameraCalibYmlOutputFile(runFile);
    // saveFile runs as an argument of this log call: taking the line out would also take out the
    // run's own copy.
    KYR_LOG(1000, L" save calib to file '%s' : %s ", runFile.c_str(), record.saveFile(runFile) ? L"OK" : L"failed");
    const bool saved = saveDeviceFile(record, m_device.getCaptureDeviceFile(), m_files->getDeviceIdent());
    KYR_LOG(5, L"%s the calibration to %s", saved ? L"Saved" : L"Did not save", m_device.getCaptureDeviceFile().c_str());
    return true;
}

} // namespace FactoryCalib
