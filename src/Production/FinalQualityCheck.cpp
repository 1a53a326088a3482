/*
 * Runs the quality check of one recorded sequence, fills the report and hands over the result
 * files. run() calls measure(), which goes through configuration, report header and markers and
 * stops at the first that is not Done; after that the checks follow one another without stopping.
 * They depend on m_tolerances and m_calibrationFiles, which readConfiguration() sets, so it has to
 * come first. finish() belongs after run(): it writes the log and then offers the move to the
 * network. The destructor stops the report and restores the host log.
 */
#include "src/Production/FinalQualityCheck.h"
#include "src/Production/QualityCheckFiles.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/PluginOption.h"
#include "src/Base/VgCalibrationReport.h"
#include "src/Base/VgLogging.h"
#include "src/Calibration/VgCalibrationDataSync.h"
#include "src/Calibration/XmlConverter.h"
#include "src/DataStructures/CalibrationRecordingOf.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/SequenceConstants.h"
#include "src/DataStructures/Videogrammetry.h"

#include "DurableFile/DurableFile.h"
#include "KyrFile/KyrFile.h"
#include "TamBase/Time.h"
#include "TamLib/Attr.h"
#include "TamLib/Models.h"
#include "TamLib/SyncMessageBox.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace Production {

namespace {

void inform(const String& text) { Tam::SyncMessageBoxUserInform(text, 0, 0); }

template <class T>
void setRoot(const wchar_t* key, const T& value)
{
    VgCalibrationReport::setValue<T>(String(key), value);
}

String recordingDate(std::uint64_t timestamp)
{
    const Tam::Time t(static_cast<double>(timestamp));
    wchar_t text[64];
    std::swprintf(text, 64, L"%04d-%02d-%02d %02d:%02d:%02d", t.year(), t.month(), t.day(), t.hour(), t.minute(),
                  t.second());
    return String(text);
}

SmartPtr<Tam::RecordingFile> recordingOf(const FinalQualityCheck::SequencePtr& sequence)
{
    return Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(sequence.get()));
}

} // namespace

DlgQuerySerialPrefix::DlgQuerySerialPrefix() = default;

bool DlgQuerySerialPrefix::isValid(const String& text) const { return !text.isNull() && text.length() == 2; }

String serialNumber(const String& sensorName, const String& prefix)
{
    // Characters 10 and 11 give way to "OV" and the prefix: "ABCDEFGHIJKL1234" with "0A" gives
    // "ABCDEFGHIJOV0A1234". A name of exactly 12 characters leaves nothing after the prefix.
    if (sensorName.length() < 12) return String(L"");
    return sensorName.substr(0, 10) + String(L"OV") + prefix + sensorName.substr(12);
}

String userDisplayName()
{
    // getpwuid returns storage that a later call may overwrite, so the fields are copied into
    // strings at once. It is null when the user has no entry.
    const passwd* user = ::getpwuid(::getuid());
    if (!user) return String(L"");
    std::string gecos = user->pw_gecos ? user->pw_gecos : "";
    // The field holds parts separated by commas, the full name first: "Test User,Room 1" gives
    // "Test User". Without a comma find() returns npos and the whole field is kept. An empty name
    // falls back to the login name.
    gecos = gecos.substr(0, gecos.find(','));
    if (!gecos.empty()) return String::fromUtf8(gecos);
    return String::fromUtf8(user->pw_name ? user->pw_name : "");
}

// The log state is taken at once, so that a check that stops before its
// configuration restores what was there.
FinalQualityCheck::FinalQualityCheck() : m_savedLogOn(Tam::Models::isLogOn()) {}

// Releases only: a check that stopped early leaves no report running for the
// next one, and the host log is as it was before the check.
FinalQualityCheck::~FinalQualityCheck()
{
    if (m_serviceStarted) VgCalibrationReport::stopService(false);
    Tam::Models::switchLogTo(m_savedLogOn, true);
}

bool FinalQualityCheck::finish()
{
    // The check's log goes before the results move.
    const bool logWritten = writeCheckLog();
    // The files are set only once their init succeeded, so a check refused before that moves
    // nothing. The move is offered whether or not the log was written, and only the log's outcome
    // is returned.
    if (m_calibrationFiles) copyToNetwork();
    return logWritten;
}

