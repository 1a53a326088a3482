/*
 * Runs the calibration report through its life: start, values from several places, writing, stop.
 * One report serves the whole process, so the static calls reach it without a handle and do
 * nothing useful while none runs. Each write produces an XML file and, beside it, an .attr copy
 * that KyrFile can read back. The fixture sets a known version before each test and stops the
 * report afterwards, so no test inherits a running one.
 */
#include "src/Base/VgCalibrationReport.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/HostSystem.h"
#include "TamLib/Models.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Vek_1_1::String;

namespace {

String text(const fs::path& p) { return String(std::string_view(p.string())); }

// Reads in binary so that line ends are compared as they are on disk. A file that cannot be opened
// gives an empty string, which then fails the comparison.
std::string contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts over the whole host log since it was last cleared; each match adds 1 through the
// conversion from bool.
int logLinesWith(const wchar_t* part)
{
    int n = 0;
    for (const auto& line : Tam::Models::logLines()) n += line.text.view().find(part) != std::wstring_view::npos;
    return n;
}

class ReportService : public ::testing::Test {
protected:
    void SetUp() override
    {
        const Tam::VersionNum version{4, 2, 17};
        Tam::Version::setCurrent(&version);
    }
    void TearDown() override
    {
        // Needed when an ASSERT has left a test early: with a report still running, the next
        // startService would be ignored and that test would write into the wrong file.
        VgCalibrationReport::stopService(false);
        Tam::Version::setCurrent(nullptr);
    }

    scratch_test::ScratchFolder scratch{"report"};
    fs::path file = scratch.path() / "cameraCalibReport.xml";
};

} // namespace

TEST_F(ReportService, StoppedRightAfterStartHoldsTheFourStartValuesInBothFiles)
{
    std::tm local{};  // 30 June 2015, 14:05:09 local time
    local.tm_year = 115;
    local.tm_mon = 5;
    local.tm_mday = 30;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    const auto at = std::chrono::system_clock::from_time_t(std::mktime(&local));
    // The lambda holds its own copy of the time, so it does not depend on the local variable.
    VgCalibrationReport::startService(text(file), [at] { return at; });
    VgCalibrationReport::stopService(true);
    EXPECT_FALSE(VgCalibrationReport::getService());

    const std::string xml = contents(file);
    // Compares the whole text, which pins the order of the values, the indentation and the
    // escaping header. The date stops at the minute: 14:05:09 becomes 14:05.
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Container name=\"\">\n"
              "  <Value name=\"Success\" type=\"String\">false</Value>\n"
              "  <Value name=\"Error\" type=\"String\">Unknown.</Value>\n"
              "  <Value name=\"QuarnVersion\" type=\"String\">4.2.17</Value>\n"
              "  <Value name=\"Date\" type=\"String\">2015-06-30 14:05</Value>\n"
              "</Container>\n");

    // The attribute copy reads back with the same values.
    Vek_1_1::SmartPtr<Tam::AttrContainer> copy(new Tam::AttrContainer());
    copy->init();
    ASSERT_EQ(KyrFile::read(*copy, text(scratch.path() / "cameraCalibReport.attr")), 0);
    EXPECT_EQ(getAttrValue<String>(*copy, L"QuarnVersion", String(L"")), L"4.2.17");
    // Exactly four, so the copy holds nothing beyond the start values.
    EXPECT_EQ(copy->customAttributeCount(), 4u);
}

