#include "src/Calibration/ReportCreator.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/KyrException.h"

#include "TamLib/Models.h"
#include "TamLib/TreeObjects.h"
#include "tests/src/Calibration/ReportFiles.h"
#include "tests/support/OptionsOnly.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace fs = std::filesystem;
using namespace report_test;
using Vek_1_1::String;

namespace {

// The factory calibration's report kind, with one translated label.
class FactoryReport : public ReportCreator {
public:
    using ReportCreator::ReportCreator;
    void addTranslatedStrings() override { setAttrValue<String>(m_data, L"LabelOperator", String(L"Bediener")); }

protected:
    String cssPath() const override { return String(L"XMLToPDF\\XSLTReports\\OrvandineFactoryCalib\\FactoryCalibReport.css"); }
    String xslPath() const override { return String(L"XMLToPDF\\XSLTReports\\OrvandineFactoryCalib\\FactoryCalibReport.xsl"); }
};

ReportCreator::ContainerPtr resultContainer()
{
    ReportCreator::ContainerPtr result(new Tam::AttrContainer());
    result->init();
    setAttrValue<String>(result, L"Success", String(L"true"));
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
        if (const char* before = std::getenv("TMPDIR")) m_before = before;
        fs::create_directories(folder);
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolder()
    {
        if (m_before) ::setenv("TMPDIR", m_before->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> m_before;
};

std::chrono::system_clock::time_point fixed() { return std::chrono::system_clock::from_time_t(1435665909); }

} // namespace

TEST(ReportCreation, APdfFromAFolderWithShellCharactersIsA4AndRunsNothing)
{
    scratch_test::ScratchFolder scratch("creator");
    const fs::path odd = scratch.path() / "tmp dir \"quoted\" $(touch x)";
    const fs::path here = fs::current_path();
    fs::current_path(scratch.path());
    const TemporaryFolder tmp(odd);
    FactoryReport creator(resultContainer(), fixed);
    String pdf = text(odd / "Orvandine report $(touch x).pdf");
    const int made = creator.createPDF(pdf);
    fs::current_path(here);
    ASSERT_EQ(made, 0);

    EXPECT_EQ(pageSize(pdf.stringAnsi()), "595 x 842 pts (A4)");
    for (const fs::path& folder : {scratch.path(), odd, here}) EXPECT_FALSE(fs::exists(folder / "x")) << folder;
    // The temporary files stand in the odd folder, named by the creator's time.
    const std::string prefix = (odd / KyrTime::formatLocal(fixed(), "%Y%m%d%H%M%S").stringAnsi()).string();
    EXPECT_EQ(creator.xmlFile(), text(prefix + "report.xml"));
    EXPECT_TRUE(fs::is_regular_file(prefix + "report.html"));
    EXPECT_TRUE(fs::is_regular_file(odd / "FactoryCalibReport.css"));
    EXPECT_NE(contents(prefix + "report.xml").find("<Value name=\"LabelOperator\" type=\"String\">Bediener</Value>"),
              std::string::npos)
        << "the translated texts are added before the data is written";

    // The report's table reaches the page.
    const std::string page = firstPageText(pdf.stringAnsi());
    for (const char* shown : {"Factory camera calibration report", "Passed", "Sensor", "ORVANDINE_1B000042", "RMS",
                              "0.0412", "Camera 20", "FocalLength", "1402.75"})
        EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;
    // A picture of the first page.
    EXPECT_TRUE(Shell::run("/usr/bin/pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf.stringAnsi(),
                                                (scratch.path() / "report-page1").string()})
                    .succeeded());
    EXPECT_TRUE(fs::is_regular_file(scratch.path() / "report-page1.png"));

    // Again on the same creator: the same temporary names, overwritten.
    ASSERT_EQ(creator.createPDF(pdf), 0);
    int reports = 0;
    for (const auto& e : fs::directory_iterator(odd)) reports += e.path().string().ends_with("report.xml");
    EXPECT_EQ(reports, 1);
}

TEST(ReportCreation, FailuresAreResultsNotSilence)
{
    scratch_test::ScratchFolder scratch("creatorfail");
    const TemporaryFolder tmp(scratch.path() / "tmp");
    String pdf = text(scratch.path() / "no folder" / "r.pdf");
    FactoryReport creator(resultContainer(), fixed);
    EXPECT_EQ(creator.createPDF(pdf), 1) << "the converter cannot write there";
    FactoryReport empty(nullptr, fixed);
    String unused;
    EXPECT_EQ(empty.createHTML(unused), 1);

    class Unstyled : public ReportCreator {
    public:
        using ReportCreator::ReportCreator;

    protected:
        String cssPath() const override { return String(L"XMLToPDF/none.css"); }
        String xslPath() const override { return String(L"XMLToPDF/none.xsl"); }
    } unstyled(resultContainer(), fixed);
    EXPECT_EQ(unstyled.createHTML(unused), 1);
    EXPECT_TRUE(fs::is_regular_file(unstyled.xmlFile().stringAnsi())) << "the data is written first";
}

TEST(ReportCreation, ZoomFollowsTheScreen)
{
    EXPECT_EQ(ReportCreator::zoomFor(96), "1.333");
    EXPECT_EQ(ReportCreator::zoomFor(120), "1.667");
    EXPECT_EQ(ReportCreator::zoomFor(72), "1.000");
}

TEST(ReportCreation, CalibrationReportsGoIntoTheSavingLocation)
{
    EXPECT_TRUE(ReportCreator::getProjectDirCalibPath().isEmpty()) << "no plug-in options";
    tracking_test::OptionsOnly plugin;
    scratch_test::ScratchFolder scratch("calreports");
    const auto options = PluginServices::opts();
    auto codes = [] {
        std::vector<int> found;
        for (const auto& e : Tam::Models::instance().theRoot(-1)->exceptions()) found.push_back(e->code());
        return found;
    };
    const std::size_t before = codes().size();

    setOptionValue<bool>(*options, L"saveToSDCARD", true);
    EXPECT_TRUE(ReportCreator::getProjectDirCalibPath().isEmpty());
    setOptionValue<bool>(*options, L"saveToSDCARD", false);
    setOptionValue<String>(*options, L"projectsLocation", String(L""));
    EXPECT_TRUE(ReportCreator::getProjectDirCalibPath().isEmpty());
    const std::vector<int> reported = codes();
    ASSERT_EQ(reported.size(), before + 2);
    EXPECT_EQ(reported[before], 0x9800);
    EXPECT_EQ(reported[before + 1], 0x9801);

    setOptionValue<String>(*options, L"projectsLocation", text(scratch.path() / "projects"));
    EXPECT_EQ(ReportCreator::getProjectDirCalibPath(), text(scratch.path() / "projects" / "CalibrationReports"));
    EXPECT_TRUE(fs::is_directory(scratch.path() / "projects" / "CalibrationReports"));
}
