/*
 * Checks the paths, folders and return codes that calibration file naming produces for a device,
 * inside a scratch folder and at a fixed time. The fixture writes a configuration with a root and
 * a network root and passes it to init with the device ident; the getters then build their answers
 * from those roots, the ident and the clock. Init has to run first, and a root stored in the
 * configuration is seen after another init. Folders appear when an output getter asks for them,
 * not at init, so the tests look at the disk before and after the calls.
 */
#include "src/Base/VgCalibrationFileBase.h"

#include "src/Base/AttrAccess.h"

#include "KyrFile/KyrFile.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

namespace fs = std::filesystem;
using Vek_1_1::String;

namespace {

// 30 June 2015, 14:05:09 local time.
std::chrono::system_clock::time_point fixedTime()
{
    std::tm local{};
    // The year counts from 1900 and the month from 0, so 115 and 5 stand for June 2015.
    local.tm_year = 2015 - 1900;
    local.tm_mon = 5;
    local.tm_mday = 30;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 9;
    // With -1 mktime finds out itself whether summer time applies. A fixed 0 could move the hour
    // from 14 to 15 in a zone with summer time, and the expected folder names would no longer
    // match.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

String text(const fs::path& p) { return String(std::string_view(p.string())); }

// Builds the paths from the scratch folder but creates no folder beneath them, so a test can tell
// what the code under test has made.
class CalibrationFiles : public ::testing::Test {
protected:
    // The clock is passed in as a function, which makes the time stamp in the run folder names
    // predictable.
    CalibrationFiles() : names(new VgCalibrationFileBase([] { return fixedTime(); })) {}

    // A configuration naming the scratch folder's root and network root.
    String writeConfig(const fs::path& root, const fs::path& network) const
    {
        Vek_1_1::SmartPtr<Tam::AttrContainer> config(new Tam::AttrContainer());
        config->init();
        setAttrValue<String>(*config, L"CalibrationDataRoot", text(root));
        setAttrValue<String>(*config, L"CalibrationDataNetwork", text(network));
        const String path = text(scratch.path() / "config" / "calibrationConfig.xml");
        // The configuration's folder has to exist before the file is written into it. Repeated
        // calls are harmless: existing folders are accepted and the file is written again.
        fs::create_directories(scratch.path() / "config");
        // EXPECT is needed here because ASSERT leaves the function with a plain return, which does
        // not compile in one that returns a String.
        EXPECT_EQ(KyrFile::write(*config, path, 0, true), 0);
        return path;
    }

    // Writes the configuration anew and runs init on it. The default ident ends in the serial
    // number 1B000042, which reappears alone in the network paths.
    int initDevice(const String& ident = String(L"ORVANDINE_1B000042"))
    {
        return names->init(ident, writeConfig(root, network), true);
    }

    // Must stay the first member: members are initialised in the order of their declaration, and
    // the paths below are built from scratch.path().
    scratch_test::ScratchFolder scratch{"calfiles"};
    fs::path root = scratch.path() / "root";
    fs::path network = scratch.path() / "net";
    fs::path data = scratch.path() / "data";  // KYR_DATA_HOME
    Vek_1_1::SmartPtr<VgCalibrationFileBase> names;
};

} // namespace

// Covers the split between naming and making: init and the plain path getters leave the disk
// alone, and the output getters create what they need.
TEST_F(CalibrationFiles, InitNamesEveryFolderAtTheClockAndCreatesNone)
{
    ASSERT_EQ(initDevice(), 0);
    const std::string ts = "2015-06-30_14-05-09";
    EXPECT_EQ(names->getRootPath().path(), root);
    EXPECT_EQ(names->getInputPath().path(), root / "10 input");
    EXPECT_EQ(names->getRootPathCalibration().path(), root / "ORVANDINE_1B000042");
    // The network folder carries the serial number alone, 1B000042 out of ORVANDINE_1B000042. The
    // argument true puts the QPRs level in between.
    EXPECT_EQ(names->getNetworkStoragePath(true).path(), network / "QPRs" / "1B000042");
    EXPECT_EQ(names->getNetworkStoragePath(false).path(), network / "1B000042");
    // The five getters above have run by now, so this also proves that asking for these paths
    // makes nothing.
    EXPECT_FALSE(fs::exists(root));
    EXPECT_FALSE(fs::exists(data / "Calibrations"));
    EXPECT_FALSE(fs::exists(network));

    // Each run's first output getter makes its run folder, and the device folder with it.
    String path;
    ASSERT_EQ(names->getCameraCalibQVROutputFile(path), 0);
    EXPECT_EQ(path, text(root / "ORVANDINE_1B000042" / (ts + " CamCalib") / "camCalib.qvr"));
    EXPECT_TRUE(fs::is_directory(root / "ORVANDINE_1B000042" / (ts + " CamCalib")));
    EXPECT_FALSE(fs::exists(path.stringAnsi())) << "only the folder is made";
    // Infield runs lie below Calibrations in the data folder, not below the configured root like
    // the camera and projector runs.
    ASSERT_EQ(names->getInfieldCalibAllXml(path), 0);
    EXPECT_EQ(path, text(data / "Calibrations" / "ORVANDINE_1B000042" / (ts + " InfieldCalib") / "InfieldCalibAll.xml"));
    ASSERT_EQ(names->getProjectorCalibXmlOutputFile(path), 0);
    EXPECT_EQ(path, text(root / "ORVANDINE_1B000042" / (ts + " ProjCalib") / "ORVANDINE_1B000042_ProjectorCalibration.xml"));
    // This getter returns the folder itself instead of filling a String, and the next line shows
    // that it makes the folder as well.
    EXPECT_EQ(names->getFQCPath().path(), root / "ORVANDINE_1B000042" / (ts + " FQC"));
    EXPECT_TRUE(fs::is_directory(names->getFQCPath().path()));

    // A second init within the same second names the same runs.
    ASSERT_EQ(initDevice(), 0);
    // The CamCalib folder is still there from the first init; an existing run folder counts as
    // success.
    ASSERT_EQ(names->getCameraCalibYmlOutputFile(path), 0);
    EXPECT_EQ(path, text(root / "ORVANDINE_1B000042" / (ts + " CamCalib") / "ORVANDINE_1B000042_CameraCalibration.xml"));
}

// Follows one configuration file from its creation by init, through a stored root, to the next
// init that reads it.
TEST_F(CalibrationFiles, MissingConfigurationIsCreatedWithTheDefaultsAndTheRootIsKeptPermanently)
{
    const fs::path config = scratch.path() / "new" / "calibrationConfig.xml";
    // The parent folder "new" does not exist either, so init has to make the folder as well as the
    // file.
    ASSERT_EQ(names->init(String(L"ORVANDINE_1B000042"), text(config), true), 0);
    ASSERT_TRUE(fs::is_regular_file(config));
    EXPECT_EQ(names->getRootPath().path(), data / "CalibrationDataOV");
    EXPECT_EQ(names->getNetworkStoragePath(false).path(), data / "CalibrationDataNetwork" / "1B000042");
    // The file is read directly here, not through names, to prove that the defaults were written
    // to disk and not just kept in memory.
    Vek_1_1::SmartPtr<Tam::AttrContainer> back(new Tam::AttrContainer());
    back->init();
    ASSERT_EQ(KyrFile::read(*back, text(config)), 0);
    // The empty fallback differs from the expected path, so a missing key fails the comparison
    // instead of passing unnoticed.
    EXPECT_EQ(getAttrValue<String>(*back, L"CalibrationDataRoot", String(L"")), text(data / "CalibrationDataOV"));

    // A new root counts from the next init on; the network key stays in the file.
    ASSERT_EQ(names->setRootPathPermanent(text(root)), 0);
    // The stored root has reached the file, while the running object still answers with the root
    // from its last init.
    EXPECT_EQ(names->getRootPath().path(), data / "CalibrationDataOV");
    ASSERT_EQ(names->init(String(L"ORVANDINE_1B000042"), text(config), true), 0);
    EXPECT_EQ(names->getRootPath().path(), root);
    EXPECT_EQ(names->getNetworkStoragePath(false).path(), data / "CalibrationDataNetwork" / "1B000042");
}

// Init can return an error and still leave usable paths, so the tests check the code and the
// fallback root separately.
TEST_F(CalibrationFiles, ConfigurationFailuresAreReportedAndTheDefaultsApply)
{
    const String ident(L"ORVANDINE_1B000042");
    // A damaged file.
    const fs::path damaged = scratch.path() / "damaged.xml";
    std::ofstream(damaged) << "not a container file\n";
    // Just a nonzero code is required; which one a damaged file gives is left open.
    EXPECT_NE(names->init(ident, text(damaged), true), 0);
    EXPECT_EQ(names->getRootPath().path(), data / "CalibrationDataOV");

    // A folder that cannot be made: its parent is a file.
    EXPECT_EQ(names->init(ident, text(damaged / "sub" / "calibrationConfig.xml"), true), 25);
    EXPECT_EQ(names->getRootPath().path(), data / "CalibrationDataOV");

    // A root that is not a text counts as missing.
    Vek_1_1::SmartPtr<Tam::AttrContainer> config(new Tam::AttrContainer());
    config->init();
    // The key is present but holds the number 7 where a String is wanted.
    setAttrValue<int>(*config, L"CalibrationDataRoot", 7);
    setAttrValue<String>(*config, L"CalibrationDataNetwork", text(network));
    const fs::path typed = scratch.path() / "typed.xml";
    ASSERT_EQ(KyrFile::write(*config, text(typed), 0, true), 0);
    // A key of the wrong type is no error: init returns 0, the root falls back to its default and
    // the network key of the same file is still used. The fallback works per key.
    EXPECT_EQ(names->init(ident, text(typed), true), 0);
    EXPECT_EQ(names->getRootPath().path(), data / "CalibrationDataOV");
    EXPECT_EQ(names->getNetworkStoragePath(false).path(), network / "1B000042");
    // Storing the root replaces the number with a text and keeps the network key.
    ASSERT_EQ(names->setRootPathPermanent(text(root)), 0);
    ASSERT_EQ(names->init(ident, text(typed), true), 0);
    EXPECT_EQ(names->getRootPath().path(), root);
    EXPECT_EQ(names->getNetworkStoragePath(false).path(), network / "1B000042");
}

// The ident becomes a folder name, so separators, parent steps, blanks and other special
// characters have to be turned down before a path is built from it.
TEST_F(CalibrationFiles, IdentsThatCannotNameOneFolderAreRefused)
{
    ASSERT_EQ(initDevice(), 0);
    // Kept from a valid init, to compare with after each refusal.
    const fs::path before = names->getRootPathCalibration().path();
    // Each entry breaks the rule in its own way: empty, a parent step, both kinds of slash, a
    // drive colon, a blank, a semicolon, a dot. The last one consists of a letter and digits
    // alone, so its length is what rules it out.
    for (const wchar_t* ident : {L"", L"..", L"../ORVANDINE_1", L"ORVANDINE/1", L"ORVANDINE\\1", L"C:evil",
                                 L"ORVANDINE 1", L"ORVANDINE_1B0000;rm", L"ORVANDINE_1.xml",
                                 L"A1234567890123456789012345678901234567890123456789012345678901234"}) {
        EXPECT_EQ(names->init(String(ident), writeConfig(root, network), true), 45) << String(ident);
        // A refusal must come before any member changes; otherwise the getters would mix the new
        // ident with the old paths.
        EXPECT_EQ(names->getRootPathCalibration().path(), before) << "a refused ident changes nothing";
    }
    // The scanner driver's "Temp" names folders, but no network folder (it holds no serial number).
    ASSERT_EQ(names->init(String(L"Temp"), writeConfig(root, network), true), 0);
    EXPECT_EQ(names->getRootPathCalibration().path(), root / "Temp");
    // Without a serial number the answer is an empty directory, which callers have to test for
    // before they use it.
    EXPECT_TRUE(names->getNetworkStoragePath(false).isEmpty());
}

// Puts the getters' different rules side by side: whether a folder is made, and what happens to
// the String passed in when a call fails.
TEST_F(CalibrationFiles, GettersFollowTheirRules)
{
    ASSERT_EQ(initDevice(), 0);
    const fs::path input = root / "10 input";
    const fs::path run = root / "ORVANDINE_1B000042" / "2015-06-30_14-05-09 CamCalib";
    String path;

    // Input files are answered whether they exist or not; nothing is made.
    struct Input {
        // A pointer to a const method, so one loop can run the same checks on getters that share
        // this signature.
        int (VgCalibrationFileBase::*getter)(String&) const;
        const char* name;
    };
    for (const Input& c : {Input{&VgCalibrationFileBase::getCameraCalibDefaultCalib, "ORVANDINE_Default.xml"},
                           Input{&VgCalibrationFileBase::getCalibParamsYml, "calibParams.yml"},
                           Input{&VgCalibrationFileBase::getCalibParamsTemplateYml, "InHouseBoardTempl.yml"},
                           Input{&VgCalibrationFileBase::getInfieldCalibBoardTemplate, "CalibBoardTemplate.cpd"},
                           Input{&VgCalibrationFileBase::getProjectorCalibDoeYml, "doe.yml"}}) {
        // The smart pointer is dereferenced first, because calling through a pointer to member
        // needs the object itself.
        ASSERT_EQ(((*names).*c.getter)(path), 0) << c.name;
        EXPECT_EQ(path, text(input / c.name));
    }
    EXPECT_FALSE(fs::exists(input));

    // The boards folder is never made: without it the answer is empty and 171.
    path = String(L"old");
    EXPECT_EQ(names->getCalibBoardsPath(path), 171);
    // On failure this getter empties the String, so "old" is gone. The report getter further down
    // leaves it unchanged.
    EXPECT_TRUE(path.isEmpty());
    fs::create_directories(input / "refboards");
    EXPECT_EQ(names->getCalibBoardsPath(path), 0);
    EXPECT_EQ(path, text(input / "refboards"));

    // Output folders are made.
    ASSERT_EQ(names->getCameraCalibImgOutputDirectory(path, 20), 0);
    // The number 20 is used as the name of the folder below the run folder.
    EXPECT_EQ(path, text(run / "20"));
    EXPECT_TRUE(fs::is_directory(run / "20"));
    ASSERT_EQ(names->getCameraCalibStatisticsOutputDirectory(path), 0);
    EXPECT_TRUE(fs::is_directory(run / "Statistics"));
    // Joined to the run folder, this name would lead to its parent. The call gives 25, and the
    // next line looks at exactly the place where such a folder would have landed.
    EXPECT_EQ(names->getCameraCalibSubDirectory(path, String(L"../escape")), 25);
    EXPECT_FALSE(fs::exists(run.parent_path() / "escape"));

    // An output file whose run folder cannot be made keeps the answer and gives 171.
    fs::remove_all(root / "ORVANDINE_1B000042");
    // No folder can be made below a plain file, which forces the failure. The unnamed stream
    // closes at the end of the statement, so the file is on disk before the getter runs.
    std::ofstream(root / "ORVANDINE_1B000042") << "a file where the device folder belongs";
    path = String(L"kept");
    EXPECT_EQ(names->getCameraCalibReportOutputFile(path), 171);
    EXPECT_EQ(path, L"kept");
    EXPECT_EQ(names->getProjectorCalibLogOutputFile(path), 0) << "the projector log is answered all the same";
    EXPECT_EQ(path, text(root / "ORVANDINE_1B000042" / "2015-06-30_14-05-09 ProjCalib" / "projCalib.log"));
}

// Sets up competing files and removes them step by step to show the search order. The recording's
// folder beats the input folder, and within a folder the device's file beats the general one.
TEST_F(CalibrationFiles, QualityCheckFilesBesideTheRecordingComeFirst)
{
    ASSERT_EQ(initDevice(), 0);
    const fs::path input = root / "10 input";
    const fs::path recorded = scratch.path() / "recording";
    fs::create_directories(input);
    fs::create_directories(recorded);
    // The tolerance file exists just as a bare ".tol" in the input folder; the last checks depend
    // on that.
    for (const fs::path& f : {recorded / "FQC markers.mdf", input / "ORVANDINE_1.mdf", input / "FQC markers.mdf",
                              recorded / "ORVANDINE_1.fqc", input / "ORVANDINE_1.fqc", input / ".tol"})
        std::ofstream(f) << "x";
    // For the ident ORVANDINE_1B000042 the files looked for begin with ORVANDINE_1, so the rest of
    // the serial number plays no part.
    const CalibrationRecording model1{Vek_1_1::Directory(recorded), String(L"ORVANDINE_1B000042")};
    const CalibrationRecording unknown{Vek_1_1::Directory(recorded), String(L"unknown")};
    String path;

    // Three candidates exist here. The general file beside the recording wins even over the
    // device's own file in the input folder, so the folder counts before the name.
    ASSERT_EQ(names->getFQCMarkerFile(&model1, path), 0);
    EXPECT_EQ(path, text(recorded / "FQC markers.mdf")) << "the recording's folder before the input folder";
    fs::remove(recorded / "FQC markers.mdf");
    ASSERT_EQ(names->getFQCMarkerFile(&model1, path), 0);
    EXPECT_EQ(path, text(input / "ORVANDINE_1.mdf")) << "the device's own file before the general one";
    ASSERT_EQ(names->getFQCPlaneFile(&model1, path), 0);
    EXPECT_EQ(path, text(recorded / "ORVANDINE_1.fqc"));
    ASSERT_EQ(names->getFQCToleranceFile(&unknown, path), 0);
    EXPECT_EQ(path, text(input / ".tol")) << "an unknown device looks for the bare extension";

    path = String(L"kept");
    // A known device does not fall back to the bare ".tol", although that file is there: the call
    // gives 1 and leaves the String alone.
    EXPECT_EQ(names->getFQCToleranceFile(&model1, path), 1);
    EXPECT_EQ(names->getFQCPlaneFile(nullptr, path), 1) << "no sequence or no recording";
    EXPECT_EQ(path, L"kept");
}

// Twelve runs with a limit of nine must lose the three oldest, judged by the date in the folder
// name.
TEST_F(CalibrationFiles, OldInfieldRunsAreRemovedOldestFirst)
{
    ASSERT_EQ(initDevice(), 0);
    const fs::path device = data / "Calibrations" / "ORVANDINE_1B000042";
    // Oldest first; made in another order than their age.
    std::vector<std::string> runs;
    for (int day = 1; day <= 12; ++day) {
        char name[64];
        // The day is padded to two digits, so the names sort in the order of their dates; without
        // the padding day 10 would sort before day 2.
        std::snprintf(name, sizeof name, "2015-06-%02d_09-00-00 InfieldCalib", day);
        runs.push_back(name);
    }
    // The first folder made is that of 6 June, so going by the age on disk would remove other runs
    // than going by the names.
    for (std::size_t i : {5u, 0u, 11u, 3u, 7u, 1u, 9u, 2u, 10u, 4u, 8u, 6u}) {
        fs::create_directories(device / runs[i]);
        // A file in each run makes sure that folders with content are removed too.
        std::ofstream(device / runs[i] / "InfieldCalibAll.xml") << "x";
    }
    ASSERT_EQ(names->removeOldInFieldFolders(9), 0);
    // 12 - 9 = 3, so the indexes 0 to 2 (1 to 3 June) are gone and the rest remain.
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(fs::exists(device / runs[i]), i >= 3) << runs[i];
    ASSERT_EQ(names->removeOldInFieldFolders(9), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(device), fs::directory_iterator()), 9);
    // A negative limit removes nothing and is no error.
    EXPECT_EQ(names->removeOldInFieldFolders(-1), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(device), fs::directory_iterator()), 9);
}

// Three of the five folders bear a device ident, in either case of letters, so the count is 3 - 1
// = 2; "10 input" and "Temp" are left out.
TEST_F(CalibrationFiles, DeviceFoldersAreCountedLessOne)
{
    ASSERT_EQ(initDevice(), 0);
    int count = 0;
    EXPECT_EQ(names->getNumCalibrationFoldersLocalDrive(count), 1) << "no root yet";
    for (const char* name : {"ORVANDINE_1B000042", "Orvandine_0A000001", "ORVANDINE_1B000043", "10 input", "Temp"})
        fs::create_directories(root / name);
    ASSERT_EQ(names->getNumCalibrationFoldersLocalDrive(count), 0);
    EXPECT_EQ(count, 2);
}