// Covers the static calls before, during and after a run, and the way values and nested containers
// look in the file.
TEST_F(ReportService, ValuesAndSubContainersGoIntoTheRunningReportOnly)
{
    EXPECT_FALSE(VgCalibrationReport::setValue<double>(L"RMS", 0.5)) << "no report runs";
    // Without a report the caller's default comes back and is stored nowhere.
    EXPECT_EQ(VgCalibrationReport::getValue(L"Operator", String(L"nobody")), L"nobody");

    // Has to happen before the start, because the version is entered then; without a current
    // version the report says "Error", as checked below.
    Tam::Version::setCurrent(nullptr);
    VgCalibrationReport::startService(text(file));
    VgCalibrationReport::startService(text(scratch.path() / "second.xml"));  // ignored: one runs already
    EXPECT_EQ(logLinesWith(L"is not used"), 1);
    // Success is one of the start values, so this replaces "false" and adds no second entry.
    EXPECT_TRUE(VgCalibrationReport::setValue<String>(L"Success", String(L"true")));
    EXPECT_TRUE(VgCalibrationReport::setValue<int>(L"Views", 16));
    EXPECT_TRUE(VgCalibrationReport::setValue<bool>(L"TableBased", true));
    EXPECT_TRUE(VgCalibrationReport::setValue<std::uint64_t>(L"Points", 1234567890123ull));
    EXPECT_TRUE(VgCalibrationReport::setValue<double>(L"RMS", 0.0625));
    EXPECT_TRUE(VgCalibrationReport::setValue<double>(L"RMS", 0.125));  // changed in place
    // While a report runs, a missing value is entered with the default given: Operator shows up in
    // the XML although nothing sets it. The characters in it also test the escaping.
    EXPECT_EQ(VgCalibrationReport::getValue(L"Operator", String(L"a <b> & \"c\"")), L"a <b> & \"c\"");
    // This reference is still held when stopService runs, so the file has to be written at the
    // stop and not when the last reference goes.
    const auto service = VgCalibrationReport::getService();
    ASSERT_TRUE(service);
    const auto camera = service->createAndAddSubContainer(L"Camera 10");
    ASSERT_TRUE(camera);
    setAttrValue<double>(*camera, L"fx", 1402.5);
    const auto again = VgCalibrationReport::createAndAddSubContainer(camera, L"Table");
    const auto second = VgCalibrationReport::createAndAddSubContainer(camera, L"Table");
    ASSERT_TRUE(again && second) << "a second container of a name is added too";
    // A null parent gives a null container instead of adding to the top level.
    EXPECT_FALSE(VgCalibrationReport::createAndAddSubContainer(nullptr, L"x"));
    VgCalibrationReport::stopService(true);

    EXPECT_FALSE(fs::exists(scratch.path() / "second.xml"));
    const std::string xml = contents(file);
    for (const char* expected :
         {"<Value name=\"QuarnVersion\" type=\"String\">Error</Value>",
          "<Value name=\"Success\" type=\"String\">true</Value>", "<Value name=\"Views\" type=\"int\">16</Value>",
          "<Value name=\"TableBased\" type=\"bool\">true</Value>",
          "<Value name=\"Points\" type=\"uint64\">1234567890123</Value>",
          "<Value name=\"RMS\" type=\"double\">0.125</Value>",
          "<Value name=\"Operator\" type=\"String\">a &lt;b&gt; &amp; &quot;c&quot;</Value>",
          "<Container name=\"Camera 10\">\n    <Value name=\"fx\" type=\"double\">1402.5</Value>\n"
          "    <Container name=\"Table\">\n    </Container>\n    <Container name=\"Table\">"})
        EXPECT_NE(xml.find(expected), std::string::npos) << expected << "\n" << xml;
    // The first RMS must be gone from the file, not merely followed by the second.
    EXPECT_EQ(xml.find("0.0625"), std::string::npos);
    EXPECT_FALSE(VgCalibrationReport::setValue<int>(L"Views", 1)) << "stopped";
}

