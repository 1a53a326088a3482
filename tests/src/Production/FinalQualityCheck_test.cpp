// The final quality check on the simulated quality-check room: a passing
// room gives the report files and both certificates; each failing variant
// of the room (a moved marker, a sagged wall, too few frames, a missing
// marker, no plane file) sets its keys and earns no certificate; a check
// that did not run every step never earns the X certificate. Then the
// check's pieces with known answers: serial numbers, brush rings,
// tolerances per check, early stops.
#include "tests/src/Calibration/ReportFiles.h"
#include "tests/support/HangBound.h"
#include "tests/src/Production/QualityRoomModel.h"
#include "tests/support/PluginFixture.h"
#include "tests/support/ScratchFolder.h"

#include "src/Base/PluginOption.h"
#include "src/Base/PluginServices.h"
#include "src/Commands/QualityCheckCommands.h"
#include "src/Base/VgCalibrationReport.h"
#include "src/Production/BrushSelection.h"
#include "src/Production/FinalQualityCheck.h"
#include "src/Production/QualityFunctors.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/Attr.h"
#include "TamLib/FunctorThread.h"
#include "TamLib/Models.h"
#include "TamLib/HostValues.h"
#include "TamLib/SyncMessageBox.h"

#include "TamLib/DlgFilename.h"

#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

namespace Tam = Tamv6m2p4i30t0;
namespace fs = std::filesystem;
using Production::FinalQualityCheck;
using qualityroom_test::QualityRoomModel;
using qualityroom_test::RoomOptions;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// The stored report ("FQCReport.attr") of the check's run folder.
struct StoredReport {
    SmartPtr<Tam::AttrContainer> root;
    fs::path folder;

    std::string text(const Tam::AttrContainer* c, const char* key) const
    {
        const auto* a = c ? c->findAttr<Tam::Attr<String>>(String(key)) : nullptr;
        return a ? a->value().stringAnsi() : std::string("<missing>");
    }
    std::string text(const char* key) const { return text(root.get(), key); }
    const Tam::AttrContainer* field(const Tam::AttrContainer* c, const char* name) const
    {
        return c ? c->getField(String(name)) : nullptr;
    }
    bool has(const char* file) const { return fs::exists(folder / file); }
};

std::vector<fs::path> reportFiles(const fs::path& under)
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(under, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() == "FQCReport.attr") found.push_back(it->path());
    return found;
}

// The corner index (wall by wall, polygon order) of a pair's first marker,
// and a 2 mm shift of it within its wall along the pair (the pair lying
// most nearly in that wall), which changes the pair's distance by 2 mm.
struct PairMarker {
    int corner = -1;
    cv::Vec3d shift;
    double change = 0.0;  // metres the pair's distance grows
};
PairMarker firstPairMarker()
{
    const sim::QualityRoom room = sim::makeQualityRoom(1);
    PairMarker best;
    int index = 0;
    for (const sim::QualityRoom::Wall& wall : room.walls) {
        const cv::Vec3d p0 = room.markerCentre(wall.corners[0]);
        const cv::Vec3d n = cv::normalize((room.markerCentre(wall.corners[1]) - p0).cross(room.markerCentre(wall.corners[3]) - p0));
        for (int code : wall.corners) {
            for (const sim::QualityRoom::Pair& pair : room.pairs) {
                if (pair.from != code) continue;
                const cv::Vec3d d = room.markerCentre(pair.to) - room.markerCentre(code);
                const cv::Vec3d inWall = d - n * n.dot(d);
                const double change = 0.002 * cv::norm(inWall) / cv::norm(d);
                if (change > best.change) best = {index, -cv::normalize(inWall) * 0.002, change};
            }
            ++index;
        }
    }
    return best;
}

class FinalQualityCheckRoom : public ::testing::Test {
protected:
    void SetUp() override
    {
        setPluginOptionValue<String>(L"FQCPrefix", String(L"1A"));
        setPluginOptionValue<bool>(L"FQCAskForStore", false);
        Tam::setMessageBoxPresenter([this](const String& text, unsigned, bool) {
            messages.push_back(text.stringAnsi());
            return Tam::MessageBoxAnswer::Ok;
        });
    }
    void TearDown() override { Tam::setMessageBoxPresenter({}); }

