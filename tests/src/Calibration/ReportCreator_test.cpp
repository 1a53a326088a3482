/*
 * Takes a calibration result through ReportCreator to XML, HTML and PDF, and checks the return
 * codes, the printed text and what is left on disk. The tests steer the creator through state of
 * the whole process: TMPDIR decides where its work folder appears, and the current folder is where
 * a stray shell command would leave its file. Both are put back afterwards, so these tests must
 * not run side by side in one process. createHTML() leaves the work folder for inspection, while a
 * successful createPDF() removes it. A fixed clock makes the names of the work files predictable.
 */
#include "src/Calibration/ReportCreator.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/KyrException.h"

#include "TamLib/Models.h"
#include "TamLib/TreeObjects.h"
#include "tests/src/Calibration/ReportFiles.h"
#include "tests/support/OptionsOnly.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

namespace fs = std::filesystem;
using namespace report_test;
using Vek_1_1::String;

namespace {

// The factory calibration's report kind, with one translated label.
class FactoryReport : public ReportCreator {
public:
    using ReportCreator::ReportCreator;
    // Writes the label straight into the report's data. The PDF test looks for "Bediener" in the
    // pages, which proves that this override is called and its value gets through to print.
    void addTranslatedStrings() override { setAttrValue<String>(m_data, L"LabelOperator", String(L"Bediener")); }

protected:
    // A backslash separates no folders on this platform, so the base class has to convert these
    // paths before the two files can be found.
    String cssPath() const override { return String(L"XMLToPDF\\XSLTReports\\OrvandineFactoryCalib\\FactoryCalibReport.css"); }
    String xslPath() const override { return String(L"XMLToPDF\\XSLTReports\\OrvandineFactoryCalib\\FactoryCalibReport.xsl"); }
};

// Makes a new container on each call, so creators in the same test share no data. The figures are
// chosen to show the rounding to three decimals: 0.0412 is printed as 0.041 and 1402.75 as
// 1402.750.
ReportCreator::ContainerPtr resultContainer()
{
    ReportCreator::ContainerPtr result(new Tam::AttrContainer());
    result->init();
    setAttrValue<String>(result, L"Success", String(L"true"));
    setAttrValue<bool>(result, L"FactoryCalibrationSuccesful", true);
    setAttrValue<String>(result, L"Sensor", String(L"ORVANDINE_1B000042"));
    setAttrValue<double>(result, L"RMS", 0.0412);
    ReportCreator::ContainerPtr camera(new Tam::AttrContainer());
    camera->init();
    camera->setName(String(L"Camera 20"));
    setAttrValue<double>(camera, L"FocalLength", 1402.75);
    setAttrValue<int>(camera, L"Views", 16);
    result->addField(camera, String(L"Camera 20"), 16);
    return result;
}

// TMPDIR for the life of the object.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const fs::path& folder)
    {
        // Copied into a string at once, because the pointer from getenv() may no longer be valid
        // after setenv().
        if (const char* before = std::getenv("TMPDIR")) m_before = before;
        fs::create_directories(folder);
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    // A variable that was not set before is removed, not set to an empty text. Nested objects go
    // in reverse order, so each one restores the value it found.
    ~TemporaryFolder()
    {
        if (m_before) ::setenv("TMPDIR", m_before->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

private:
    // Empty means TMPDIR was not set, which is different from set to an empty text.
    std::optional<std::string> m_before;
};

// What a folder holds, but the runtime folder ("runtime-<user>") the converter's
// toolkit makes in the temporary folder for itself.
std::vector<fs::path> entriesOf(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (!e.path().filename().string().starts_with("runtime-")) found.push_back(e.path());
    // A directory iterator gives entries in no particular order; sorting lets the tests compare
    // whole vectors.
    std::sort(found.begin(), found.end());
    return found;
}

// Handed to the creators as their clock, so a test can work out the time stamp in the work file
// names itself.
std::chrono::system_clock::time_point fixed() { return std::chrono::system_clock::from_time_t(1435665909); }

} // namespace

TEST(ReportCreation, APdfFromAFolderWithShellCharactersIsA4AndRunsNothing)
{
    scratch_test::ScratchFolder scratch("creator");
    // Blanks, quotes and a command substitution in one name. If the path ever went through a
    // shell, touch would create a file x in the current folder.
    const fs::path odd = scratch.path() / "tmp dir \"quoted\" $(touch x)";
    const fs::path here = fs::current_path();
    fs::current_path(scratch.path());
    const TemporaryFolder tmp(odd);
    FactoryReport creator(resultContainer(), fixed);
    String pdf = text(odd / "Orvandine report $(touch x).pdf");
    const int made = creator.createPDF(pdf);
    // Comes before the ASSERT, which leaves the function on failure and would otherwise strand
    // later tests in a scratch folder that is gone.
    fs::current_path(here);
    ASSERT_EQ(made, 0);

    EXPECT_EQ(pageSize(pdf.stringAnsi()), "595 x 842 pts (A4)");
    for (const fs::path& folder : {scratch.path(), odd, here}) EXPECT_FALSE(fs::exists(folder / "x")) << folder;
    // Nothing but the PDF is left in the temporary folder.
    EXPECT_EQ(entriesOf(odd), std::vector<fs::path>{pdf.stringAnsi()});
    EXPECT_TRUE(creator.xmlFile().isEmpty()) << "no work folder once the report is made";

    // The report's values reach the pages, the verdict the first.
    const std::string first = firstPageText(pdf.stringAnsi());
    for (const char* shown : {"Factory camera calibration (coded boards)", "Passed", "ORVANDINE_1B000042"})
        EXPECT_NE(first.find(shown), std::string::npos) << shown << "\n" << first;
    const std::string pages = allText(pdf.stringAnsi());
    for (const char* shown : {"RMS", "0.041", "Camera 20", "FocalLength", "1402.750", "Bediener"})
        EXPECT_NE(pages.find(shown), std::string::npos) << shown << "\n" << pages;
    // A picture of the first page.
    EXPECT_TRUE(Shell::run("/usr/bin/pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf.stringAnsi(),
                                                (scratch.path() / "report-page1").string()})
                    .succeeded());
    EXPECT_TRUE(fs::is_regular_file(scratch.path() / "report-page1.png"));

    // Again on the same creator: made again, and again nothing left.
    ASSERT_EQ(creator.createPDF(pdf), 0);
    EXPECT_EQ(entriesOf(odd), std::vector<fs::path>{pdf.stringAnsi()});
}

// The intermediate files stand in a folder of the creator's own, made new below
// the temporary folder: files or links planted there under their names are
// neither followed nor written, and nothing stays after the report.
TEST(ReportCreation, TheWorkFilesAreTheCreatorsOwnAndGoAfterwards)
{
    scratch_test::ScratchFolder scratch("creatorlinks");
    const fs::path tmp = scratch.path() / "tmp";
    const TemporaryFolder folder(tmp);
    const fs::path victim = scratch.path() / "victim.txt";
    {
        std::ofstream(victim) << "keep me";
    }
    // Formats the same instant in local time, so the planted names match the ones the creator
    // gives its files.
    const std::string stamp = KyrTime::formatLocal(fixed(), "%Y%m%d%H%M%S").stringAnsi();
    const std::vector<std::string> planted{"FactoryCalibReport.css", stamp + "report.xml", stamp + "report.html"};
    // All three links lead to the same file, so a single write through any of them would change
    // its text.
    for (const std::string& name : planted) fs::create_symlink(victim, tmp / name);
    const fs::path here = fs::current_path();
    fs::current_path(scratch.path());

    FactoryReport creator(resultContainer(), fixed);
    String unused;
    ASSERT_EQ(creator.createHTML(unused), 0);
    const fs::path work = fs::path(creator.xmlFile().stringAnsi()).parent_path();
    EXPECT_EQ(work.parent_path(), tmp);
    // Masking with perms::all drops the set-id and sticky bits. What is left must be exactly 0700.
    EXPECT_EQ(fs::status(work).permissions() & fs::perms::all, fs::perms::owner_all) << "for this user alone";
    // symlink_status() does not follow links. A work file that was itself a link to a regular file
    // would therefore fail here, where status() would let it pass.
    for (const fs::path& made :
         {fs::path(creator.xmlFile().stringAnsi()), fs::path(creator.htmlFile().stringAnsi()), work / "FactoryCalibReport.css"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(made))) << made;
    EXPECT_NE(contents(work / "FactoryCalibReport.css").find("{"), std::string::npos) << "the style sheet's copy";

    String pdf = text(scratch.path() / "report.pdf");
    ASSERT_EQ(creator.createPDF(pdf), 0);
    fs::current_path(here);
    EXPECT_FALSE(fs::exists(work)) << "the work folder goes after the report";
    EXPECT_EQ(contents(victim), "keep me");
    std::vector<fs::path> expected;
    for (const std::string& name : planted) expected.push_back(tmp / name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entriesOf(tmp), expected) << "only what was planted";
    // The links must also be unchanged themselves, neither replaced by a regular file nor pointed
    // elsewhere.
    for (const fs::path& link : expected) EXPECT_EQ(fs::read_symlink(link), victim) << link;
}

TEST(ReportCreation, FailuresAreResultsNotSilence)
{
    scratch_test::ScratchFolder scratch("creatorfail");
    const TemporaryFolder tmp(scratch.path() / "tmp");
    // The folder is named but not created, so the failure comes at the last step, when the PDF is
    // written.
    String pdf = text(scratch.path() / "no folder" / "r.pdf");
    FactoryReport creator(resultContainer(), fixed);
    EXPECT_EQ(creator.createPDF(pdf), 1) << "the converter cannot write there";
    FactoryReport empty(nullptr, fixed);
    String unused;
    EXPECT_EQ(empty.createHTML(unused), 1);

    // Names sheets that do not exist, so the creator fails after the XML is written but before
    // there is any HTML.
    class Unstyled : public ReportCreator {
    public:
        using ReportCreator::ReportCreator;

    protected:
        String cssPath() const override { return String(L"XMLToPDF/none.css"); }
        String xslPath() const override { return String(L"XMLToPDF/none.xsl"); }
    } unstyled(resultContainer(), fixed);
    EXPECT_EQ(unstyled.createHTML(unused), 1);
    EXPECT_TRUE(fs::is_regular_file(unstyled.xmlFile().stringAnsi())) << "the data is written first";

    // A temporary folder where no folder can be made: a failure, and nothing written.
    const TemporaryFolder none(scratch.path() / "tmp" / "file");
    // The line above made this path a folder and set TMPDIR to it. Swapping it for a plain file
    // leaves TMPDIR naming something that can hold no folder, whatever rights the user running the
    // test has.
    fs::remove(scratch.path() / "tmp" / "file");
    {
        std::ofstream(scratch.path() / "tmp" / "file") << "";
    }
    FactoryReport nowhere(resultContainer(), fixed);
    EXPECT_EQ(nowhere.createHTML(unused), 1);
    EXPECT_TRUE(nowhere.xmlFile().isEmpty());
}

TEST(ReportCreation, ZoomFollowsTheScreen)
{
    // The factor is the screen's dots per inch divided by 72, as text with three decimals: 96 / 72
    // gives 1.333, and 120 / 72 is rounded up to 1.667.
    EXPECT_EQ(ReportCreator::zoomFor(96), "1.333");
    EXPECT_EQ(ReportCreator::zoomFor(120), "1.667");
    EXPECT_EQ(ReportCreator::zoomFor(72), "1.000");
}

TEST(ReportCreation, CalibrationReportsGoIntoTheSavingLocation)
{
    // Has to run before `plugin` exists, and before the reports are counted, so nothing it might
    // report enters the comparison below.
    EXPECT_TRUE(ReportCreator::getProjectDirCalibPath().isEmpty()) << "no plug-in options";
    tracking_test::OptionsOnly plugin;
    scratch_test::ScratchFolder scratch("calreports");
    const auto options = PluginServices::opts();
    auto codes = [] {
        std::vector<int> found;
        for (const auto& e : Tam::Models::instance().theRoot(-1)->exceptions()) found.push_back(e->code());
        return found;
    };
    // The exception list belongs to a shared root and may already hold entries, so the new ones
    // are read from this index on.
    const std::size_t before = codes().size();

    setOptionByName<bool>(*options, L"saveToSDCARD", true);
    EXPECT_TRUE(ReportCreator::getProjectDirCalibPath().isEmpty());
    setOptionByName<bool>(*options, L"saveToSDCARD", false);
    setOptionByName<String>(*options, L"projectsLocation", String(L""));
    EXPECT_TRUE(ReportCreator::getProjectDirCalibPath().isEmpty());
    const std::vector<int> reported = codes();
    // Makes sure both entries exist before they are indexed. They stand in the order of the calls:
    // 0x9800 for the card option, 0x9801 for the empty location.
    ASSERT_EQ(reported.size(), before + 2);
    EXPECT_EQ(reported[before], 0x9800);
    EXPECT_EQ(reported[before + 1], 0x9801);

    setOptionByName<String>(*options, L"projectsLocation", text(scratch.path() / "projects"));
    // The test never creates the projects folder, so the call has to make both levels itself.
    EXPECT_EQ(ReportCreator::getProjectDirCalibPath(), text(scratch.path() / "projects" / "CalibrationReports"));
    EXPECT_TRUE(fs::is_directory(scratch.path() / "projects" / "CalibrationReports"));
}
