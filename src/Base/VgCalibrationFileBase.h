// Where calibration data lives: the calibration configuration file, the data
// root and the network root it names, the folders of one calibration run of
// one device, and the name of every calibration input and output file.
//
// Layout (ts = the local time of init, "%Y-%m-%d_%H-%M-%S"):
//   root                      "CalibrationDataRoot" of the configuration
//   root/10 input             inputs, only read
//   root/<ident>              device folder
//   root/<ident>/ts CamCalib, ts ProjCalib, ts FQC      run folders
//   <data folder>/Calibrations/<ident>/ts InfieldCalib  in-field run folder
//   network[/QPRs]/<serial>   the device's network folder (ident from its 11th character)
// Nothing is created by init: a run folder (with the device folder) comes
// into being when the first output getter of that run asks for it.
//
// The configuration file is an attribute container file (KyrFile.h, plain
// format) with the String keys "CalibrationDataRoot" and
// "CalibrationDataNetwork"; a missing, empty or non-String key counts as its
// default (CalibrationFolders.h).
//
// Device idents name folders: an ident is accepted only as one plain path
// level of letters, digits, '_' and '-' (isValidDeviceIdent).
//
// Results are the host's IOMessages codes: 0 success; 1 no folder to work on
// (before init, or an empty path), a file not found, no recording; 4 the
// in-field clean-up failed; 25 a folder of the configuration or a requested
// output folder cannot be made; 45 no usable device ident; 170 the
// configuration cannot be read; 171 a folder cannot be made or the boards
// folder is missing. Failures are logged (VgLogging).
//
// Threads: no lock; each calibration run makes its own object and uses it on
// its own thread.
#pragma once

#include "src/Base/LocalTime.h"

#include "TamLib/AttrContainer.h"
#include "VekBase/File.h"
#include "VekBase/String.h"

// What the quality-check file search needs of a sequence's recording
// (calibrationRecordingOf of the sequence model gives it for a sequence).
struct CalibrationRecording {
    Vek_1_1::Directory folder;   // the folder of the recording file
    Vek_1_1::String sensorId;    // the sequence's "SensorID" ("unknown" when it has none)
};

class VgCalibrationFileBase : public Tamv6m2p4i30t0::AttrContainer {
public:
    using Directory = Vek_1_1::Directory;
    using File = Vek_1_1::File;
    using String = Vek_1_1::String;

    // `clock` gives the time that stamps the run folders.
    explicit VgCalibrationFileBase(KyrTime::WallClock clock = KyrTime::systemClock());

    // Reads the configuration file (creating it with the defaults when it is
    // missing) and names every folder for `deviceIdent`. 45 for an empty or
    // unusable ident, and then nothing changes. A configuration that cannot
    // be read or created gives its code, with the folders named from the
    // defaults. `flag` has no effect.
    [[nodiscard]] int init(const String& deviceIdent, const String& configFile, bool flag);
    // init with the ident "Temp" and the configuration file of the option
    // "CalibrationDataConfigFile" (created with its default when missing).
    [[nodiscard]] int init(bool flag);

    // Stores `root` as "CalibrationDataRoot" in the configuration file, keeping
    // its other keys; used from the next init on. 1 before init.
    int setRootPathPermanent(const String& root);

    const Directory& getRootPath() const { return m_rootPath; }
    const Directory& getRootPathCalibration() const { return m_rootPathCalibration; }
    const Directory& getInputPath() const { return m_inputPath; }
    const String& getDeviceIdent() const { return m_deviceIdent; }
    // The device's folder in the network storage, with the "QPRs" level when
    // `qprs`; not created. Empty for an ident of 10 characters or fewer,
    // which holds no serial number.
    Directory getNetworkStoragePath(bool qprs) const;

    // Makes the folder (or the file's folder) exist: 0, 1 for an empty path,
    // 171 when it cannot be made.
    [[nodiscard]] int createFolderIfNotExist(const Directory& folder) const;
    [[nodiscard]] int createFolderIfNotExist(const File& file) const;
    // Removes all but the `keep` newest in-field run folders of the device.
    int removeOldInFieldFolders(int keep);
    // One less than the number of device folders ("Orvandine_*", any case)
    // under the root: -1 for none. 1 when the root cannot be listed.
    int getNumCalibrationFoldersLocalDrive(int& count) const;