    // Runs the check on the room and reads its stored report back.
    StoredReport check(const RoomOptions& options, int* result = nullptr)
    {
        const QualityRoomModel room(folder.path() / "room", options);
        Production::RunFQCAnalysis functor(room.sequence);
        functor.call();
        if (result) *result = functor.result();
        StoredReport report;
        const std::vector<fs::path> found = reportFiles(folder.path() / "data");
        if (found.size() != 1) return report;
        report.folder = found.front().parent_path();
        report.root = SmartPtr<Tam::AttrContainer>(new Tam::AttrContainer());
        report.root->init(Tam::CreateType::Default, nullptr);
        if (KyrFile::read(*report.root, String(found.front().string())) != 0) report.root = nullptr;
        return report;
    }

    PluginTest::PluginRun plugin;
    scratch_test::ScratchFolder folder{"fqc-room"};
    std::vector<std::string> messages;
};

TEST_F(FinalQualityCheckRoom, APassingRoomGivesTheReportFilesAndBothCertificates)
{
    Tam::Models::switchLogTo(false, true);
    int result = -1;
    const StoredReport report = check(RoomOptions{}, &result);
    EXPECT_FALSE(Tam::Models::isLogOn()) << "the host log state is restored";
    Tam::Models::switchLogTo(true, true);
    for (const std::string& m : messages) EXPECT_EQ(m.find("Click 'Yes'"), std::string::npos) << "FQCAskForStore false asks nothing";
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(report.root) << "one readable FQCReport.attr below the data folder";
    EXPECT_EQ(report.text("Success"), "true");
    EXPECT_EQ(report.text("Error"), "None");
    EXPECT_EQ(report.text("OrvandineX"), "true") << "every pair within 0.5 mm";
    EXPECT_EQ(report.text("Sensor"), "ORVANDINE_OV1A23456") << "characters 11 and 12 of the sensor name are dropped";
    EXPECT_EQ(report.text("Model"), "Orvandine Prime X") << "the report shows the last certificate made";
    for (const char* file : {"FQCReport.xml", "FQCReport.attr", "FQCReport.htm", "FQCReport.pdf", "FQCReport.csv",
                             "Certificate.htm", "Certificate.pdf", "CertificateX.htm", "CertificateX.pdf",
                             "ORVANDINE_0.mdf", "qualityRoom.qvr", "qualityRoom.xml", "FQCLog.log"})
        EXPECT_TRUE(report.has(file)) << file;
    // The documents open, each with its own heading.
    for (const auto& [file, heading] : {std::pair{"FQCReport.pdf", "Final quality check"},
                                        std::pair{"Certificate.pdf", "Quality certificate"},
                                        std::pair{"CertificateX.pdf", "Orvandine Prime X"}}) {
        EXPECT_GE(report_test::openedPages(report.folder / file), 1) << file;
        EXPECT_NE(report_test::firstPageText(report.folder / file).find(heading), std::string::npos) << file;
    }

    // Every pair, marker and wall was reported under its own numbered entry.
    const Tam::AttrContainer* pairs = report.field(report.root.get(), "MarkerDistances");
    ASSERT_TRUE(pairs);
    EXPECT_EQ(pairs->fields().size(), 6u);
    EXPECT_TRUE(report.field(pairs, "MarkerDistance5"));
    const Tam::AttrContainer* markers = report.field(report.root.get(), "Markers");
    ASSERT_TRUE(markers);
    EXPECT_EQ(markers->fields().size(), 16u);
    for (const char* plane : {"Plane1", "Plane2", "Plane3", "Plane4"}) {
        const Tam::AttrContainer* p = report.field(report.root.get(), plane);
        ASSERT_TRUE(p) << plane;
        EXPECT_EQ(report.text(p, "Success"), "true") << plane;
        const auto* rms = p->findAttr<Tam::Attr<double>>(String("PlaneRMS-mm"));
        const auto* count = p->findAttr<Tam::Attr<int>>(String("PointsCount"));
        ASSERT_TRUE(rms && count) << plane;
        // The walls' noise is 0.3 mm along their normals: the fit's RMS is that noise.
        EXPECT_NEAR(rms->value(), 0.3, 0.03) << plane;
        EXPECT_GT(count->value(), 1000) << plane;
    }
    // The frame-wise distances of the first three frames.
    const Tam::AttrContainer* frameWise = report.field(report.root.get(), "MarkerDistancesFrameWise");
    ASSERT_TRUE(frameWise);
    const Tam::AttrContainer* first = report.field(frameWise, "MarkerDistance");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fields().size(), 3u);
}