// The host log lines written while the check ran, up to level 5, appended to
// the check's log (appended lines cannot cut the earlier ones); they reach the
// disk before the results move.
bool FinalQualityCheck::writeCheckLog() const
{
    // Without a log file there is nothing to write, which counts as success.
    if (!m_logSwitched) return true;
    const std::filesystem::path file(m_logFile.view());
    std::ofstream out(file, std::ios::app);
    const std::vector<Tam::LogLine> lines = Tam::Models::logLines();
    // m_logStart is the number of host lines from before the check. The minimum covers a list that
    // has become shorter since; then no line is written.
    for (std::size_t i = std::min(m_logStart, lines.size()); i < lines.size(); ++i)
        if (lines[i].level <= 5) out << lines[i].function << ": " << lines[i].text.stringAnsi() << '\n';
    // Closed before the test, because buffered text may fail to reach the file only at this point.
    out.close();
    if (!out.fail() && durable::syncFile(file)) return true;
    KYR_LOG(5, L"The check's log %ls could not be written.", file.wstring().c_str());
    return false;
}

String FinalQualityCheck::reportFile() const
{
    // Stays empty until readConfiguration() has set the files.
    String path;
    if (m_calibrationFiles) m_calibrationFiles->getFQCReportOutput(path);
    return path;
}

void FinalQualityCheck::markIncomplete(const String& why)
{
    // The first reason is kept; later ones do not replace it.
    if (m_incomplete.isEmpty()) m_incomplete = why;
}

QualityCheckResult FinalQualityCheck::run(SequencePtr sequence)
{
    const QualityCheckResult result = measure(sequence);
    // A check that stopped before it measured has not passed.
    if (result != QualityCheckResult::Measured) m_passed = false;
    return result;
}

QualityCheckResult FinalQualityCheck::measure(SequencePtr sequence)
{
    constexpr QualityCheckResult stopped = QualityCheckResult::Stopped;
    if (!sequence || !sequence->camera()) return stopped;
    if (readConfiguration(sequence) != QualityStepResult::Done) return stopped;
    if (writeReportHeader(sequence) != QualityStepResult::Done) return stopped;
    MarkersPtr markers;
    Pairs pairs;
    if (readMarkers(sequence, markers, pairs) != QualityStepResult::Done) return stopped;
    // The checks below work on the pairs updated here, so a failed update stops the run.
    if (Tam::MarkerDistance::update(markers, sequence, pairs) != 0) return stopped;
    m_complete = true;
    checkMarkerDistances(pairs);
    checkMarkerDistancesFrameWise(sequence, pairs);
    checkMarkerAccuracy(sequence, markers, pairs);
    planeAnalysis(sequence, markers);
    // Comes before the certificate, so that m_passed already reflects a wrong frame count when the
    // certificate is made.
    checkFrameCount(sequence);
    copyVideo(sequence);
    createCertificate();
    return QualityCheckResult::Measured;
}

