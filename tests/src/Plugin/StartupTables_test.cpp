/*
 * Pins down the plug-in's tables and process-wide objects as literal expectations. One test
 * compares the infield containers' attribute tables row by row, another writes a filled container
 * tree to a file and reads it into a fresh one, and the last checks the calibration folder names.
 * The token order held by the first test is relied on again in the second, which looks up an
 * attribute by its token.
 */
#include "src/Base/CalibrationFolders.h"
#include "src/Infield/InfieldContainers.h"
#include "src/Plugin/KyrPlugin.h"
#include "src/Views/SequenceViewCommands.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/ArrayContainer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// One expected attribute table. The rows carry no token of their own: their position gives it, so
// inserting or reordering a row changes the token expected of every row after it.
struct Expected {
    const Tam::AttrTable& table;
    const char* cls;
    std::vector<std::pair<const wchar_t*, std::uint32_t>> rows;  // tokens 1..n in order
};

} // namespace

TEST(StartupTables, InfieldAttributeTables)
{
    // The number beside each name is the expected type code. In the first table "distances" must
    // have token 1 and "controlMarkerDistanceRMS", the twelfth row, token 12.
    const Expected tables[] = {
        {InfieldCalibrationReliabilityAnalysis::attrTable(), "ReliabilityAnalysis",
         {{L"distances", 26}, {L"planeRMS", 26}, {L"normalizedRMS", 9}, {L"meanDistToPlane", 9}, {L"outliers", 33},
          {L"markerStatsIDs1", 33}, {L"markerStatsIDs2", 33}, {L"markerStatsDistances", 27}, {L"meanProjRMS", 26},
          {L"controlMarkerDistanceTrue", 9}, {L"controlMarkerDistanceMea", 9}, {L"controlMarkerDistanceRMS", 9}}},
        {InfieldCalibrationTransShiftOptimization::attrTable(), "TransShiftOptimization",
         {{L"directions", 31}, {L"pointsOnLines", 31}, {L"distances", 26}, {L"errors", 26}, {L"weights", 26},
          {L"fitnesses", 26}, {L"translation", 9}, {L"rotation", 9}}},
        {InFieldCalibrationDataAllCont::attrTable(), "DataAllCont",
         {{L"boardMarkers", 27}, {L"boardMarkerIDs", 33}, {L"brightOnly", 11}, {L"deviceId", 10}, {L"date", 10}}},
        {InfieldCalibrationDataFrameCont::attrTable(), "DataFrameCont",
         {{L"detectedMarkerCoords", 31}, {L"detectedMarkerCoordIDs", 33}, {L"dots0", 31}, {L"dots1", 31},
          {L"dotsInfos0_1", 27}, {L"dotsInfos0_2", 27}, {L"dotsInfos1_0", 27}, {L"dotsInfos1_2", 27}, {L"dotsProj", 31},
          {L"rvec", 12}, {L"tvec", 12}, {L"mappedKey", 0}, {L"frameIndex", 0}, {L"wavelengthScale", 9},
          {L"rotation", 9}, {L"translation", 17}, {L"poseRMS", 9}, {L"poseQuality", 9}, {L"temperature", 9}}},
        {InfieldCalibrationOptimizationStep::attrTable(), "OptimizationStep",
         {{L"ySymmRotation", 9}, {L"yAsymmRotation", 9}, {L"xSymmRotation", 9}, {L"xAsymmRotation", 9},
          {L"zSymmRotation", 9}, {L"zAsymmRotation", 9}, {L"xTranslationRel", 9}, {L"yTranslationRel", 9},
          {L"zTranslationRel", 9}, {L"xTranslationAbs", 9}, {L"yTranslationAbs", 9}, {L"zTranslationAbs", 9},
          {L"xProjTranslation", 9}, {L"yProjTranslation", 9}, {L"zProjTranslation", 9}, {L"xProjRotation", 9},
          {L"yProjRotation", 9}, {L"zProjRotation", 9}, {L"totalNumberTriangulatedPts", 0},
          {L"numberTriangulatedPts", 31}, {L"rmsBefore", 26}, {L"rmsAfter", 26}, {L"distance", 26},
          {L"frameIndices", 33}, {L"wavelengthScales", 26}, {L"poseRMS", 26}}},
    };
    for (const Expected& e : tables) {
        const auto& rows = e.table.rows();
        // The sizes must agree before the loop indexes e.rows by a position in the real table. A
        // mismatch ends the whole test, so the tables after it are not compared.
        ASSERT_EQ(rows.size(), e.rows.size()) << e.cls;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].token, i + 1) << e.cls;
            EXPECT_EQ(rows[i].name, String(e.rows[i].first)) << e.cls;
            EXPECT_EQ(rows[i].type, e.rows[i].second) << e.cls << " " << String(e.rows[i].first);
            EXPECT_EQ(rows[i].flags, 16u);
        }
        // Tokens start at 1 and have no gaps, so the last one equals the number of rows: 5 for
        // DataAllCont.
        EXPECT_EQ(e.table.lastToken(), e.rows.size()) << e.cls;
    }
    const auto& fields = InFieldCalibrationDataAllCont::fieldTable();
    // Guards the fixed indices 0 to 2 used below.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_STREQ(fields[0].name, L"frames");
    EXPECT_STREQ(fields[1].name, L"steps");
    EXPECT_STREQ(fields[0].className, L"ArrayContainer");
    EXPECT_EQ(fields[2].token, 2u);
    EXPECT_STREQ(fields[2].className, L"");
}