    // One plain path level of 1 to 64 letters, digits, '_' and '-'.
    static bool isValidDeviceIdent(const String& ident);

    // The file and folder names. Input files are answered whether they exist
    // or not. Output files make their run folder exist first (the answer is
    // left as it was when that fails). Output folders are answered in any
    // case and made.
    int getCalibBoardsPath(String& path) const;  // input/refboards, when it exists; else empty and 171
    int getCalibParamsTemplateYml(String& path) const;
    int getCalibParamsYml(String& path) const;
    int getCameraCalibDefaultCalib(String& path) const;
    int getCameraCalibQVROutputFile(String& path) const;
    int getCameraCalibImgOutputDirectory(String& path, int camera) const;
    int getCameraCalibLogOutputFile(String& path) const;
    int getCameraCalibPdfOutputFile(String& path) const;
    int getCameraCalibReportOutputFile(String& path) const;
    int getCameraCalibSeqOutputFile(String& path) const;
    int getCameraCalibStatisticsOutputDirectory(String& path) const;
    int getCameraCalibSubDirectory(String& path, const String& name) const;
    int getCameraCalibYmlOutputFile(String& path) const;
    int getFQCLogOutputFile(String& path) const;
    // The quality check's marker, plane and tolerance files of a recording
    // (null: no sequence or no recording file, result 1): first beside the
    // recording, then in the input folder; a device's own marker file before
    // "FQC markers.mdf" in each. 1 when none exists.
    int getFQCMarkerFile(const CalibrationRecording* recording, String& path) const;
    int getFQCPlaneFile(const CalibrationRecording* recording, String& path) const;
    int getFQCToleranceFile(const CalibrationRecording* recording, String& path) const;
    // The quality-check run folder, made to exist.
    Directory getFQCPath() const;
    int getFQCReportOutput(String& path) const;
    int getInfieldCalibAllLogOutputFile(String& path) const;
    int getInfieldCalibAllXml(String& path) const;
    int getInfieldCalibBoardTemplate(String& path) const;
    int getInfieldCalibBrightLogOutputFile(String& path) const;
    int getInfieldCalibBrightXml(String& path) const;
    int getInfieldCalibCompleteLogOutputFile(String& path) const;
    int getInfieldCalibQVROutputFile(String& path) const;
    int getInfieldCalibOrigXml(String& path) const;
    int getInfieldCalibProjLogOutputFile(String& path) const;
    int getInfieldCalibProjXml(String& path) const;
    int getInfieldCalibReportFile(String& path) const;
    int getInfieldCalibTransShiftLogOutputFile(String& path) const;
    int getInfieldCalibTransShiftXml(String& path) const;
    int getProjectorCalibDoeYml(String& path) const;
    int getProjectorCalibQVROutputFile(String& path) const;
    // Answers the path and 0 even when the run folder cannot be made.
    int getProjectorCalibLogOutputFile(String& path) const;
    int getProjectorCalibReportOutputFile(String& path) const;
    int getProjectorCalibXmlOutputFile(String& path) const;

protected:
    [[nodiscard]] int readConfigFile();
    [[nodiscard]] int createDefaultConfigFile();

private:
    // The String value of a configuration key; `fallback` when it is missing, empty or not a String.
    String configValue(const String& key, const String& fallback) const;
    void setConfigValue(const String& key, const String& value);
    int inputFile(const wchar_t* name, String& path) const;
    int outputFile(const Directory& run, const String& name, String& path) const;
    int outputFolder(const String& name, String& path) const;
    int findQualityCheckFile(const CalibrationRecording* recording, const String& base, const wchar_t* extension,
                             String& path) const;

    KyrTime::WallClock m_clock;
    File m_configFile;
    String m_deviceIdent;
    Directory m_rootPath;
    Directory m_rootPathCalibration;
    Directory m_inputPath;
    Directory m_camCalibPath;
    Directory m_infieldCalibPath;
    Directory m_projCalibPath;
    Directory m_fqcPath;
};
