/*
 * Works out where a calibration run reads and writes its files. The object's own custom attributes
 * are the configuration: init loads them from the configuration file, or writes a default one, and
 * then derives the input folder and the run folders from the root path, the device ident and a
 * single time stamp. The path getters build on these members, so init has to come first. Input
 * getters just compose a path, while output getters also create the run folder on demand. Results
 * are numbers, 0 for success, and the paths come back through reference parameters.
 */
#include "src/Base/VgCalibrationFileBase.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/CalibrationFolders.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/IOMessages.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using Vek_1_1::Directory;
using Vek_1_1::File;
using Vek_1_1::String;

namespace {

// Results other than 0. Their use is wider than their names: 1 also answers a missing
// configuration file path and a quality-check file that was not found, and 171 also answers a
// missing reference board folder.
constexpr int kNoFolder = 1;
constexpr int kCleanUpFailed = 4;
constexpr int kFolderMissing = 25;
constexpr int kNoIdent = 45;
constexpr int kCannotCreate = 171;

// The direct sub-folders of `folder`; false when it cannot be listed.
bool subFolders(const Directory& folder, std::vector<fs::path>& found)
{
    // Opening with an error code turns a missing or unreadable folder into the answer false
    // instead of an exception.
    std::error_code ec;
    fs::directory_iterator it(folder.path(), ec);
    if (ec) return false;
    // is_directory follows symbolic links, hence the second test: a link to a folder is neither
    // counted nor offered for removal.
    for (const fs::directory_entry& entry : it)
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) found.push_back(entry.path());
    return true;
}

// The time stamp has to stay in front: removeOldInFieldFolders sorts by name to find the oldest
// runs.
String runFolderName(const String& ts, const wchar_t* kind) { return ts + String(L" ") + String(kind); }

} // namespace

// The clock is kept and called by init, so a caller can supply a fixed time and get predictable
// folder names.
VgCalibrationFileBase::VgCalibrationFileBase(KyrTime::WallClock clock) : m_clock(std::move(clock)) {}

// The ident becomes exactly one folder level below the root, so separators and dots are refused:
// "ORVANDINE_0123" passes, while "..", "a/b" and an ident of 65 characters fail. The explicit
// ranges keep the test independent of the locale, which would let other letters through.
bool VgCalibrationFileBase::isValidDeviceIdent(const String& ident)
{
    if (ident.isEmpty() || ident.length() > 64) return false;
    return std::all_of(ident.view().begin(), ident.view().end(), [](wchar_t c) {
        return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'_' ||
               c == L'-';
    });
}

// The ident is checked before any member changes, so a refused ident leaves the earlier state as
// it was. A configuration that cannot be read or written does not stop the set-up: the paths are
// still derived, and its result is returned at the end. The unnamed flag has no effect.
int VgCalibrationFileBase::init(const String& deviceIdent, const String& configFile, bool)
{
    KYR_LOG(1000, L"configFilePath: %s", configFile.c_str());
    if (deviceIdent.isEmpty()) return kNoIdent;
    if (!isValidDeviceIdent(deviceIdent)) {
        KYR_LOG(1, L"Device ident '%s' cannot name a calibration folder.", deviceIdent.c_str());
        return kNoIdent;
    }
    // Values left from an earlier init must go before the file is read; otherwise a key absent
    // from the new file would keep its old value.
    rmAllCustomAttributes();
    m_deviceIdent = deviceIdent;
    m_configFile = File::fromString(configFile);
    // This has to precede the root path below, which is looked up among the attributes loaded
    // here.
    const int config = m_configFile.exists() ? readConfigFile() : createDefaultConfigFile();

    const KyrStartup::CalibrationFolders defaults = KyrStartup::calibrationFolders();
    m_rootPath = Directory::fromString(configValue(defaults.rootAttribute, defaults.defaultRoot));
    // Read once, so that all run folders of this init carry the same stamp. The folders are only
    // named here; the output getters create them.
    const String ts = KyrTime::formatLocal(m_clock(), "%Y-%m-%d_%H-%M-%S");
    // The input folder lies beside the device folders, not inside one, so all devices under this
    // root share it.
    m_inputPath = m_rootPath.appendLevel(defaults.inputFolder);
    m_rootPathCalibration = m_rootPath.appendLevel(m_deviceIdent);
    m_camCalibPath = m_rootPathCalibration.appendLevel(runFolderName(ts, L"CamCalib"));
    m_projCalibPath = m_rootPathCalibration.appendLevel(runFolderName(ts, L"ProjCalib"));
    m_fqcPath = m_rootPathCalibration.appendLevel(runFolderName(ts, L"FQC"));
    // In-field runs are kept under the user calibration folder, so a root path set in the
    // configuration does not move them.
    m_infieldCalibPath = Directory::fromString(defaults.userCalibrations)
                             .appendLevel(m_deviceIdent)
                             .appendLevel(runFolderName(ts, L"InfieldCalib"));
    return config;
}