// The tree is a run whose "frames" array holds one frame, while its "steps" array stays empty. The
// values cover text, a flag, integer lists, points and a nested container.
TEST(StartupTables, InfieldContainersRoundTripThroughAFile)
{
    SmartPtr<InFieldCalibrationDataAllCont> run(new InFieldCalibrationDataAllCont());
    run->init();
    run->deviceId(L"SN-0042");
    run->brightOnly(true);
    run->boardMarkerIDs({3, 1, 4});
    SmartPtr<InfieldCalibrationDataFrameCont> frame(new InfieldCalibrationDataFrameCont());
    frame->init();
    frame->frameIndex(17);
    frame->translation({0.25, -1.5});
    frame->dots0({{1, 2}, {3, 4}});
    // The cast yields null both for a field that is absent and for one of another type, so the
    // check below covers either case.
    auto* frames = dynamic_cast<Tam::ArrayContainer*>(run->getField(L"frames"));
    ASSERT_NE(frames, nullptr);
    ASSERT_NE(dynamic_cast<Tam::ArrayContainer*>(run->getField(L"steps")), nullptr);
    ASSERT_TRUE(frames->append(frame));

    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's file.
    const auto file = std::filesystem::temp_directory_path() / ("kyr-infield-" + std::to_string(::getpid()) + ".kyr");
    std::string message;
    ASSERT_EQ(Tam::writeModelFile(*run, file, Tam::ModelFormat::Tagged, &message), 0) << message;
    SmartPtr<InFieldCalibrationDataAllCont> back(new InFieldCalibrationDataAllCont());
    // A separate object set up for reading: what is checked below has to come from the file, not
    // from the run that was written.
    back->init(Tam::CreateType::Read);
    ASSERT_EQ(Tam::readModelFile(*back, file, Tam::ModelFormat::Tagged, &message), 0) << message;
    std::filesystem::remove(file);

    EXPECT_EQ(back->deviceId(), L"SN-0042");
    EXPECT_TRUE(back->brightOnly());
    EXPECT_EQ(back->boardMarkerIDs(), (std::vector<std::int32_t>{3, 1, 4}));
    // Token 4 follows from the order in the DataAllCont table: boardMarkers 1, boardMarkerIDs 2,
    // brightOnly 3, deviceId 4.
    EXPECT_EQ(back->getAttrToken(L"deviceId"), 4u);
    EXPECT_EQ(back->getAttrName(0), L"name") << "tokens outside the table are the base's";
    auto* backFrames = back->getField(L"frames");
    ASSERT_NE(backFrames, nullptr);
    ASSERT_EQ(backFrames->fields().size(), 1u);
    // The cast succeeds only if reading recreated the frame as its own class, not merely as some
    // container.
    auto* backFrame = dynamic_cast<InfieldCalibrationDataFrameCont*>(backFrames->fields()[0].container.get());
    ASSERT_NE(backFrame, nullptr);
    EXPECT_EQ(backFrame->frameIndex(), 17);
    // Exact comparison is possible because 0.25 and -1.5 have exact binary representations.
    EXPECT_EQ(backFrame->translation().x, 0.25);
    EXPECT_EQ(backFrame->translation().y, -1.5);
    EXPECT_EQ(backFrame->dots0().size(), 2u);
}

TEST(StartupTables, ProcessWideObjects)
{
    const auto folders = KyrStartup::calibrationFolders();
    const String data = KyrFile::getDataFolder(2);
    // The expected paths are built from the data folder reported at run time, so the test does not
    // depend on where that folder lies. The input folder and root attribute below are plain names
    // without that prefix.
    EXPECT_EQ(folders.networkStorageRoot, data + String(L"/CalibrationDataNetwork"));
    EXPECT_EQ(folders.defaultRoot, data + String(L"/CalibrationDataOV"));
    EXPECT_EQ(folders.userCalibrations, data + String(L"/Calibrations"));
    EXPECT_EQ(folders.configFile, data + String(L"/calibrationConfig.xml"));
    EXPECT_EQ(folders.inputFolder, L"10 input");
    EXPECT_EQ(folders.rootAttribute, L"CalibrationDataRoot");
}