// A scanner of a model without files of its own finds the room's shared
// files ("FQC markers.mdf", ".tol", ".fqc") beside its recording.
TEST_F(FinalQualityCheckRoom, AnotherModelsScannerFindsTheRoomsSharedFiles)
{
    RoomOptions options;
    options.sensorName = "ORVANDINE_20123456";
    int result = -1;
    const StoredReport report = check(options, &result);
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(report.root);
    EXPECT_EQ(report.text("Success"), "true") << report.text("Error");
    EXPECT_EQ(report.text("Sensor"), "ORVANDINE_OV1A123456");
    EXPECT_TRUE(report.has("FQC markers.mdf"));
}

// A processed sequence's scans are stored, not in memory: the walls are
// fitted on their points all the same, and the scans are left unloaded.
TEST_F(FinalQualityCheckRoom, TheWallsOfAStoredScanAreFittedAndItStaysUnloaded)
{
    RoomOptions options;
    options.pointsInMemory = false;
    const QualityRoomModel room(folder.path() / "room", options);
    ASSERT_FALSE(room.scan->hasValidData());
    Production::RunFQCAnalysis functor(room.sequence);
    functor.call();
    ASSERT_EQ(functor.result(), 0);
    const std::vector<fs::path> found = reportFiles(folder.path() / "data");
    ASSERT_EQ(found.size(), 1u);
    SmartPtr<Tam::AttrContainer> root(new Tam::AttrContainer());
    root->init(Tam::CreateType::Default, nullptr);
    ASSERT_EQ(KyrFile::read(*root, String(found.front().string())), 0);
    for (const char* plane : {"Plane1", "Plane2", "Plane3", "Plane4"}) {
        const Tam::AttrContainer* p = root->getField(String(plane));
        ASSERT_TRUE(p) << plane;
        const auto* count = p->findAttr<Tam::Attr<int>>(String("PointsCount"));
        ASSERT_TRUE(count) << plane;
        // The model's 301 x 301 grid per wall: the brush rings inside the polygon take well over the 1000 asked.
        EXPECT_GT(count->value(), 1000) << plane;
    }
    EXPECT_FALSE(room.scan->hasValidData()) << "the check unloads what it loaded";
}

struct FailingVariant {
    const char* name;
    RoomOptions options;
    const char* error;       // root "Error" starts with this
    const char* failedEntry; // "A" or "A/B" whose "Success" is "false" ("A/*": one of A's); empty: none
};

TEST_F(FinalQualityCheckRoom, TheCommandsRunTheCheckAndTheTableOnTheirWorker)
{
    const QualityRoomModel room(folder.path() / "room", RoomOptions{});
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(4);
    ASSERT_TRUE(worker);
    KyrCommand_FinalQualityCheck check;
    Tam::StateContext context;
    context.target = room.sequence.get();
    EXPECT_EQ(check.execute(context), Tam::CommandResult::Done);
    ASSERT_TRUE(worker->waitUntilIdle(KyrTest::kHangBound));
    const std::vector<fs::path> reports = reportFiles(folder.path() / "data");
    ASSERT_EQ(reports.size(), 1u);

    // The table of every report below the folder the user names: the calibration data root.
    VgCalibrationFileBase files;
    ASSERT_EQ(files.init(false), 0);
    Tam::DlgFilename::scriptAnswers({String(files.getRootPath().path().wstring())});
    KyrCommand_FQCReport table;
    EXPECT_EQ(table.execute(context), Tam::CommandResult::Done);
    ASSERT_TRUE(worker->waitUntilIdle(KyrTest::kHangBound));
    const fs::path txt = files.getRootPath().path() / "FQCReport.txt";
    ASSERT_TRUE(fs::exists(txt));
    std::ifstream in(txt);
    std::string header, line;
    std::getline(in, header);
    std::getline(in, line);
    EXPECT_EQ(header.rfind("Sensor\tDate\t", 0), 0u) << header;
    EXPECT_EQ(line.rfind("ORVANDINE_OV1A23456\t", 0), 0u) << line;
}

