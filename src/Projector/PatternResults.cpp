// The results phase of the projector pattern calibration: saving, the device
// memory, the report and the move to the network storage.
#include "TamLib/Models.h"
#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgCalibrationReport.h"
#include "src/Base/VgLogging.h"
#include "src/Calibration/CalibrationFileSave.h"
#include "src/Calibration/VgCalibrationDataSync.h"
#include "src/Calibration/XmlConverter.h"
#include "src/Projector/PatternCalibrationTools.h"
#include "src/Projector/PatternRun.h"
#include "src/Projector/ProjectorDeviceAccess.h"
#include "TamLib/HostSystem.h"
#include "src/DataStructures/Video.h"

namespace Kyr::Projector {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;
using Access = ProjectorDeviceAccess;

namespace {

constexpr int kFullPatternBeams = 11665;
constexpr int kStoreFactoryCalibration = 17;

// `needed` is the minimum the run's last step was held to.
void setReportCounts(const VgProjector& machine, bool success, int needed)
{
    VgCalibrationReport::setValue<String>(String(L"Success"), String(success ? L"true" : L"false"));
    if (success)
        VgCalibrationReport::setValue<String>(String(L"Error"), String(L"None"));
    VgCalibrationReport::setValue<int>(String(L"OverallPointsCalibrated"), machine.step4PointsNumber());
    VgCalibrationReport::setValue<int>(String(L"MinOverallPointsNeeded"), needed);
    VgCalibrationReport::setValue<int>(String(L"MaxNumberOfPoints"), kFullPatternBeams);
}

void stopReport(const String& reportFile)
{
    if (const auto service = VgCalibrationReport::getService())
        service->writeReportUponDestructionTo(reportFile);
    VgCalibrationReport::stopService(true);
}

// Makes the HTML and the PDF of the report; empty when the PDF was made,
// else what failed (the converter logs its details).
String reportFault(const String& xml, const String& xsl, const String& html, const String& pdf)
{
    if (!Vek_1_1::File::fromString(xsl).exists())
        return String(L"Its style sheet is missing: ") + xsl;
    XmlConverter converter;
    if (converter.applyXSLT(xml, xsl, html) != 0)
        return String(L"The report ") + xml + String(L" could not be transformed with ") + xsl + String(L".");
    if (converter.convertHtmlToPDF(html, pdf, false, String(L"")) != 0)
        return String(L"The PDF ") + pdf + String(L" could not be made from ") + html + String(L".");
    return String(L"");
}

} // namespace

PatternRun::ReportOutcome PatternRun::renderReport(String& pdf) const
{
    pdf = String(L"");
    if (!reportToolsInstalled) {
        KYR_LOG(5, L"No calibration report PDF: the report tools are not installed.");
        return ReportOutcome::NoTools;
    }
    const Vek_1_1::File report = Vek_1_1::File::fromString(reportFile);
    const String pdfFile = report.replaceExtension(String(L"pdf")).getFullPath();
    const String html = report.replaceExtension(String(L"htm")).getFullPath();
    const String xsl = Tam::getDirectory(Tam::getApplicationFilePath()) +
                       String(L"XMLToPDF/XSLTReports/OrvandineProjCalib/ProjCalib.xsl");
    const String fault = reportFault(reportFile, xsl, html, pdfFile);
    if (!fault.isEmpty()) {
        const String text = String(L"The calibration report could not be made. ") + fault;
        KYR_LOG(1, L"%s", text.c_str());
        inform(text);
        return ReportOutcome::Failed;
    }
    pdf = pdfFile;
    return ReportOutcome::Made;
}

String PatternRun::moveToNetwork(bool problemReport, const String& pdf)
{
    String syncLog = files->getRootPath().file(String(L"syncLog.log")).getFullPath();
    Tam::Models::setLogFile(syncLog, nullptr);
    KYR_LOG(5, L"Starting copying calibration files for device to server %s..", device.getCaptureDeviceIdent().c_str());
    Access::closeRecording(device);
    VgCalibrationDataSync sync;
    sync.setCalibrationFileBase(files);
    const String network = files->getNetworkStoragePath(problemReport).getFullPath();
    const String question = String::format(
        L"Click 'Yes' if you are ready to save the data to the server or 'No' to abort calibration.\nData is saved to %ls",
        network.c_str());
    if (quiet) {
        // A finished quiet run keeps its data local; an unfinished one goes to the problem reports.
        if (problemReport && sync.moveCurrentCalibration(true) != 0)
            KYR_LOG(5, L"Copying of calibration files to network failed.");
        return String(L"");
    }
    if (!ask(question))
        return String(L"");
    while (sync.moveCurrentCalibration(problemReport) != 0) {
        const String text = String(L"Files could not be copied to network drive.") +
                            String(L"\nSee log at calibration data folder ") + syncLog;
        KYR_LOG(1, L"%s", text.c_str());
        inform(text);
        if (!ask(question))
            return String(L"");
    }
    const String done = String(L"Calibration files have been saved to network path ") + network;
    KYR_LOG(5, L"%s", done.c_str());
    inform(done + String(L"\nSee log at calibration data folder ") + syncLog);
    if (pdf.isEmpty())
        return String(L"");
    // The moved report is not opened with the system's default handler: a
    // file on the network storage may be anything.
    const String moved = Vek_1_1::Directory::fromString(network)
                             .appendLevel(Vek_1_1::File::fromString(reportFile).getDirectory().getName())
                             .file(Vek_1_1::File::fromString(pdf).getName())
                             .getFullPath();
    KYR_LOG(5, L"The calibration report is at %s", moved.c_str());
    return moved;
}

PatternRunResult PatternRun::resultsFinished()
{
    // Taken before the device takes the new calibration, which sets its
    // settings (the step machine's minimum among them) back to the family's.
    const int needed = machine->getMinDotNumberToFinish();
    VgCaptureCalibration& cal = calibration();
    VgProjector::SensorPtr projector;
    machine->getResult(projector);
    cal.setCameraCalibration(VgCaptureCalibration::kProjector, projector);
    cv::Mat beams;
    machine->getLaserDotMatrix(beams);
    cal.setCustomMatrix(String(L"laser_beams"), beams);

    String runFile;
    files->getProjectorCalibXmlOutputFile(runFile);
    // The run folder's copy logs its own failure.
    (void)saveCalibrationLogged(cal, runFile);

    KYR_LOG(5, L"Save calibrations to cameras folder?");
    const auto opts = PluginServices::opts();
    const bool save = opts ? getOptionValue<bool>(*opts, L"SaveCalibrations") : true;
    const String ident = device.getCaptureDeviceIdent();
    if (save) {
        KYR_LOG(5, L"Save calibrations: Yes.");
        KYR_LOG(5, L"Saving calibration to cameras folder as %s", ident.c_str());
        const String text =
            quiet ? String(L"") : String(L"Calibration for %ls already exists. Do you want to replace it ?");
        if (cal.save(device.getCaptureDeviceFile(), text))
            KYR_LOG(5, L"Saved calibration to %s", ident.c_str());
        else
            KYR_LOG(5, L"Could not save calibration to %s", ident.c_str());
    } else {
        KYR_LOG(5, L"Save calibrations: No.");
    }
    KYR_LOG(5, L"Setting calibration for current Quarn instance.");
    device.setCalibration(cal);

    if (!quiet) {
        if (ask(String(L"Do you wish to save the calibration onto the device?"))) {
            KYR_LOG(5, L"Saving calibration to device..");
            if (device.manageCalibration(kStoreFactoryCalibration, reinterpret_cast<void*>(&eepromAccessCb)))
                KYR_LOG(5, L"Calibration was written to device successfully.");
            else
                KYR_LOG(1, L"Calibration could not be written to device!");
        }
        if (ask(String(L"Do you wish to delete the calibration file from cameras folder?"))) {
            KYR_LOG(5, L"Trying to delete calibration xml file in cameras folder..");
            const Vek_1_1::File file = Vek_1_1::File::fromString(device.getCaptureDeviceFile());
            const Vek_1_1::Directory cameras = file.getDirectory();
            if (!cameras.exists() && !cameras.create()) {
                KYR_LOG(1, L" Cannot create cameras directory");
                // The report service ends here too: the next run starts its own.
                VgCalibrationReport::stopService(false);
                restoreLog();
                return PatternRunResult::SavedAfterFault;
            }
            KYR_LOG(5, L" try to delete to '%s'", cameras.getFullPath().c_str());
            if (file.remove())
                KYR_LOG(5, L"%s was removed.", file.getFullPath().c_str());
            else
                KYR_LOG(1, L"%s was NOT removed.", file.getFullPath().c_str());
        }
    }
    setReportCounts(*machine, true, needed);
    stopReport(reportFile);
    String pdf;
    const ReportOutcome rendered = renderReport(pdf);
    if (output && rendered == ReportOutcome::Made)
        setAttrValue<String>(*output, String(L"reportPdf"), pdf);
    KYR_LOG(5, L"Closing log.");
    const String moved = moveToNetwork(false, pdf);
    // The run folder left for the network storage: "reportPdf" follows the report there.
    if (output && !moved.isEmpty())
        setAttrValue<String>(*output, String(L"reportPdf"),
                             Vek_1_1::File::fromString(moved).exists() ? moved : String(L""));
    KYR_LOG(5, L"Closing log.");
    restoreLog();
    // The calibration is saved and in use, but the run's report is not there.
    return rendered == ReportOutcome::Failed ? PatternRunResult::SavedAfterFault : status;
}

void PatternRun::resultsUnfinished()
{
    setReportCounts(*machine, false, machine->getMinDotNumberToFinish());
    stopReport(reportFile);
    String pdf;
    // A failed report is told to the user by renderReport; the run has no result either way.
    static_cast<void>(renderReport(pdf));
    static_cast<void>(moveToNetwork(true, pdf));
    restoreLog();
}

} // namespace Kyr::Projector