int VgCalibrationFileBase::init(bool flag)
{
    const KyrStartup::CalibrationFolders defaults = KyrStartup::calibrationFolders();
    String configFile = defaults.configFile;
    if (const Vek_1_1::SmartPtr<Options> options = PluginServices::opts())
        configFile = initialiseOption<String>(*options, L"CalibrationDataConfigFile", configFile);
    return init(String(L"Temp"), configFile, flag);
}

// Reads the file into this object's attributes. After a failure the callers still get usable
// values, because configValue falls back to the defaults.
int VgCalibrationFileBase::readConfigFile()
{
    std::string message;
    const int result = KyrFile::read(*this, m_configFile.getFullPath(), &message);
    if (result != 0) {
        KYR_LOG(1, L"Calibration configuration cannot be read, the defaults apply: %hs", message.c_str());
        return result;
    }
    // A value of the wrong type is only logged and the result stays 0; configValue looks for texts
    // and so passes over it.
    for (const auto* key : {L"CalibrationDataRoot", L"CalibrationDataNetwork"}) {
        const Tam::Attribute* found = findAttribute(String(key));
        if (found && !dynamic_cast<const Tam::Attr<String>*>(found))
            KYR_LOG(5, L"Calibration configuration: %s is not a text, the default applies.", key);
    }
    return 0;
}

int VgCalibrationFileBase::createDefaultConfigFile()
{
    const Directory folder = m_configFile.getDirectory();
    // The folder is created only if it does not exist yet. On failure no attribute is set, and
    // init goes on with the same defaults as fallbacks.
    if (m_configFile.isEmpty() || (!folder.exists() && !folder.create())) {
        VgLogging::reportException(kFolderMissing, folder.getFullPath(), String(L""));
        return kFolderMissing;
    }
    const KyrStartup::CalibrationFolders defaults = KyrStartup::calibrationFolders();
    // Both values are set before writing, so they hold in memory even if the file cannot be
    // written.
    setConfigValue(defaults.rootAttribute, defaults.defaultRoot);
    setConfigValue(defaults.networkAttribute, defaults.networkStorageRoot);
    std::string message;
    const int result = KyrFile::write(*this, m_configFile.getFullPath(), Tam::ModelFormat::Plain, true, &message);
    if (result != 0) KYR_LOG(1, L"Calibration configuration cannot be written: %hs", message.c_str());
    return result;
}

// Changes the attribute and the file, not the paths derived by init: the current run stays in its
// folders, and the new root takes effect with the next init that reads this file. The whole
// attribute set is written, so the other loaded values are kept.
int VgCalibrationFileBase::setRootPathPermanent(const String& root)
{
    if (m_configFile.isEmpty()) return kNoFolder;
    setConfigValue(KyrStartup::calibrationFolders().rootAttribute, root);
    std::string message;
    const int result = KyrFile::write(*this, m_configFile.getFullPath(), Tam::ModelFormat::Plain, true, &message);
    if (result != 0) KYR_LOG(1, L"Calibration configuration cannot be written: %hs", message.c_str());
    return result;
}