QualityStepResult FinalQualityCheck::readConfiguration(SequencePtr sequence)
{
    if (!sequence || !sequence->camera()) return QualityStepResult::Refused;
    // Asked before anything is set up, so a cancel leaves the files, the report service and the
    // host log as they were.
    const int tools = XmlConverter::queryUserIfPDFConverterIsNotInstalled();
    if (tools == XmlConverter::CancelCalibration) {
        inform(String(L"Final Quality Check was canceled!"));
        return QualityStepResult::Cancelled;
    }
    if (tools == XmlConverter::ContinueWithoutConverter)
        inform(String(L"Continuing without production tools. A report won't be generated!"));
    m_scan = nullptr;
    SmartPtr<VgCalibrationFileBase> files(new VgCalibrationFileBase());
    // Starts as passed; run() clears it again when the check stops before it has measured.
    m_passed = true;
    const String config = initialisePluginOption<String>(
        L"CalibrationDataConfigFile", KyrFile::getDataFolder(KyrFile::UserData) + String(L"/calibrationConfig.xml"));
    // The sensor name names the device's folders: init refuses one that is no plain ident (45).
    const int init = files->init(sequence->camera()->sensor(), config, true);
    if (init != 0) return qualityStepFromFileBase(init);
    // reportFile() reads m_calibrationFiles, so the files have to be set before the report starts.
    // The report in turn starts before the tolerances are read, so that a refusal of them can be
    // entered in it.
    m_calibrationFiles = files;
    VgCalibrationReport::startService(reportFile());
    m_serviceStarted = true;

    // State and line count are taken before the log is switched on below: the destructor restores
    // this state, and writeCheckLog() skips the lines up to this count.
    m_savedLogOn = Tam::Models::isLogOn();
    m_logStart = Tam::Models::logLines().size();
    if (m_calibrationFiles->getFQCLogOutputFile(m_logFile) != 0) m_logFile = String(L"");
    if (m_logFile.isEmpty()) {
        inform(String(L"Could not set log file path to ") + m_logFile);
    } else {
        m_logSwitched = true;
    }
    Tam::Models::switchLogTo(true, true);

    const std::optional<CalibrationRecording> recording = calibrationRecordingOf(sequence);
    String toleranceFile;
    if (m_calibrationFiles->getFQCToleranceFile(recording ? &*recording : nullptr, toleranceFile) != 0) {
        refuseInput(String(L"No tolerance definition file found"), String(L"No tolerance definition file (\".tol\") "
                                                                          L"was found beside the recording or in the "
                                                                          L"quality-check data folder"));
        return QualityStepResult::Refused;
    }
    SmartPtr<Tam::AttrContainer> container(new Tam::AttrContainer());
    container->init(Tam::CreateType::Default, nullptr);
    std::string message;
    if (KyrFile::read(*container, toleranceFile, &message) != 0) {
        refuseInput(String(L"No valid tolerance definition file found"),
                    String(L"No valid tolerance definition file found: ") + String::fromUtf8(message));
        return QualityStepResult::Refused;
    }
    const QualityTolerances tolerances = QualityTolerances::fromContainer(*container);
    // An empty text means that the tolerances are accepted. They are copied to m_tolerances only
    // after that, so refused values are not stored.
    const String refusal = toleranceRefusal(tolerances, *container, std::filesystem::path(toleranceFile.view()));
    if (!refusal.isEmpty()) {
        refuseInput(refusal, refusal);
        return QualityStepResult::Refused;
    }
    m_tolerances = tolerances;
    return QualityStepResult::Done;
}

void FinalQualityCheck::refuseInput(const String& error, const String& message)
{
    // The short error goes to the report, the full message to the log and the user; an empty error
    // is replaced by the message.
    setRoot<String>(L"Error", error.isEmpty() ? message : error);
    // The message can hold text from reading a file, so it is passed as an argument: a percent
    // sign in it is not taken as a format.
    KYR_LOG(1, "%ls", message.c_str());
    inform(message);
}

QualityStepResult FinalQualityCheck::writeReportHeader(SequencePtr sequence)
{
    const String user = userDisplayName();
    setRoot<String>(L"Username", user.isEmpty() ? String(L"Error") : user);
    const auto* sensorId = sequence->findAttr<Tam::Attr<String>>(String(Tam::kSensorIdKey));
    m_sensorId = sensorId ? sensorId->value() : String(Tam::kUnknownSensor);

    const String sensorName = sequence->camera() ? sequence->camera()->sensor() : String(L"");
    if (sensorName.length() < 12) {
        // The serial number takes characters from index 12 on: a shorter name holds none.
        setRoot<String>(L"Error", String(L"Sensor name too short for a serial number: ") + sensorName);
        return QualityStepResult::Refused;
    }
    String prefix = pluginOption<String>(L"FQCPrefix");
    // The dialog appears only when the option is empty. An answer that is not two characters long
    // becomes an empty prefix, and the check goes on with a serial number without one.
    if (prefix.isEmpty()) {
        DlgQuerySerialPrefix dialog;
        dialog.setTitle(String(L"Enter SN Prefix"));
        dialog.setPrompt(String(L"Enter SN Prefix (0A, 0B, 1A, ..)"));
        dialog.DoModal();
        prefix = dialog.isValid(dialog.value()) ? dialog.value() : String(L"");
    }
    setRoot<String>(L"Sensor", serialNumber(sensorName, prefix));

    const Tam::Frames* frames = sequence->frames();
    if (!frames) {
        inform(String(L"No frames in sequence."));
        return QualityStepResult::Refused;
    }
    setRoot<unsigned int>(L"Frames", frames->size());
    setRoot<double>(L"OptimizeScans-RMS", sequence->accuracy());
    setRoot<String>(L"Recording-Date", recordingDate(sequence->timestamp()));

    // The scan is looked up from the project root by the sequence's name; when none is found under
    // that name, the check stops here.
    m_scan = Tam::Videogrammetry::getFolder<Tam::SequenceScan>(
        SmartPtr<Tam::Object>(Tam::Models::instance().theRoot()), sequence->getName(), false);
    if (!m_scan) {
        setRoot<String>(L"Error", String(L"Scan not found in project tree."));
        return QualityStepResult::Refused;
    }
    const SmartPtr<Tam::RecordingFile> recording = recordingOf(sequence);
    setRoot<String>(L"Recording-File", recording ? recording->getFileInfo().dataPath : sequence->getName());
    return QualityStepResult::Done;
}