TEST_F(FinalQualityCheckRoom, EachFailingVariantSetsItsKeysAndEarnsNoCertificate)
{
    std::vector<FailingVariant> variants;
    {
        RoomOptions moved;
        const PairMarker m = firstPairMarker();
        ASSERT_GE(m.corner, 0);
        ASSERT_GT(m.change, 0.0015) << "the moved pair leaves the 1.2 mm tolerance";
        moved.faults.movedMarker = m.corner;  // 2 mm along its wall
        moved.faults.markerShift = m.shift;
        variants.push_back({"moved marker", moved, "At least on measurement error too high!", "MarkerDistances/*"});
        RoomOptions sagged;
        sagged.saggedWall = 0;
        sagged.sag = 0.005;
        variants.push_back({"sagged wall", sagged, "At least on measurement error too high!", "Plane1"});
        RoomOptions few;
        few.frames = 150;
        variants.push_back({"150 frames", few,
                            "Wrong number of frames. Framecount must lie between 160 and 220. Frames captured: 150", ""});
        RoomOptions missing;
        missing.faults.missingMarker = firstPairMarker().corner;
        variants.push_back({"missing marker", missing, "", ""});
        RoomOptions noPlanes;
        noPlanes.planeFile = false;
        variants.push_back({"no plane file", noPlanes, "No plane definition file found", ""});
    }
    for (const FailingVariant& v : variants) {
        SCOPED_TRACE(v.name);
        fs::remove_all(folder.path() / "data");
        messages.clear();
        int result = -1;
        const StoredReport report = check(v.options, &result);
        ASSERT_EQ(result, 0);
        ASSERT_TRUE(report.root);
        EXPECT_EQ(report.text("Success"), "false");
        if (*v.error) {
            EXPECT_EQ(report.text("Error").rfind(v.error, 0), 0u) << report.text("Error");
        }
        EXPECT_FALSE(report.has("Certificate.pdf"));
        EXPECT_FALSE(report.has("CertificateX.htm"));
        EXPECT_TRUE(report.has("FQCReport.pdf")) << "the report document is made for a failed check too";
        if (*v.failedEntry) {
            const std::string path = v.failedEntry;
            const auto slash = path.find('/');
            const Tam::AttrContainer* c = report.field(report.root.get(), path.substr(0, slash).c_str());
            bool failed = false;
            if (slash == std::string::npos)
                failed = report.text(c, "Success") == "false";
            else if (path.substr(slash + 1) == "*")
                for (const Tam::AttrContainer::Field& f : c ? c->fields() : std::vector<Tam::AttrContainer::Field>{})
                    failed |= report.text(f.container.get(), "Success") == "false";
            else
                failed = report.text(report.field(c, path.substr(slash + 1).c_str()), "Success") == "false";
            EXPECT_TRUE(failed) << path;
        }
        if (std::string(v.name) == "missing marker") {
            // The pair with the missing marker reads -1 and the walls that need it are not analysed.
            const Tam::AttrContainer* pairs = report.field(report.root.get(), "MarkerDistances");
            bool sawMissing = false;
            for (const Tam::AttrContainer::Field& f : pairs->fields())
                if (const auto* m = f.container->findAttr<Tam::Attr<int>>(String("Measurement-m"))) {
                    EXPECT_EQ(m->value(), -1);
                    sawMissing = true;
                }
            EXPECT_TRUE(sawMissing);
            bool toldMissing = false;
            for (const std::string& m : messages)
                toldMissing |= m.find(" could be detected. Markers needed:") != std::string::npos;
            EXPECT_FALSE(toldMissing) << "FQCAskForStore false shows no box";
            EXPECT_NE(report.text("OrvandineX"), "true");
        }
    }
}

