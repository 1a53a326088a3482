// The single-board run's solve stage: the three single-camera calibrations,
// the pose check, the sequence and sensors, the extended bundle, the RMS
// check and the saving into device, files and reconstructor.
#include "src/FactoryCalibration/SingleBoardRun.h"

#include "src/Base/ParallelLoop.h"
#include "src/Base/PluginOption.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgCalibrationReport.h"
#include "src/Base/VgLogging.h"
#include "src/Calibration/CalibrationFileSave.h"
#include "src/Calibration/KyrCalibration.h"
#include "src/FactoryCalibration/BundlerExt.h"
#include "src/FactoryCalibration/CameraCalibrationHelpers.h"
#include "src/FactoryCalibration/DeviceCalibrationFile.h"
#include "src/FactoryCalibration/PerCameraRms.h"
#include "src/FactoryCalibration/SingleBoardCalibration.h"
#include "src/FactoryCalibration/SingleBoardReport.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/SyncMessageBox.h"

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <mutex>

namespace FactoryCalib {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
namespace Tam = Tamv6m2p4i30t0;
using SensorList = std::vector<std::shared_ptr<Tam::CameraSensor>>;

namespace {

// Both limits are in the unit of the RMS values and are compared with "greater than", so a largest
// value of exactly 0.15 still counts as a warning and is stored.
constexpr double kRmsError = 0.15;
constexpr double kRmsWarning = 0.1;

void box(const String& text) { Tam::SyncMessageBoxUserInform(text, 0, 0); }

// The suffix keeps two sets of values apart in one report: "BeforeBundler" gives
// "RMSOverallBeforeBundler", while an empty suffix gives the final "RMSOverall".
void recordRms(const FactoryCalib::RmsValues& rms, const wchar_t* suffix)
{
    VgCalibrationReport::setValue<double>(String(L"RMSOverall") + suffix, rms.overallRms);
    VgCalibrationReport::setValue<double>(String(L"RMSColor") + suffix, rms.colorRms);
    VgCalibrationReport::setValue<double>(String(L"RMSLeftIR") + suffix, rms.leftIrRms);
    VgCalibrationReport::setValue<double>(String(L"RMSRightIR") + suffix, rms.rightIrRms);
}

} // namespace

// Judges by the largest value alone, then lists all four. With a largest value of 0.12 the first
// test fails and the second holds, so the text begins with "Warning!"; 0.1 itself is still
// reported as good. This only builds text: solve() makes its own comparison with kRmsError to
// decide whether to store, so both must keep using the same limit.
String rmsVerdictText(const FactoryCalib::RmsValues& rms)
{
    const double m = rms.largest();
    String text;
    if (m > kRmsError)
        text = String::format(L"Error!\nRMS values are too high: %5f", m);
    else if (m > kRmsWarning)
        text = String::format(L"Warning!\nRMS values are very high: %5f", m);
    else
        text = String(L"RMS values are good!");
    return text + L"\n" +
           String::format(L"RMS values:\nOverallRms=%5f\ncolorRms=%5f\nleftIrRMS=%5f\nrightIrRMS=%5f\nLeft/Right when "
                          L"pointing the device away from you.",
                          rms.overallRms, rms.colorRms, rms.leftIrRms, rms.rightIrRms);
}

String duplicatePoseText(int view)
{
    return String::format(L"Error!\nFrame %d is a duplicate! Did you forget to change the Orvandine position?", view);
}

// A camera's own calibration left a model to go on with (its quality texts aside).
bool calibratedOnItsOwn(Calibration::CalibrationResultCode result)
{
    return result == Calibration::CalibrationDone || result == Calibration::QuestionableQualityAreas ||
           result == Calibration::BadQualityAreas;
}

// Runs each calibration once and returns the result codes in the order of the calibrations.
// `folders` may be shorter than `calibrations`: a missing or empty entry means that no directory
// is passed to that camera's run and no table file is written for it.
std::vector<Calibration::CalibrationResultCode>
calibrateCamerasOnTheirOwn(std::vector<Calibration>& calibrations, const std::vector<String>& folders, bool parallel)
{
    using Result = Calibration::CalibrationResultCode;
    // Sized before any run starts, so that each run writes just its own element and parallel runs
    // need no lock for it.
    std::vector<Result> results(calibrations.size(), Calibration::InitialEstimationFailed);
    std::mutex boxes; // one camera's boxes at a time
    const auto calibrate = [&](std::size_t i) {
        KYR_LOG(5, L" run cal %d ", static_cast<int>(i));
        KYR_LOG(5, L" ------------------------------------------------------------");
        const String folder = i < folders.size() ? folders[i] : String(L"");
        // Both strings go into the run holding the folder path and are shown afterwards as the box
        // texts.
        String warnings = folder, errors = folder;
        const Vek_1_1::Directory directory = Vek_1_1::Directory::fromString(folder);
        const Result result =
            calibrations[i].runCalibration(warnings, errors, folder.isEmpty() ? nullptr : &directory, 0);
        results[i] = result;
        for (const String& note : calibrations[i].runNotes())
            KYR_LOG(5, L" camera %d: %s", static_cast<int>(i), note.c_str());
        // A failed camera's box comes from the solve, once the three runs are over.
        if (result == Calibration::BadQualityAreas || result == Calibration::QuestionableQualityAreas) {
            // The lock is held over both boxes, so that a bad camera's error and warning follow
            // each other without another camera's box in between. Questionable quality shows the
            // warning only.
            const std::lock_guard lock(boxes);
            if (result == Calibration::BadQualityAreas)
                box(errors);
            box(warnings);
        }
        if (!folder.isEmpty())
            calibrations[i].getTableBasedCalibration().writeUndistortionData(
                (std::filesystem::path(folder.wstr()) / "TableBased.csv").string());
    };
    if (parallel) {
        // OpenCV builds its codec table at the first image read or write; the
        // calibrations below write their images from several threads at once.
        cv::haveImageWriter(".png");
        Kyr::Tools::forEachIndex(calibrations.size(), calibrate, 1);
    } else {
        for (std::size_t i = 0; i < calibrations.size(); ++i)
            calibrate(i);
    }
    return results;
}

// Goes through the views of the first calibration and stops at the first pose that UniquePoses
// does not accept as new. The report, the log and a box then name that view. With no views the
// check passes. It needs at least one calibration, and the calibrations must have run, as the
// poses are read from their results.
bool SingleBoardRun::checkPoses()
{
    const std::vector<cv::Mat> tvecs = m_calibrations[0].getTVecs();
    const std::vector<cv::Mat> rvecs = m_calibrations[0].getRVecs();
    UniquePoses poses;
    // Counts from 1 because n is also the frame number shown to the user, hence the n - 1 when
    // indexing.
    for (std::size_t n = 1; n <= tvecs.size() && n <= rvecs.size(); ++n) {
        KYR_LOG(1000, L"Frame %d", static_cast<int>(n));
        if (poses.addPose(tvecs[n - 1], rvecs[n - 1]))
            continue;
        const String text = duplicatePoseText(static_cast<int>(n));
        VgCalibrationReport::setValue<String>(String(L"Error"), text);
        VgCalibrationReport::setValue<String>(String(L"Success"), String(L"false"));
        KYR_LOG(5, L"%s", text.c_str());
        box(text);
        return false;
    }
    return true;
}

// Works through stages that each need the one before: single cameras, pose check, common sequence
// and sensors, bundle, verdict, storing. Each failing stage returns SolveFailed at once, and the
// device's calibration is first touched in store(), after the verdict, so a failed run leaves it
// as it was.
SingleBoardResult SingleBoardRun::solve()
{
    // 1.-3. Every camera on its own.
    setPluginOptionValue<int>(L"CameraCalibrationTableCorrectionPtsPerRow", 15);
    std::vector<String> folders(m_calibrations.size());
    for (std::size_t k = 0; k < m_calibrations.size(); ++k)
        if (m_fileBase->getCameraCalibImgOutputDirectory(folders[k], kCameraChannels[k]) != 0) {
            KYR_LOG(5, L"Could not create and access image subdirectory.");
            // Not fatal: the empty name makes this camera calibrate without an image directory.
            folders[k] = String(L"");
        }
    const std::vector<Calibration::CalibrationResultCode> results = calibrateCamerasOnTheirOwn(m_calibrations, folders);
    // A loop of its own, because the next one returns at the first failing camera and the notes of
    // the cameras after it would otherwise be missing from the report.
    for (std::size_t k = 0; k < results.size(); ++k) {
        // What each camera's run left out, and why, goes into the report.
        String notes;
        for (const String& note : m_calibrations[k].runNotes())
            notes += note + String(L"\n");
        if (!notes.isEmpty())
            VgCalibrationReport::setValue<String>(String::format(L"CameraNotes%d", static_cast<int>(k)), notes);
    }
    for (std::size_t k = 0; k < results.size(); ++k) {
        // Has to be tested before calibratedOnItsOwn(), which accepts this code and would let the
        // camera through. No box is needed here, since the camera's run has already shown its
        // error and warning. Questionable quality passes both tests and the solve goes on.
        if (results[k] == Calibration::BadQualityAreas)
            return SingleBoardResult::SolveFailed;
        if (!calibratedOnItsOwn(results[k])) {
            // The device keeps the calibration it had: nothing is stored.
            const String text = String::format(L"Error!\nCamera %d could not be calibrated: %s", static_cast<int>(k),
                                               m_calibrations[k].refusal().c_str());
            VgCalibrationReport::setValue<String>(String(L"Error"), text);
            VgCalibrationReport::setValue<String>(String(L"Success"), String(L"false"));
            KYR_LOG(1, L"%s", text.c_str());
            box(text);
            return SingleBoardResult::SolveFailed;
        }
    }

    // 4.
    if (!checkPoses())
        return SingleBoardResult::SolveFailed;

    // 5. Sequence and sensors.
    SmartPtr<Tam::Sequence> sequence(new Tam::Sequence());
    sequence->init();
    KyrCalibration::initSequenceFromCals(*sequence, m_calibrations);
    SensorList sensors;
    // The count is checked too because sensors, calibrations and kCameraChannels are matched by
    // index from here on.
    if (!KyrCalibration::initCamsFromCals(sensors, m_calibrations) || sensors.size() != m_calibrations.size()) {
        const String text(L"Error!\nThe cameras could not be placed relative to each other.");
        VgCalibrationReport::setValue<String>(String(L"Error"), text);
        VgCalibrationReport::setValue<String>(String(L"Success"), String(L"false"));
        KYR_LOG(5, L"%s", text.c_str());
        box(text);
        return SingleBoardResult::SolveFailed;
    }

    // 6.-8. The extended bundle with the colour camera fixed, RMS before and after.
    KYR_LOG(5, L" before bundler:");
    FactoryCalib::RmsValues before;
    // Has to be measured before bundle(), which is given the same sequence and sensors to work on.
    FactoryCalib::calcPerCamRMS(sequence, sensors, before, false);
    recordRms(before, L"BeforeBundler");
    Tam::BundlerExt bundler;
    // Index 0 is the colour camera. Holding its position and all three rotations pins the
    // coordinate frame; with every camera free, the whole set could shift or turn together without
    // changing the residuals.
    bundler.setFixCamPositions({0});
    bundler.setFixCamRotationsX({0});
    bundler.setFixCamRotationsY({0});
    bundler.setFixCamRotationsZ({0});
    bundler.robustWeighting = true;
    bundler.bundle(sequence, &sensors);
    KYR_LOG(5, L" after bundler:");
    FactoryCalib::RmsValues after;
    FactoryCalib::calcPerCamRMS(sequence, sensors, after, true);
    String reportFile;
    m_fileBase->getCameraCalibReportOutputFile(reportFile);
    // Done ahead of the verdict, so a run rejected for its RMS values has its pictures in the
    // report as well.
    addSingleBoardPictures(reportFile, *sequence, sensors);

    // 9. The verdict. A largest RMS above the error limit stores nothing.
    const String verdict = rmsVerdictText(after);
    recordRms(after, L"");
    // The limits are written beside the values, so the report can be read without knowing the
    // constants.
    VgCalibrationReport::setValue<double>(String(L"RMSErrorLimit"), kRmsError);
    VgCalibrationReport::setValue<double>(String(L"RMSWarningLimit"), kRmsWarning);
    const bool tooHigh = after.largest() > kRmsError;
    if (tooHigh) {
        VgCalibrationReport::setValue<String>(String(L"Error"), String(L"RMS values are too high"));
        VgCalibrationReport::setValue<String>(String(L"Success"), String(L"false"));
    }
    KYR_LOG(5, L"%s", verdict.c_str());
    // Shown for good, warning and error verdicts alike, and therefore placed before the early
    // return.
    box(verdict);
    if (tooHigh)
        return SingleBoardResult::SolveFailed;

    // 10.-15.
    String sequenceFile;
    m_fileBase->getCameraCalibSeqOutputFile(sequenceFile);
    KyrFile::write(*sequence, sequenceFile, 2, false);
    // store() returns nothing, so a file that could not be saved does not change the run's result;
    // the log tells of it.
    store(sensors);
    VgCalibrationReport::setValue<String>(String(L"Success"), String(L"true"));
    VgCalibrationReport::setValue<String>(String(L"Error"), String(L"None"));
    VgCalibrationReport::setValue<int>(String(L"ShotsTaken"), viewCount());
    return SingleBoardResult::Stored;
}

// Builds one record, offers it to the files the options ask for and finally gives it to the
// device. Expects the sensors in the order of the calibrations, with the colour camera first.
void SingleBoardRun::store(const SensorList& sensors)
{
    VgCaptureCalibration record;
    // Starting from the device's present calibration keeps the entries that are not replaced
    // below.
    m_device.getCalibration(record);
    for (std::size_t k = 0; k < sensors.size(); ++k)
        record.setCameraCalibration(kCameraChannels[k], sensors[k]);
    // Channel 11 receives the colour camera's model without table correction. That model comes
    // from the camera's own calibration, so it is given the position and rotation of the bundled
    // colour sensor; otherwise the two colour entries would disagree about where the camera is.
    // When there is no such model, the channel keeps what the record already had.
    if (const Calibration::CameraModel plain = m_calibrations[0].getSingleCameraCalibrationWithoutTableCorrection()) {
        std::shared_ptr<Tam::CameraSensor> colour = plain->duplicate();
        cv::Mat R, t;
        sensors[0]->getExtrinsicParameters(R, t);
        colour->setExtrinsicParameters(R, t);
        record.setCameraCalibration(11, colour);
    }

    KYR_LOG(5, L"Save calibrations?");
    // Governs the run's copy and the device file only. The alternative path and the hand-over to
    // the device below do not depend on it.
    if (!pluginOption<bool>(L"SaveCalibrations")) {
        KYR_LOG(5, L"Save calibrations: No.");
        VgCalibrationReport::setValue<bool>(String(L"CalibrationSavedToCamerasFolder"), false);
    } else {
        KYR_LOG(5, L"Save calibrations: Yes.");
        String runFile;
        m_fileBase->getCameraCalibYmlOutputFile(runFile);
        // The run's copy logs its own failure; the device file below decides.
        (void)saveCalibrationLogged(record, runFile);
        KYR_LOG(5, L"Saving calibration to cameras folder as %s", runFile.c_str());
        const bool saved = saveDeviceFile(record, m_device.getCaptureDeviceFile(), m_ident);
        if (saved)
            KYR_LOG(5, L"Saved calibration to %s", m_ident.c_str());
        else
            KYR_LOG(5, L"Could not save calibration to %s", m_ident.c_str());
        // Tells of the device file alone; a run copy that failed does not turn it false.
        VgCalibrationReport::setValue<bool>(String(L"CalibrationSavedToCamerasFolder"), saved);
    }

    // A path from the options: said in the log before it is written.
    const String alternative = pluginOption<String>(L"AlternativeSaveCalibrations");
    if (!alternative.isEmpty()) {
        const bool saved = record.saveFile(alternative);
        KYR_LOG(5, L"%s calibration to the alternative path %s", saved ? L"Saved" : L"Could not save",
                alternative.c_str());
    }

    KYR_LOG(5, L"Setting calibration for current Quarn instance.");
    // Reached whether or not files were asked for or could be written, so the open device works
    // with the new calibration either way.
    m_device.setCalibration(record);
}

} // namespace FactoryCalib