String VgCalibrationFileBase::configValue(const String& key, const String& fallback) const
{
    const auto* value = findAttr<Tam::Attr<String>>(key);
    // An empty text counts as missing, so clearing a value in the file brings the default back.
    return value && !value->value().isEmpty() ? value->value() : fallback;
}

void VgCalibrationFileBase::setConfigValue(const String& key, const String& value)
{
    if (auto* text = findAttr<Tam::Attr<String>>(key)) {
        text->setValue(value);
        return;
    }
    // A key of another type gives way to the text.
    if (findAttribute(key)) {
        // The values are copied out first because the removal below takes all custom attributes,
        // not just the one in the way. Tokens up to getLastAttrToken are left out, as they belong
        // to declared attributes. The others return as texts, whatever type they had.
        std::vector<std::pair<String, String>> kept;
        attributeVisitor([&](Tam::Attribute& a) {
            if (a.token() > getLastAttrToken() && a.name() != key) kept.emplace_back(a.name(), a.getValueAsString());
            return true;
        });
        rmAllCustomAttributes();
        for (const auto& [name, text] : kept) setAttrValue<String>(*this, name, text);
    }
    setAttrValue<String>(*this, key, value);
}

// The folder name is what follows the first 10 characters of the ident: "ORVANDINE_0123" gives
// "0123", below "QPRs" if asked for. With 10 characters or fewer nothing would remain, so an empty
// directory is returned, which callers must test for. Nothing is created here.
Directory VgCalibrationFileBase::getNetworkStoragePath(bool qprs) const
{
    const KyrStartup::CalibrationFolders defaults = KyrStartup::calibrationFolders();
    if (m_deviceIdent.length() <= 10) {
        KYR_LOG(1, L"Device ident '%s' holds no serial number for the network storage.", m_deviceIdent.c_str());
        return Directory();
    }
    Directory folder = Directory::fromString(configValue(defaults.networkAttribute, defaults.networkStorageRoot));
    if (qprs) folder = folder.appendLevel(String(L"QPRs"));
    folder = folder.appendLevel(m_deviceIdent.substr(10));
    KYR_LOG(1000, L"CalibrationDataNetwork\\SN = %s", folder.getFullPath().c_str());
    return folder;
}

// Answers 0 both for a folder that was there and for one just made, so it can be called before
// every write.
int VgCalibrationFileBase::createFolderIfNotExist(const Directory& folder) const
{
    if (folder.isEmpty()) return kNoFolder;
    if (folder.exists()) return 0;
    KYR_LOG(5, L"Trying to create directory %s", folder.getFullPath().c_str());
    if (folder.create()) return 0;
    KYR_LOG(1, L"Could not create directory %s !", folder.getFullPath().c_str());
    return kCannotCreate;
}

int VgCalibrationFileBase::createFolderIfNotExist(const File& file) const
{
    // An empty file is passed on as an empty directory, which gives kNoFolder.
    return createFolderIfNotExist(file.isEmpty() ? Directory() : file.getDirectory());
}