// Intermediate writes keep the files on disk current during a run, and the path can still change
// before the end.
TEST_F(ReportService, WriteXmlRewritesBothFilesAndAFinalPathCanBeSet)
{
    VgCalibrationReport::startService(text(file));
    const fs::path copy = scratch.path() / "cameraCalibReport.attr";
    for (int step = 1; step <= 3; ++step) {
        VgCalibrationReport::setValue<int>(L"Step", step);
        // Each pass reads both files back, so a write that updated just one of them, or did so
        // just the first time, would be noticed.
        VgCalibrationReport::writeXml();
        EXPECT_NE(contents(file).find("<Value name=\"Step\" type=\"int\">" + std::to_string(step) + "</Value>"),
                  std::string::npos);
        Vek_1_1::SmartPtr<Tam::AttrContainer> back(new Tam::AttrContainer());
        back->init();
        ASSERT_EQ(KyrFile::read(*back, text(copy)), 0);
        EXPECT_EQ(getAttrValue<int>(*back, L"Step", 0), step);
    }
    const fs::path final = scratch.path() / "projCalibReport.xml";
    // From here on the final write goes to another pair of files, and the .attr name follows the
    // new XML name.
    EXPECT_EQ(VgCalibrationReport::getService()->writeReportUponDestructionTo(text(final)), 0);
    VgCalibrationReport::stopService(true);
    EXPECT_TRUE(fs::exists(final));
    EXPECT_TRUE(fs::exists(scratch.path() / "projCalibReport.attr"));
    EXPECT_NE(contents(file).find(">3</Value>"), std::string::npos) << "the earlier file stays as it was";
}

TEST_F(ReportService, AReportThatCannotBeWrittenSaysSo)
{
    const fs::path missing = scratch.path() / "no such folder" / "FQCReport.xml";
    VgCalibrationReport::startService(text(missing));
    const auto service = VgCalibrationReport::getService();
    // Clears the messages of the start, so the count of 1 belongs to this write.
    Tam::Models::clearLog();
    EXPECT_EQ(service->write(), 170);
    EXPECT_EQ(logLinesWith(L"Error when saving report file."), 1);
    // The report does not create missing folders; the caller has to provide them.
    EXPECT_FALSE(fs::exists(missing.parent_path()));
    service->writeReportUponDestructionTo(String(L""));
    // An empty path has its own code, 18, apart from the 170 of a path that cannot be written.
    EXPECT_EQ(service->write(), 18);

    // A copy that cannot be written is a failure too, after the XML is written.
    service->writeReportUponDestructionTo(text(file));
    fs::create_directories(scratch.path() / "cameraCalibReport.attr");  // the copy cannot replace a folder
    // The return value covers both files: the XML is complete, and the call still fails because of
    // the copy.
    EXPECT_NE(service->write(), 0);
    EXPECT_NE(contents(file).find("<Value name=\"Success\""), std::string::npos);
}

// Lets three threads set values while the main thread writes, then counts the entries to see that
// none was lost.
TEST_F(ReportService, ThreadsOfARunWriteIntoTheOneReport)
{
    VgCalibrationReport::startService(text(file));
    std::vector<std::thread> cameras;
    // Each thread takes its number by value, since the loop variable goes on changing while the
    // threads run.
    for (int camera = 0; camera < 3; ++camera)
        cameras.emplace_back([camera] {
            for (int view = 0; view < 100; ++view)
                VgCalibrationReport::setValue<int>(String::format(L"Camera%dView%d", camera, view), view);
        });
    for (int i = 0; i < 5; ++i) VgCalibrationReport::writeXml();
    // Joining has to come before the stop: setValue calls that arrive later find no report, and
    // their values would be missing from the count.
    for (std::thread& t : cameras) t.join();
    VgCalibrationReport::stopService(true);
    const std::string xml = contents(file);
    EXPECT_NE(xml.find("<Value name=\"Camera2View99\" type=\"int\">99</Value>"), std::string::npos);
    std::size_t values = 0;
    for (std::size_t at = xml.find("<Value "); at != std::string::npos; at = xml.find("<Value ", at + 1)) ++values;
    // Four start values plus 3 threads times 100 views gives 304.
    EXPECT_EQ(values, 4u + 300u);
}
