/*
 * Checks that a scanner calibration survives its storage forms, a binary one for the device memory
 * and YAML or XML files, and that damaged input is refused without changing the record. Most tests
 * build a record from the simulated rig, write it, sometimes damage the bytes or the text, and
 * read it back into another record. The save tests fork a child that is killed at a chosen moment
 * of the write; the parent then checks the file, the temporary files and a repeated save.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "DurableFile/DurableFile.h"
#include "KyrDevice/VgCaptureCalibration.h"
#include "sim/world/ScannerRig.h"
#include "tests/support/DamagedStorageTexts.h"

using Vek_1_1::String;

namespace {

// The rig gives the five channels 10, 11, 20, 21 and 31, so tests recognise an untouched record by
// its channel count of 5. The beam count is approximate; tests that do not depend on the size ask
// for 2000 instead of 14000.
VgCaptureCalibration rigCalibration(int beams = 14000)
{
    sim::DotPatternConfig config;
    config.approximateBeamCount = beams;
    return sim::makeRigCalibration(sim::makeScannerRig(), sim::makeDotPattern(config), String(L"OV1000042"));
}

// The channel lists must match before the loop, because it dereferences the calibration of every
// channel in both records. Camera matrix and distortion must agree exactly, while rotation and
// translation may differ by rounding below 1e-15.
void expectSameSensors(const VgCaptureCalibration& a, const VgCaptureCalibration& b)
{
    ASSERT_EQ(a.channels(), b.channels());
    for (int ch : a.channels()) {
        cv::Mat Ka, Da, Ra, ta, Kb, Db, Rb, tb;
        a.calibration(ch)->getBestFitCVModel(Ka, Da);
        b.calibration(ch)->getBestFitCVModel(Kb, Db);
        a.calibration(ch)->getExtrinsicParameters(Ra, ta);
        b.calibration(ch)->getExtrinsicParameters(Rb, tb);
        EXPECT_EQ(cv::norm(Ka, Kb, cv::NORM_INF), 0) << ch;
        EXPECT_EQ(cv::norm(Da, Db, cv::NORM_INF), 0) << ch;
        EXPECT_LT(cv::norm(Ra, Rb, cv::NORM_INF), 1e-15) << ch;
        EXPECT_LT(cv::norm(ta, tb, cv::NORM_INF), 1e-15) << ch;
        EXPECT_EQ(a.calibration(ch)->imageSize(), b.calibration(ch)->imageSize());
    }
}

// The process id in front of the name keeps test processes that run at once from using each
// other's files.
std::string tempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + name)).string();
}

template <durable::Moment At>
void killAt(durable::Moment moment, const std::filesystem::path&)
{
    if (moment == At) std::raise(SIGKILL);
}

// Turns a moment known at run time into the matching killAt instantiation, whose moment is fixed
// at compile time. A new moment needs a case here, or its hook is null and the child is not
// killed.
durable::MomentHook hookFor(std::optional<durable::Moment> moment)
{
    if (!moment) return nullptr;
    switch (*moment) {
    case durable::Moment::blockWritten: return killAt<durable::Moment::blockWritten>;
    case durable::Moment::temporaryComplete: return killAt<durable::Moment::temporaryComplete>;
    case durable::Moment::renamed: return killAt<durable::Moment::renamed>;
    }
    return nullptr;
}

// Saves `record` at `path` in a child process killed at `moment` (none: the
// save runs to its end); true when the child was killed.
bool saveInKilledChild(const VgCaptureCalibration& record, const std::string& path, std::optional<durable::Moment> moment)
{
    const pid_t child = ::fork();
    // The hook is set in the child alone, so saves in the parent run undisturbed. _exit keeps the
    // child from returning into the test runner.
    if (child == 0) {
        durable::setMomentHook(hookFor(moment));
        ::_exit(record.save(String(path), String(L"in-field")) ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    // A child that ended by itself must have saved successfully; otherwise a failed save would
    // look the same as one that was not killed.
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the save itself failed";
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Looks at the folder itself, not at its subfolders, and leaves it to the library to tell which
// names are temporary.
std::vector<std::filesystem::path> temporariesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (durable::isTemporaryFile(entry.path())) found.push_back(entry.path());
    return found;
}

} // namespace

TEST(VgCaptureCalibration, BinaryRoundTripKeepsSensorsBeamsAndSerial)
{
    const VgCaptureCalibration original = rigCalibration();
    std::vector<char> bytes;
    ASSERT_TRUE(original.toBinary(bytes));
    // The device memory pads entries to 32 bytes.
    bytes.resize((bytes.size() + 31) / 32 * 32, 0);

    // The data is now followed by zeros up to a multiple of 32: 100 bytes become 131 / 32 * 32 =
    // 128. Reading must accept this tail and not take it for damage.
    VgCaptureCalibration back;
    ASSERT_TRUE(back.fromBinary(bytes));
    EXPECT_EQ(back.serialNumber(), String(L"OV1000042"));
    expectSameSensors(original, back);
    const cv::Mat a = original.getCustomMatrix(String(L"laser_beams")), b = back.getCustomMatrix(String(L"laser_beams"));
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(b.type(), CV_64F);
    EXPECT_EQ(cv::norm(a.col(0), b.col(0), cv::NORM_INF), 0); // brightness exact
    // Columns 1 and 2 have to agree only to 1e-4 after the binary form; the text files further
    // down return the whole table exactly.
    EXPECT_LT(cv::norm(a.colRange(1, 3), b.colRange(1, 3), cv::NORM_INF), 1e-4);
}

TEST(VgCaptureCalibration, FactoryAndUserCalibrationFitTheDeviceMemory)
{
    std::vector<char> bytes;
    ASSERT_TRUE(rigCalibration(15000).toBinary(bytes));
    const std::size_t entry = (bytes.size() + 31) / 32 * 32;
    // Two padded entries must fit into 259968 bytes together, so one may take at most 129984. The
    // 15000 beams asked for are more than the rig's default of 14000.
    EXPECT_LE(2 * entry, 0x3F780u) << entry;
}

TEST(VgCaptureCalibration, CorruptBinaryIsRejectedAndLeavesTheRecord)
{
    std::vector<char> good;
    ASSERT_TRUE(rigCalibration(2000).toBinary(good));
    auto truncated = good;
    truncated.resize(good.size() / 2);
    auto badMagic = good;
    badMagic[0] = 'X';
    auto flipped = good;
    // XOR with a value other than zero is certain to change the byte, whatever it was.
    flipped[good.size() / 2] ^= 0x5A;
    auto hugeSize = good;
    // The four bytes that state the payload size all become 0xFF, the largest size they can
    // express, far beyond the bytes that follow.
    hugeSize[6] = hugeSize[7] = hugeSize[8] = hugeSize[9] = static_cast<char>(0xFF);
    const std::vector<std::pair<const char*, std::vector<char>>> cases{
        {"empty", {}}, {"truncated", truncated}, {"bad magic", badMagic}, {"flipped payload byte", flipped},
        {"oversized payload", hugeSize}, {"only the header", std::vector<char>(good.begin(), good.begin() + 14)}};
    for (const auto& [name, bytes] : cases) {
        VgCaptureCalibration record;
        // The serial number is set beforehand so that a refusal which had already overwritten or
        // cleared part of the record would show.
        record.serialNumber(String(L"keep"));
        EXPECT_FALSE(record.fromBinary(bytes)) << name;
        EXPECT_EQ(record.serialNumber(), String(L"keep")) << name;
        EXPECT_TRUE(record.channels().empty()) << name;
    }
}

TEST(VgCaptureCalibration, FileRoundTripInYamlAndXml)
{
    const VgCaptureCalibration original = rigCalibration(2000);
    for (const char* ext : {".yml", ".xml"}) {
        const std::string path = tempPath((std::string("calib") + ext).c_str());
        ASSERT_TRUE(original.save(String(path), String(L"factory")));
        VgCaptureCalibration back;
        ASSERT_TRUE(back.loadFile(String(path)));
        expectSameSensors(original, back);
        EXPECT_EQ(back.serialNumber(), original.serialNumber());
        EXPECT_EQ(cv::norm(original.getCustomMatrix(String(L"laser_beams")), back.getCustomMatrix(String(L"laser_beams")),
                           cv::NORM_INF), 0);
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
        // The time comes back in seconds since the epoch; the 5 seconds allow for the time between
        // the save and this check.
        EXPECT_NEAR(static_cast<double>(back.calibrationTime(String(path))), static_cast<double>(now), 5.0);
        std::filesystem::remove(path);
    }
}

TEST(VgCaptureCalibration, MissingOrMalformedFilesLeaveTheRecord)
{
    const std::string garbage = tempPath("garbage.yml");
    {
        std::FILE* f = std::fopen(garbage.c_str(), "w");
        // The text is readable YAML, but "sensors" is a number where a list of sensors belongs.
        std::fputs("%YAML:1.0\nsensors: 7\n", f);
        std::fclose(f);
    }
    for (const std::string& path : {tempPath("missing.yml"), garbage}) {
        VgCaptureCalibration record = rigCalibration(2000);
        EXPECT_FALSE(record.load(String(path))) << path;
        // The record was full before the failed load, so five channels show that it was neither
        // cleared nor partly replaced.
        EXPECT_EQ(record.channels().size(), 5u);
    }
    EXPECT_EQ(VgCaptureCalibration().calibrationTime(String(tempPath("missing.yml"))), 0);
    std::filesystem::remove(garbage);

    // Text the file storage's parser gave up on with an error of its own (found by fuzzing): not well formed
    // YAML, refused before the parser reads it.
    const std::string parserError = tempPath("parser.xml");
    // The count of 190 is the exact length of the literal, with each octal escape as one byte. It
    // has to follow any edit of the text: a larger count would read past the literal, a smaller
    // one would cut it. The content is YAML although the file name ends in .xml.
    const std::string text(
        "%YAML:1.0\n"
        "---\n"
        "serial: \"02123456\"\n"
        "sensors:\n"
        "   -\n"
        "      azhannel23456\"\n"
        "sensors:\n"
        "   -\n"
        "      azhannel: 1\001\001\001\001\001\001\001\001\001\001\001  -\n"
        "      : 1\001\001\001\001\001\001\001\001\001\001\001  -\n"
        "      czhaa: [\2631., 0.,\377\377\377\377\377\377\377\377 1., 0., 0., 0., 1. ]\n",
        190);
    // The unnamed stream is destroyed at the end of the statement, so the text is flushed and the
    // file closed before it is loaded.
    std::ofstream(parserError, std::ios::binary) << text;
    VgCaptureCalibration record = rigCalibration(2000);
    EXPECT_FALSE(record.loadFile(String(parserError)));
    EXPECT_EQ(record.loadError(), "it is not a whole calibration file");
    EXPECT_EQ(record.channels().size(), 5u);
    std::filesystem::remove(parserError);

    // Damaged texts, those the file storage's parsers crash or hang on (found by fuzzing) among them, are
    // refused before they read them.
    const std::filesystem::path folder = std::filesystem::path(tempPath("damaged"));
    std::filesystem::create_directories(folder);
    for (const KyrTestSupport::DamagedText& t : KyrTestSupport::damagedStorageTexts()) {
        VgCaptureCalibration kept = rigCalibration(2000);
        EXPECT_FALSE(kept.loadFile(String(KyrTestSupport::writeDamaged(folder, t).string()))) << t.what;
        EXPECT_EQ(kept.loadError(), "it is not a whole calibration file") << t.what;
        EXPECT_EQ(kept.channels().size(), 5u) << t.what;
    }
    std::filesystem::remove_all(folder);
}

// A matrix whose stated size its numbers cannot fill (a damaged or hostile
// file) is refused before anything of that size is reserved.
TEST(VgCaptureCalibration, AMatrixLargerThanItsNumbersIsRefused)
{
    const VgCaptureCalibration original = rigCalibration(2000);
    struct Case {
        const char* ext;
        const char* from;
        const char* to;
    };
    // Taken at its word, a matrix of 2000000000 x 3 doubles would need 48 GB. The other cases give
    // a negative size and one that is no number, in both file formats.
    for (const Case& c : {Case{".yml", "rows: 3", "rows: 2000000000"}, Case{".yml", "cols: 3", "cols: -3"},
                          Case{".xml", "<rows>3</rows>", "<rows>2000000000</rows>"},
                          Case{".xml", "<cols>3</cols>", "<cols>x</cols>"}}) {
        SCOPED_TRACE(std::string(c.ext) + " " + c.to);
        const std::string path = tempPath((std::string("huge") + c.ext).c_str());
        ASSERT_TRUE(original.save(String(path), String(L"factory")));
        std::string text;
        {
            // The inner scope closes the input before the same path is truncated and rewritten
            // below.
            std::ifstream in(path, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const std::size_t at = text.find(c.from);
        // This has to stop the test, because replace throws when it is given npos as its position.
        ASSERT_NE(at, std::string::npos);
        // find gives the first match, so one matrix is damaged and the rest of the file stays as
        // saved.
        text.replace(at, std::strlen(c.from), c.to);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        VgCaptureCalibration record = rigCalibration(2000);
        EXPECT_FALSE(record.loadFile(String(path)));
        EXPECT_EQ(record.loadError(), "it is not a whole calibration file");
        EXPECT_EQ(record.channels().size(), 5u);
        std::filesystem::remove(path);
    }
}

TEST(VgCaptureCalibration, ChannelsAndCustomMatrices)
{
    VgCaptureCalibration record = rigCalibration(2000);
    for (int ch : {10, 11, 20, 21, 31})
        EXPECT_NE(record.calibration(ch), nullptr) << ch;
    // An unknown channel gives null and an unknown matrix name an empty matrix, so callers have to
    // test what they get.
    EXPECT_EQ(record.calibration(22), nullptr);
    EXPECT_TRUE(record.getCustomMatrix(String(L"nothing")).empty());
    // Setting null removes a channel, and setting an empty matrix removes its name from the list
    // as well.
    record.setCameraCalibration(31, nullptr);
    EXPECT_EQ(record.calibration(31), nullptr);
    record.setCustomMatrix(String(L"laser_beams"), cv::Mat());
    EXPECT_TRUE(record.customMatrixNames().empty());

    // Copies are values: changing one does not change the other.
    VgCaptureCalibration copy = record;
    copy.serialNumber(String(L"other"));
    EXPECT_EQ(record.serialNumber(), String(L"OV1000042"));
}

// A save killed at any moment leaves the old file or the new one, whole; never
// an empty or cut calibration file.
TEST(VgCaptureCalibration, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFileWhole)
{
    namespace fs = std::filesystem;
    // Large enough to take many blocks of the writer (the in-field result's size).
    VgCaptureCalibration fresh = rigCalibration(14000);
    // The two serial numbers tell which of the records a reopened file came from.
    fresh.serialNumber(String(L"NEW"));
    VgCaptureCalibration old = rigCalibration(2000);
    old.serialNumber(String(L"OLD"));
    const fs::path folder = tempPath("killedsave");
    fs::create_directories(folder);

    // What must stand at the target path after the child has ended.
    enum class Left { missing, old, fresh };
    struct Case {
        std::optional<durable::Moment> moment;
        bool oldFile;
        Left left;
        bool temporaryLeft;
    };
    using durable::Moment;
    // Before the rename the target keeps its former state, old file or none, and one temporary
    // file remains. After the rename the new file is in place and the temporary name is gone. The
    // row without a moment is a save that runs to its end, for comparison.
    const Case cases[] = {
        {Moment::blockWritten, true, Left::old, true},      {Moment::blockWritten, false, Left::missing, true},
        {Moment::temporaryComplete, true, Left::old, true}, {Moment::temporaryComplete, false, Left::missing, true},
        {Moment::renamed, true, Left::fresh, false},        {Moment::renamed, false, Left::fresh, false},
        {std::nullopt, true, Left::fresh, false},
    };
    for (const char* ext : {".xml", ".yml"})
        for (const Case& c : cases) {
            const std::string row = std::string(ext) + " moment " +
                                    (c.moment ? std::to_string(static_cast<int>(*c.moment)) : "none") +
                                    (c.oldFile ? " over an old file" : " without a file");
            // Starting from an empty folder makes the count of temporary files below belong to
            // this row alone.
            fs::remove_all(folder);
            fs::create_directories(folder);
            const std::string path = (folder / (std::string("ORVANDINE_CameraCalibration") + ext)).string();
            if (c.oldFile) {
                ASSERT_TRUE(old.save(String(path), String(L"factory"))) << row;
            }

            // Also checks that the kill took place, since a hook that did not fire would let the
            // save finish and leave the row testing nothing.
            EXPECT_EQ(saveInKilledChild(fresh, path, c.moment), c.moment.has_value()) << row;

            VgCaptureCalibration reopened;
            // Loading is tried even where no file is expected, because the reason for that failure
            // is checked too.
            const bool loaded = reopened.loadFile(String(path));
            switch (c.left) {
            case Left::missing:
                EXPECT_FALSE(fs::exists(path)) << row;
                EXPECT_EQ(reopened.loadError(), "it is missing") << row;
                break;
            case Left::old:
                ASSERT_TRUE(loaded) << row << ": " << reopened.loadError();
                EXPECT_EQ(reopened.serialNumber(), String(L"OLD")) << row;
                expectSameSensors(old, reopened);
                break;
            case Left::fresh:
                ASSERT_TRUE(loaded) << row << ": " << reopened.loadError();
                EXPECT_EQ(reopened.serialNumber(), String(L"NEW")) << row;
                expectSameSensors(fresh, reopened);
                EXPECT_EQ(reopened.getCustomMatrix(String(L"laser_beams")).rows,
                          fresh.getCustomMatrix(String(L"laser_beams")).rows)
                    << row;
                break;
            }
            EXPECT_EQ(temporariesIn(folder).size(), c.temporaryLeft ? 1u : 0u) << row;

            // A rerun after the kill saves whole and clears what the killed save left.
            ASSERT_TRUE(fresh.save(String(path), String(L"in-field"))) << row;
            // The same record object is loaded again, so a successful load must replace what the
            // first one left in it.
            ASSERT_TRUE(reopened.loadFile(String(path))) << row;
            EXPECT_EQ(reopened.serialNumber(), String(L"NEW")) << row;
            // The killed child has been waited for, so its process is gone and its temporary file
            // may be cleared by the next save to this path.
            EXPECT_TRUE(temporariesIn(folder).empty()) << row;
        }
    fs::remove_all(folder);
}

// The save fails, and leaves the old file, where the folder cannot take the new one.
TEST(VgCaptureCalibration, ASaveThatCannotWriteReportsItAndKeepsTheOldFile)
{
    namespace fs = std::filesystem;
    const fs::path folder = tempPath("unwritable");
    fs::create_directories(folder);
    const std::string path = (folder / "calib.yml").string();
    VgCaptureCalibration record = rigCalibration(2000);
    ASSERT_TRUE(record.save(String(path), String(L"")));
    // The parent folder does not exist and the save is expected to fail rather than create it.
    EXPECT_FALSE(record.save(String((folder / "missing" / "calib.yml").string()), String(L"")));
    EXPECT_FALSE(record.save(String(folder.string()), String(L""))) << "a folder is no calibration file";
    // The file from the first save is still readable, and neither failed save has left a temporary
    // file in the folder.
    EXPECT_TRUE(record.loadFile(String(path)));
    EXPECT_TRUE(temporariesIn(folder).empty());
    fs::remove_all(folder);
}

namespace {

// One infrared sensor and a beam table; the cases below change one field.
const char* const kSensorFile = R"(<?xml version="1.0"?>
<opencv_storage>
<serial>"02123456"</serial>
<sensors>
  <_>
    <channel>20</channel>
    <width>1280</width>
    <height>1024</height>
    <K type_id="opencv-matrix"><rows>3</rows><cols>3</cols><dt>d</dt>
      <data>1050. 0. 639.5 0. 1050. 511.5 0. 0. 1.</data></K>
    <D type_id="opencv-matrix"><rows>5</rows><cols>1</cols><dt>d</dt>
      <data>-0.08 0.04 0. 0. 0.</data></D>
    <R type_id="opencv-matrix"><rows>3</rows><cols>3</cols><dt>d</dt>
      <data>0.8 -0.6 0. 0.6 0.8 0. 0. 0. 1.</data></R>
    <t type_id="opencv-matrix"><rows>3</rows><cols>1</cols><dt>d</dt>
      <data>-45. 0. 2.</data></t></_></sensors>
<custom>
  <_>
    <name>"laser_beams"</name>
    <matrix type_id="opencv-matrix"><rows>2</rows><cols>3</cols><dt>d</dt>
      <data>1. 0. 0. 0. 0.1 0.</data></matrix></_></custom>
</opencv_storage>
)";

// Changes the first occurrence only, so callers pass enough surrounding text to hit the field they
// mean.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    // An ASSERT cannot be used in a function that returns a value. Text that is not found is
    // reported here and handed back unchanged.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// Hostile values in a well-formed file: each is refused when the file is read,
// the reason naming the field, and the record is left as it was.
TEST(VgCaptureCalibration, ImplausibleValuesAreRefusedNamingTheField)
{
    const std::string path = tempPath("values.xml");
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        const char* reason; // a part of the reason
    };
    // The search texts carry neighbouring numbers or tags because values repeat: the matrix "K"
    // ends in "0. 0. 1." like "R", so the reflection case includes the closing tag of "R". With
    // its last entry at -1 that matrix still has orthonormal columns, but its determinant is
    // -(0.64 + 0.36) = -1. The table of 3 rows and 2 columns keeps its six numbers, so its size
    // adds up and just its shape is wrong.
    const Case cases[] = {
        {"NaN focal length", "<data>1050. 0. 639.5", "<data>.NaN 0. 639.5", "\"K\": the focal length fx"},
        {"infinite focal length", "0. 1050. 511.5", "0. .Inf 511.5", "\"K\": the focal length fy"},
        {"zero focal length", "<data>1050. 0. 639.5", "<data>0. 0. 639.5", "fx (K[0][0]) is 0"},
        {"negative focal length", "<data>1050. 0. 639.5", "<data>-1050. 0. 639.5", "fx (K[0][0]) is -1050"},
        {"focal length 1e308", "<data>1050. 0. 639.5", "<data>1e308 0. 639.5", "fx (K[0][0]) is 1e+308"},
        {"principal point 1e300", "639.5 0.", "1e300 0.", "field \"K\": a principal point"},
        {"not a camera matrix", "511.5 0. 0. 1.", "511.5 0. 0. 2.", "field \"K\" is not a camera matrix"},
        {"translation 1e300", "<data>-45. 0. 2.", "<data>1e300 0. 2.", "field \"t\": component 0 is 1e+300"},
        {"NaN translation", "<data>-45. 0. 2.", "<data>-45. .NaN 2.", "field \"t\": component 1"},
        {"rotation 5*I", "<data>0.8 -0.6 0. 0.6 0.8 0. 0. 0. 1.", "<data>5. 0. 0. 0. 5. 0. 0. 0. 5.",
         "field \"R\" is not a rotation"},
        {"a reflection", "0. 0. 1.</data></R>", "0. 0. -1.</data></R>", "field \"R\" is not a rotation"},
        {"distortion 1e300", "<data>-0.08 0.04", "<data>1e300 0.04", "field \"D\": coefficient 0 is 1e+300"},
        {"renumbered channel", "<channel>20</channel>", "<channel>12</channel>",
         "field \"channel\": 12 is none of the scanner's channels"},
        {"negative width", "<width>1280</width>", "<width>-1</width>", "field \"width\" or \"height\""},
        {"NaN in the beam table", "<data>1. 0. 0. 0. 0.1 0.</data>", "<data>1. 0. 0. 0. .NaN 0.</data>",
         "\"laser_beams\" holds a value that is not finite"},
        {"a beam table of 2 columns", "<rows>2</rows><cols>3</cols><dt>d</dt>\n      <data>1. 0. 0. 0. 0.1 0.</data>",
         "<rows>3</rows><cols>2</cols><dt>d</dt>\n      <data>1. 0. 0. 0. 0.1 0.</data>", "is not a beam table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << replaced(kSensorFile, c.from, c.to);
        VgCaptureCalibration record = rigCalibration(2000);
        EXPECT_FALSE(record.loadFile(String(path)));
        // The reason is matched as a part of the message, so the wording around the named field
        // may change.
        EXPECT_NE(record.loadError().find(c.reason), std::string::npos) << record.loadError();
        EXPECT_EQ(record.channels().size(), 5u);
    }

    // The same file unchanged, and with an empty custom section (a calibration
    // of the cameras alone), is read.
    const std::string withoutBeams = replaced(
        kSensorFile,
        "<custom>\n  <_>\n    <name>\"laser_beams\"</name>\n    <matrix type_id=\"opencv-matrix\"><rows>2</rows>"
        "<cols>3</cols><dt>d</dt>\n      <data>1. 0. 0. 0. 0.1 0.</data></matrix></_></custom>",
        "<custom></custom>");
    for (const std::string& text : {std::string(kSensorFile), withoutBeams}) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        VgCaptureCalibration record;
        ASSERT_TRUE(record.loadFile(String(path))) << record.loadError();
        // Reading the unchanged text shows that the refusals above come from the replaced value
        // and not from the rest of the file.
        EXPECT_EQ(record.channels(), std::vector<int>{20});
    }
    std::filesystem::remove(path);

    // A channel given twice.
    const std::string sensor = std::string(kSensorFile).substr(std::string(kSensorFile).find("  <_>\n    <channel>"));
    // The end of the sensor list is replaced by the end of the first sensor, a second copy of it
    // up to its own closing tag, and the end of the list again. The result is well formed and
    // differs from the accepted file by the repeated channel 20.
    const std::string twice =
        replaced(kSensorFile, "</_></sensors>", "</_>\n" + sensor.substr(0, sensor.find("</_></sensors>")) + "</_></sensors>");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << twice;
    VgCaptureCalibration record;
    EXPECT_FALSE(record.loadFile(String(path)));
    EXPECT_EQ(record.loadError(), "field \"channel\": channel 20 is given twice");
    std::filesystem::remove(path);
}

// The device memory's binary form is held to the same values.
TEST(VgCaptureCalibration, ImplausibleValuesInTheBinaryFormAreRefused)
{
    // A set of plausible values; each case below replaces one of them, or the channel number, so
    // that a refusal has a single cause.
    const cv::Mat K = (cv::Mat_<double>(3, 3) << 1050, 0, 639.5, 0, 1050, 511.5, 0, 0, 1);
    const cv::Mat D = cv::Mat::zeros(5, 1, CV_64F), R = cv::Mat::eye(3, 3, CV_64F), t = cv::Mat::zeros(3, 1, CV_64F);
    struct Case {
        const char* what;
        int channel;
        cv::Mat K, D, R, t;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"NaN focal length", 20, (cv::Mat_<double>(3, 3) << nan, 0, 639.5, 0, 1050, 511.5, 0, 0, 1), D, R, t},
        {"negative focal length", 20, (cv::Mat_<double>(3, 3) << 1050, 0, 639.5, 0, -5, 511.5, 0, 0, 1), D, R, t},
        {"rotation 5*I", 20, K, D, 5 * R, t},
        {"translation 1e30", 20, K, D, R, (cv::Mat_<double>(3, 1) << 0, 1e30, 0)},
        {"renumbered channel", 12, K, D, R, t},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VgCaptureCalibration hostile;
        hostile.setCameraCalibration(c.channel, std::make_shared<Tamv6m2p4i30t0::CameraSensorSimpleCV>(
                                                    c.K, c.D, c.R, c.t, cv::Size(1280, 1024)));
        std::vector<char> bytes;
        // Setting and writing such values must succeed here, so that the refusal tested is the one
        // made on reading.
        ASSERT_TRUE(hostile.toBinary(bytes));
        VgCaptureCalibration record = rigCalibration(2000);
        EXPECT_FALSE(record.fromBinary(bytes));
        EXPECT_EQ(record.channels().size(), 5u);
    }
}