// Deletes the oldest run folders of this device, with their contents, until `keep` remain. Every
// real sub-folder counts as a run, including the current one once an output getter has created it.
// A keep of 0 removes them all, a negative one removes nothing.
int VgCalibrationFileBase::removeOldInFieldFolders(int keep)
{
    const Directory device = Directory::fromString(KyrStartup::calibrationFolders().userCalibrations).appendLevel(m_deviceIdent);
    std::vector<fs::path> runs;
    // Creating the device folder first lets a device without any runs yet pass as an empty list
    // instead of a failure.
    if (m_deviceIdent.isEmpty() || !device.create() || !subFolders(device, runs)) return kCleanUpFailed;
    // Also protects the unsigned subtraction in the loop below, which would wrap around if fewer
    // runs than `keep` existed.
    if (keep < 0 || runs.size() <= static_cast<std::size_t>(keep)) return 0;
    // The names begin with their time stamp: byte order is oldest first.
    std::sort(runs.begin(), runs.end(), [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    int result = 0;
    // With 5 runs and keep = 3, the entries 0 and 1 go. A folder that cannot be removed is logged
    // and the loop carries on, so one locked run does not hold up the others.
    for (std::size_t i = 0; i < runs.size() - static_cast<std::size_t>(keep); ++i) {
        std::error_code ec;
        fs::remove_all(runs[i], ec);
        if (ec) {
            KYR_LOG(1, L"In-field calibration folder %hs cannot be removed.", runs[i].c_str());
            result = kCleanUpFailed;
        }
    }
    return result;
}

int VgCalibrationFileBase::getNumCalibrationFoldersLocalDrive(int& count) const
{
    std::vector<fs::path> folders;
    // Set before the listing, so a failure leaves -1 and not a stale number.
    count = -1;
    if (m_rootPath.isEmpty() || !subFolders(m_rootPath, folders)) return kNoFolder;
    const String prefix(L"Orvandine_");
    // One is taken off the number of matches: three matching folders give 2, and none gives -1
    // with the result 0. Tell a failure by the return value, not by the count.
    count = static_cast<int>(std::count_if(folders.begin(), folders.end(), [&](const fs::path& p) {
                return String(std::string_view(p.filename().string())).startsWith(prefix, false);
            })) -
            1;
    return 0;
}

// Composes the path without looking at the disk, so a result of 0 does not mean that the file
// exists.
int VgCalibrationFileBase::inputFile(const wchar_t* name, String& path) const
{
    const File file = m_inputPath.file(String(name));
    if (file.isEmpty()) return kNoFolder;
    path = file.getFullPath();
    return 0;
}

// Asking for an output path creates the run folder, so a run that asks for none leaves no empty
// folder behind. On failure `path` keeps its old content.
int VgCalibrationFileBase::outputFile(const Directory& run, const String& name, String& path) const
{
    const File file = run.file(name);
    const int result = createFolderIfNotExist(file);
    if (result == 0) path = file.getFullPath();
    return result;
}

// Unlike outputFile, this sets `path` even when the folder cannot be made, and reports that as 25
// instead of 171. The folder lies in the camera calibration run.
int VgCalibrationFileBase::outputFolder(const String& name, String& path) const
{
    const Directory folder = m_camCalibPath.appendLevel(name);
    path = folder.getFullPath();
    return !folder.isEmpty() && folder.create() ? 0 : kFolderMissing;
}

int VgCalibrationFileBase::getCalibBoardsPath(String& path) const
{
    // The boards are input data, so a missing folder is reported and not created; `path` is
    // cleared so that no older value is used by mistake.
    const Directory boards = m_inputPath.appendLevel(String(L"refboards"));
    if (!boards.exists()) {
        path = String(L"");
        return kCannotCreate;
    }
    path = boards.getFullPath();
    return 0;
}

int VgCalibrationFileBase::getCalibParamsTemplateYml(String& path) const { return inputFile(L"InHouseBoardTempl.yml", path); }
int VgCalibrationFileBase::getCalibParamsYml(String& path) const { return inputFile(L"calibParams.yml", path); }
int VgCalibrationFileBase::getCameraCalibDefaultCalib(String& path) const { return inputFile(L"ORVANDINE_Default.xml", path); }
int VgCalibrationFileBase::getInfieldCalibBoardTemplate(String& path) const { return inputFile(L"CalibBoardTemplate.cpd", path); }
int VgCalibrationFileBase::getProjectorCalibDoeYml(String& path) const { return inputFile(L"doe.yml", path); }

int VgCalibrationFileBase::getCameraCalibQVROutputFile(String& path) const
{
    return outputFile(m_camCalibPath, String(L"camCalib.qvr"), path);
}
int VgCalibrationFileBase::getCameraCalibLogOutputFile(String& path) const
{
    return outputFile(m_camCalibPath, String(L"camCalib.log"), path);
}
int VgCalibrationFileBase::getCameraCalibPdfOutputFile(String& path) const
{
    return outputFile(m_camCalibPath, String(L"camCalib.pdf"), path);
}
int VgCalibrationFileBase::getCameraCalibReportOutputFile(String& path) const
{
    return outputFile(m_camCalibPath, String(L"cameraCalibReport.xml"), path);
}
int VgCalibrationFileBase::getCameraCalibSeqOutputFile(String& path) const
{
    return outputFile(m_camCalibPath, String(L"camCalib.seq"), path);
}
// Despite the method's name the file is XML. It carries the device ident, as in
// "ORVANDINE_0123_CameraCalibration.xml".
int VgCalibrationFileBase::getCameraCalibYmlOutputFile(String& path) const
{
    return outputFile(m_camCalibPath, m_deviceIdent + String(L"_CameraCalibration.xml"), path);
}
// The camera number itself is the folder name: camera 10 writes to "10" in the run folder.
int VgCalibrationFileBase::getCameraCalibImgOutputDirectory(String& path, int camera) const
{
    return outputFolder(String::format(L"%d", camera), path);
}
int VgCalibrationFileBase::getCameraCalibStatisticsOutputDirectory(String& path) const
{
    return outputFolder(String(L"Statistics"), path);
}
int VgCalibrationFileBase::getCameraCalibSubDirectory(String& path, const String& name) const
{
    return outputFolder(name, path);
}

int VgCalibrationFileBase::getFQCLogOutputFile(String& path) const { return outputFile(m_fqcPath, String(L"FQCLog.log"), path); }
int VgCalibrationFileBase::getFQCReportOutput(String& path) const { return outputFile(m_fqcPath, String(L"FQCReport.xml"), path); }

Directory VgCalibrationFileBase::getFQCPath() const
{
    // A folder that cannot be made shows when a file in it is written.
    (void)createFolderIfNotExist(m_fqcPath.file(String(L"tmp")));
    return m_fqcPath;
}

// Looks in the recording's folder before the shared input folder, and in each for the device's own
// file before the general marker file. Without a recording the input folder is not searched
// either.
int VgCalibrationFileBase::findQualityCheckFile(const CalibrationRecording* recording, const String& base,
                                                const wchar_t* extension, String& path) const
{
    if (!recording) return kNoFolder;
    // Devices of the two scanner models share their files.
    String device = base;
    // The sensor id is cut to its model: "ORVANDINE_0123" looks for "ORVANDINE_0.mdf". Other
    // sensors keep `base` as the file name.
    for (const auto* model : {L"ORVANDINE_0", L"ORVANDINE_1"})
        if (recording->sensorId.startsWith(String(model))) {
            device = String(model);
            break;
        }
    const String name = device + String(extension);
    std::vector<File> candidates{recording->folder.file(name)};
    // The view compares the characters; comparing the bare pointers would not.
    const bool markers = std::wstring_view(extension) == L".mdf";
    if (markers) candidates.push_back(recording->folder.file(String(L"FQC markers.mdf")));
    candidates.push_back(m_inputPath.file(name));
    if (markers) candidates.push_back(m_inputPath.file(String(L"FQC markers.mdf")));
    // The first file that exists wins, so the order of the candidates is the priority. If none
    // exists, `path` is left unchanged.
    for (const File& candidate : candidates)
        if (!candidate.isEmpty() && candidate.exists()) {
            path = candidate.getFullPath();
            return 0;
        }
    return kNoFolder;
}

int VgCalibrationFileBase::getFQCMarkerFile(const CalibrationRecording* recording, String& path) const
{
    return findQualityCheckFile(recording, String(L"FQC markers"), L".mdf", path);
}
int VgCalibrationFileBase::getFQCPlaneFile(const CalibrationRecording* recording, String& path) const
{
    return findQualityCheckFile(recording, String(L""), L".fqc", path);
}
int VgCalibrationFileBase::getFQCToleranceFile(const CalibrationRecording* recording, String& path) const
{
    return findQualityCheckFile(recording, String(L""), L".tol", path);
}

// The in-field outputs below share one run folder, which removeOldInFieldFolders later counts and
// removes as a whole.
int VgCalibrationFileBase::getInfieldCalibAllLogOutputFile(String& path) const
{
    return outputFile(m_infieldCalibPath, String(L"InfieldCalibAll.log"), path);
}
int VgCalibrationFileBase::getInfieldCalibAllXml(String& path) const
{
    return outputFile(m_infieldCalibPath, String(L"InfieldCalibAll.xml"), path);
}
int VgCalibrationFileBase::getInfieldCalibBrightLogOutputFile(String& path) const
{
    return outputFile(m_infieldCalibPath, String(L"InfieldCalibBright.log"), path);
}
int VgCalibrationFileBase::getInfieldCalibBrightXml(String& path) const
{
    return outputFile(m_infieldCalibPath, String(L"InfieldCalibBright.xml"), path);
}
// This log has the extension .xml, unlike the other in-field logs.
int VgCalibrationFileBase::getInfieldCalibCompleteLogOutputFile(String& path) const
{
    return outputFile(m_infieldCalibPath, String(L"InfieldCalibCompleteLog.xml"), path);
}
int VgCalibrationFileBase::getInfieldCalibQVROutputFile(String& path) const
{
    return outputFile(m_infieldCalibPath, String(L"InfieldCalib.qvr"), path);
}
int VgCalibrationFileBase::getInfieldCalibOrigXml(String& path) const
{
    return outputFile(m_infieldCalibPath, String(L"InfieldCalibOrig.xml"), path);
}
int VgCalibrationFileBase::getInfieldCalibProjLogOutputFile(String& path) const
{
    return outputFile(m_infieldCalibPath, String(L"InfieldCalibProj.log"), path);
}
int VgCalibrationFileBase::getInfieldCalibProjXml(String& path) const
{
    return outputFile(m_infieldCalibPath, String(L"InfieldCalibProj.xml"), path);
}
int VgCalibrationFileBase::getInfieldCalibReportFile(String& path) const
{
    return outputFile(m_infieldCalibPath, String(L"CalibrationReport.pdf"), path);
}
int VgCalibrationFileBase::getInfieldCalibTransShiftLogOutputFile(String& path) const
{
    return outputFile(m_infieldCalibPath, String(L"InfieldCalibTransShift.log"), path);
}
int VgCalibrationFileBase::getInfieldCalibTransShiftXml(String& path) const
{
    return outputFile(m_infieldCalibPath, String(L"InfieldCalibTransShift.xml"), path);
}

int VgCalibrationFileBase::getProjectorCalibQVROutputFile(String& path) const
{
    return outputFile(m_projCalibPath, String(L"projCalib.qvr"), path);
}
// Answers 0 and sets the path even if the folder cannot be created, unlike the getters that go
// through outputFile.
int VgCalibrationFileBase::getProjectorCalibLogOutputFile(String& path) const
{
    const File file = m_projCalibPath.file(String(L"projCalib.log"));
    // A folder that cannot be made shows when the log is written.
    (void)createFolderIfNotExist(file);
    path = file.getFullPath();
    return 0;
}
int VgCalibrationFileBase::getProjectorCalibReportOutputFile(String& path) const
{
    return outputFile(m_projCalibPath, String(L"projCalibReport.xml"), path);
}
int VgCalibrationFileBase::getProjectorCalibXmlOutputFile(String& path) const
{
    return outputFile(m_projCalibPath, m_deviceIdent + String(L"_ProjectorCalibration.xml"), path);
}