void FinalQualityCheck::checkFrameCount(SequencePtr sequence)
{
    const Tam::Frames* frames = sequence ? sequence->frames() : nullptr;
    const int n = frames ? static_cast<int>(frames->size()) : 0;
    // Both limits are inclusive: with 100 and 200, counts of 100 and 200 pass and 201 fails. A
    // missing sequence or frame list counts as 0.
    if (m_tolerances.minFrames <= n && n <= m_tolerances.maxFrames) return;
    m_passed = false;
    setRoot<String>(L"Success", String(L"false"));
    setRoot<String>(L"Error", String::format(L"Wrong number of frames. Framecount must lie between %d and %d. Frames captured: %d",
                                             m_tolerances.minFrames, m_tolerances.maxFrames, n));
}

void FinalQualityCheck::copyVideo(SequencePtr sequence)
{
    const SmartPtr<Tam::RecordingFile> recording = recordingOf(sequence);
    if (!recording || !m_calibrationFiles) return;
    if (!pluginOption<bool>(L"FQCCopyVideo")) return;
    const Tam::FileDataObject::FileInfo info = recording->getFileInfo();
    const std::filesystem::path folder = m_calibrationFiles->getFQCPath().path();
    // A file keeps its own name in the target folder; an empty path counts as a failed copy.
    const auto copyInto = [&folder](const String& file) {
        const std::filesystem::path source(file.view());
        return !file.isEmpty() && durable::copyFile(source, folder / source.filename());
    };
    // The second copy is tried even when the first failed, and neither failure changes m_passed.
    if (!copyInto(info.dataPath))
        KYR_LOG(1, "Copy of video file to directory %ls failed!", folder.wstring().c_str());
    if (!copyInto(info.metaPath))
        KYR_LOG(1, "Copy of the video's calibration file to directory %ls failed!", folder.wstring().c_str());
}

void FinalQualityCheck::copyToNetwork()
{
    // finish() calls this only when the files are set, so the pointer is not tested here.
    const Vek_1_1::Directory root = m_calibrationFiles->getRootPath();
    if (root.path().empty()) return;
    const String report = reportFile();
    if (report.isEmpty()) return;
    const std::filesystem::path document = std::filesystem::path(report.view()).replace_extension("pdf");
    VgCalibrationDataSync sync;
    sync.setCalibrationFileBase(m_calibrationFiles);
    // The paths are worked out before the move, so the messages after it do not depend on where
    // the files are by then.
    const std::filesystem::path network = m_calibrationFiles->getNetworkStoragePath(false).path();
    const String question = String::format(
        L"Click 'Yes' if you are ready to save the data to the server or 'No' to abort calibration.\nData is saved to %ls",
        network.wstring().c_str());
    const String seeLog = String(L"\nSee log at calibration data folder ") + String(root.path().wstring());
    // Repeats until the move succeeds, the user declines or the option is off. The option is read
    // anew each round, so switching it off also ends the retries.
    for (;;) {
        if (!pluginOption<bool>(L"FQCAskForStore")) return;
        if (Tam::SyncMessageBoxUserDecide(question, 0x24, 0) != Tam::MessageBoxAnswer::Yes) return;
        if (sync.moveCurrentCalibration(false) == 0) break;
        const String failed = String(L"Files could not be copied to network drive.") + seeLog;
        KYR_LOG(1, "%ls", failed.c_str());
        inform(failed);
    }
    const String saved = String(L"Calibration files have been saved to network path ") + String(network.wstring());
    KYR_LOG(5, "%ls", saved.c_str());
    inform(saved + seeLog);
    // The report document is not opened by a default handler; its place is logged.
    const std::filesystem::path copied = network / document.parent_path().filename() / document.filename();
    // The path is put together from names and not looked up: a report "run1/report.xml" is logged
    // as "run1/report.pdf" below the network path.
    KYR_LOG(5, " report document on the network storage: %ls", copied.wstring().c_str());
}

} // namespace Production