TEST_F(FinalQualityCheckRoom, ACheckThatDidNotRunEveryStepNeverEarnsTheXCertificate)
{
    // Every pair meets the X tolerance, so "OrvandineX" stays "true" in both
    // runs; a wrong frame count or a missing plane file used to earn the X
    // certificate all the same.
    for (const bool planeFile : {true, false}) {
        SCOPED_TRACE(planeFile ? "150 frames" : "no plane file");
        fs::remove_all(folder.path() / "data");
        RoomOptions options;
        options.frames = planeFile ? 150 : 180;
        options.planeFile = planeFile;
        const StoredReport report = check(options);
        ASSERT_TRUE(report.root);
        EXPECT_EQ(report.text("OrvandineX"), "true");
        EXPECT_EQ(report.text("Success"), "false");
        EXPECT_FALSE(report.has("CertificateX.htm"));
        EXPECT_FALSE(report.has("CertificateX.pdf"));
        EXPECT_EQ(report.text("Model"), "<missing>");
    }
}

TEST_F(FinalQualityCheckRoom, EarlyStopsLeaveNoReportAndNoRunningService)
{
    struct Case {
        const char* name;
        std::string sensor;
        int result;
    };
    // A short sensor name holds no serial number; a name with a path
    // separator is no device ident.
    for (const Case& c : {Case{"short sensor name", "ORVANDINE_0", 1}, Case{"unsafe ident", "ORVANDINE_0/../x", 1}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder.path() / "data");
        RoomOptions options;
        options.sensorName = c.sensor;
        int result = -1;
        const StoredReport report = check(options, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_FALSE(report.root) << "a stopped check writes no report";
        EXPECT_FALSE(VgCalibrationReport::getService()) << "the next check starts a report of its own";
    }
    FinalQualityCheck check;
    EXPECT_EQ(resultNumber(check.run(nullptr)), 1);
    EXPECT_FALSE(check.passed());
}

// A scan in which the processing found no ring marker measures nothing: the
// check stops, has not passed, and says why in the log even when nobody is
// asked anything (as on a production line).
TEST_F(FinalQualityCheckRoom, ARoomScanWithoutMarkersStopsAndSaysWhy)
{
    setPluginOptionValue<bool>(L"FQCAskForStore", false);
    RoomOptions options;
    options.markers = false;
    const QualityRoomModel room(folder.path() / "room", options);
    const std::size_t logStart = Tam::Models::logLines().size();
    FinalQualityCheck check;
    EXPECT_NE(resultNumber(check.run(room.sequence)), 0);
    EXPECT_FALSE(check.passed());
    bool told = false;
    const std::vector<Tam::LogLine> lines = Tam::Models::logLines();
    for (std::size_t i = logStart; i < lines.size(); ++i)
        told |= lines[i].level == 1 && lines[i].text.stringAnsi().find("No marker container") != std::string::npos;
    EXPECT_TRUE(told) << "an error line names the missing markers";
}

// Ending the check is a step of its own: a log that cannot be written is told
// to the caller, and the object going away writes and asks nothing.
TEST_F(FinalQualityCheckRoom, FinishReportsALogThatCannotBeWritten)
{
    setPluginOptionValue<bool>(L"FQCAskForStore", true);
    const QualityRoomModel room(folder.path() / "room", RoomOptions{});
    fs::path log;
    {
        FinalQualityCheck check;
        ASSERT_EQ(resultNumber(check.run(room.sequence)), 0);
        const std::vector<fs::path> found = reportFiles(folder.path() / "data");
        ASSERT_EQ(found.size(), 1u);
        log = found.front().parent_path() / "FQCLog.log";
        fs::remove(log);
        fs::create_directory(log); // in the way of the log file
    }
    EXPECT_TRUE(fs::is_directory(log));
    for (const std::string& m : messages) EXPECT_EQ(m.find("Click 'Yes'"), std::string::npos) << "nothing asked on the way out";

    FinalQualityCheck check;
    ASSERT_EQ(resultNumber(check.run(room.sequence)), 0);
    const std::vector<fs::path> found = reportFiles(folder.path() / "data");
    ASSERT_FALSE(found.empty());
    for (const fs::path& report : found) {
        fs::remove(report.parent_path() / "FQCLog.log");
        fs::create_directory(report.parent_path() / "FQCLog.log");
    }
    EXPECT_FALSE(check.finish());
    bool asked = false;
    for (const std::string& m : messages) asked = asked || m.find("Click 'Yes'") != std::string::npos;
    EXPECT_TRUE(asked) << "the network copy is offered all the same";
}

// Each hostile marker or tolerance file stops the check before it measures:
// no report, and the message the user sees names the file and the cause.
TEST_F(FinalQualityCheckRoom, HostileInputFilesStopTheCheckWithAMessageNamingTheFile)
{
    struct Case {
        const char* name;
        int file;  // index into the room's files: 0 marker file, 1 tolerance file
        void (*damage)(const fs::path&);
        const char* cause;
    };
    static const auto readAll = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const Case cases[] = {
        {"empty marker file", 0, [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::trunc); },
         "defines no marker distance"},
        {"marker file cut in half", 0,
         [](const fs::path& p) {
             const std::string text = readAll(p);
             std::ofstream(p, std::ios::binary) << text.substr(0, text.size() / 2);
         },
         "the file is cut short"},
        {"NaN nominal", 0,
         [](const fs::path& p) {
             const std::string text = readAll(p);
             std::ofstream(p, std::ios::binary) << text << "Marker_1;Marker_2;nan;0\n";
         },
         "line 11: the nominal distance nan is not finite"},
        {"infinite tolerance", 1,
         [](const fs::path& p) {
             std::string text = readAll(p);
             const std::size_t at = text.find("<value>", text.find("\"maxDistError\""));
             ASSERT_NE(at, std::string::npos) << text;
             text.replace(at, text.find("</value>", at) - at, "<value> inf ");
             std::ofstream(p, std::ios::binary) << text;
         },
         "\"maxDistError\""},
        {"garbage tolerance file", 1, [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "\x01garbage{{"; },
         "No valid tolerance definition file found: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder.path() / "data");
        fs::remove_all(folder.path() / "room");
        messages.clear();
        const QualityRoomModel room(folder.path() / "room", RoomOptions{});
        const fs::path file = room.files.at(static_cast<std::size_t>(c.file));
        c.damage(file);
        Production::RunFQCAnalysis functor(room.sequence);
        functor.call();
        EXPECT_EQ(functor.result(), 1);
        EXPECT_TRUE(reportFiles(folder.path() / "data").empty()) << "a stopped check writes no report";
        bool told = false;
        for (const std::string& m : messages)
            told |= m.find(file.string()) != std::string::npos && m.find(c.cause) != std::string::npos;
        EXPECT_TRUE(told) << "no message names " << file << " and " << c.cause;
    }
}

// A marker the room lacks: the check fails and its report names what it could not measure.
TEST_F(FinalQualityCheckRoom, FewerMeasurementsThanTheFilesDefineFailAndSayWhich)
{
    RoomOptions missing;
    missing.faults.missingMarker = firstPairMarker().corner;
    const StoredReport report = check(missing);
    ASSERT_TRUE(report.root);
    EXPECT_EQ(report.text("Success"), "false");
    const std::string error = report.text("Error");
    EXPECT_NE(error.find("of the 4 planes of "), std::string::npos) << error;
    EXPECT_NE(error.find("; not analysed: "), std::string::npos) << error;
    EXPECT_FALSE(report.has("Certificate.pdf"));
}

TEST_F(FinalQualityCheckRoom, TolerancesBelongToOneCheck)
{
    // A first check whose file sets a loose distance limit, a second whose file has none.
    const QualityRoomModel room(folder.path() / "room", RoomOptions{});
    SmartPtr<Tam::AttrContainer> loose(new Tam::AttrContainer());
    loose->init(Tam::CreateType::Default, nullptr);
    SmartPtr<Tam::CustAttr<double>> limit(new Tam::CustAttr<double>());
    limit->setValue(0.01);
    loose->addAttribute(limit, String("maxDistError"));
    SmartPtr<Tam::CustAttr<double>> mistyped(new Tam::CustAttr<double>());
    mistyped->setValue(10.0);
    loose->addAttribute(mistyped, String("minFrames"));
    ASSERT_EQ(KyrFile::write(*loose, String(room.files.at(1).string()), Tam::ModelFormat::Tagged, true), 0);
    {
        FinalQualityCheck first;
        ASSERT_EQ(resultNumber(first.readConfiguration(room.sequence)), 0);
        EXPECT_DOUBLE_EQ(first.tolerances().maxDistError, 0.01);
        EXPECT_EQ(first.tolerances().minFrames, 160) << "a count stored as a double is ignored";
        EXPECT_DOUBLE_EQ(first.tolerances().maxRMSPlane, 0.001);
    }
    SmartPtr<Tam::AttrContainer> empty(new Tam::AttrContainer());
    empty->init(Tam::CreateType::Default, nullptr);
    ASSERT_EQ(KyrFile::write(*empty, String(room.files.at(1).string()), Tam::ModelFormat::Tagged, true), 0);
    FinalQualityCheck second;
    ASSERT_EQ(resultNumber(second.readConfiguration(room.sequence)), 0);
    EXPECT_DOUBLE_EQ(second.tolerances().maxDistError, 0.0012) << "nothing carries over from the first check";
}

TEST(QualityCheckPieces, SerialNumbers)
{
    struct Case {
        const wchar_t* sensor;
        const wchar_t* prefix;
        const wchar_t* serial;
    };
    for (const Case& c : {Case{L"1234567890XY5678", L"1A", L"1234567890OV1A5678"},
                          Case{L"1234567890XY5678", L"", L"1234567890OV5678"},
                          Case{L"1234567890XY", L"0B", L"1234567890OV0B"}, Case{L"1234567890X", L"1A", L""}}) {
        EXPECT_EQ(Production::serialNumber(String(c.sensor), String(c.prefix)), String(c.serial)) << String(c.sensor).stringAnsi();
    }
    const Production::DlgQuerySerialPrefix dialog;
    EXPECT_TRUE(dialog.isValid(String(L"0A")));
    EXPECT_FALSE(dialog.isValid(String(L"0")));
    EXPECT_FALSE(dialog.isValid(String(L"0AB")));
    EXPECT_FALSE(dialog.isValid(String()));
}

TEST(QualityCheckPieces, BrushRingsInsideTheMarkerPolygon)
{
    using Production::Point3;
    // A square of corner radius 0.5 around the origin in the plane z = 1.
    const double h = 0.5 / std::sqrt(2.0);
    const std::vector<Point3> square = {{-h, -h, 1}, {h, -h, 1}, {h, h, 1}, {-h, h, 1}};
    // Brush 0.07 without border: rings while 0.5, 0.43, ..., 0.08 exceed 0.07: 7 rings of 5 points.
    EXPECT_EQ(Production::brushPath(square, 0.07, 0.0).size(), 7u * 5u);
    // The border does not count against the remaining radius.
    EXPECT_EQ(Production::brushPath(square, 0.07, 0.1).size(), 7u * 5u);
    EXPECT_TRUE(Production::brushPath(square, 0.5, 0.0).empty()) << "no wider than one brush";
    // The first ring lies one brush inside the polygon moved in by the border: corner radius 0.5 - 0.1 - 0.07.
    const std::vector<Point3> path = Production::brushPath(square, 0.07, 0.1);
    EXPECT_NEAR(std::hypot(path[0].x, path[0].y), 0.33, 1e-12);
    // A corner nearer the centre than the border collapses onto it.
    std::vector<Point3> corners = {{0.05, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const Point3 centre{0, 0, 0};
    EXPECT_DOUBLE_EQ(Production::shrinkPolygon(corners, centre, 0.1), 1.0);
    EXPECT_EQ(corners[0].x, 0.0);
    EXPECT_DOUBLE_EQ(corners[1].x, 0.9);

    const Production::BrushSelection brush(path, 0.07);
    EXPECT_TRUE(brush.contains({path[0].x, path[0].y, 1.0}));
    EXPECT_TRUE(brush.contains({path[0].x + 0.034, path[0].y, 1.0})) << "within half the brush of a ring";
    EXPECT_FALSE(brush.contains({path[0].x, path[0].y, 1.036})) << "off the wall by more than half the brush";
    EXPECT_FALSE(Production::BrushSelection({}, 0.07).contains({0, 0, 0}));
}

} // namespace
