// The in-field report: its fifteen labels from the plug-in's string table,
// the report XML that holds them and the PDF the converter makes of it.
#include "src/Infield/InfieldReportCreator.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/PluginServices.h"
#include "src/Infield/InFieldCalibrationData.h"

#include "TamLib/Attr.h"
#include "tests/src/Calibration/ReportFiles.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;
using Vek_1_1::String;

namespace {

// In the order of InfieldReportCreator::labels(), because the test compares the two by index. A
// label added or moved there needs the same change here.
const wchar_t* const kTexts[] = {L"Report", L"On site calibration", L"QUARN program version",
                                 L"Date and time of calibration", L"Calibration plate No.", L"User",
                                 L"Target value of control marker distance", L"Measured control marker distance",
                                 L"Distance deviation to target value", L"Planarity @1m (1-sigma)",
                                 L"Number of frames ( recorded/used for calibration )", L"Signature of Operator",
                                 L"Successful", L"Failed", L"Calibration of Orvandine device No. "};

ReportCreator::ContainerPtr resultContainer(const fs::path& pdf)
{
    ReportCreator::ContainerPtr data(new Tam::AttrContainer());
    data->init();
    // The report is written to this path. Without the attribute createReport does nothing, as the
    // last test shows.
    setAttrValue<String>(data, L"PDFReportFileName", String(pdf.wstring()));
    setAttrValue<bool>(data, L"OptimizationSuccesful", true);
    setAttrValue<double>(data, L"FinalTest_NormalizedRMS", 0.00031);
    // A capture without frames is enough: the PoseQualities entry is still expected in the XML.
    InFieldCalibrationDataAll capture;
    addPoseQualities(data.get(), capture);
    return data;
}

int labelCount(const Tam::AttrContainer& data)
{
    int n = 0;
    // Counts a label when it is present as a string attribute, whatever its text; the comparison
    // adds 0 or 1.
    for (const auto& label : InfieldReportCreator::labels()) n += data.findAttr<Tam::Attr<String>>(String(label.key)) != nullptr;
    return n;
}

} // namespace

TEST(InfieldReport, LabelsComeFromTheStringTable)
{
    ASSERT_EQ(InfieldReportCreator::labels().size(), 15u);
    ReportCreator::ContainerPtr data(new Tam::AttrContainer());
    data->init();
    // One attribute that is not a label and has to survive, and below it a label that already has
    // a value and has to be overwritten.
    setAttrValue<String>(data, L"IDS_INFIELDCAL_REPORT_USER_SET", String(L"x"));
    setAttrValue<String>(data, L"IDS_INFIELDCAL_REPORT_OPERATOR", String(L"an earlier value"));
    InfieldReportCreator creator(data);
    creator.addTranslatedStrings();
    creator.addTranslatedStrings();  // again: overwritten, not repeated
    EXPECT_EQ(labelCount(*data), 15);
    // Two attributes were set before. One of them is a label and is overwritten, so the first call
    // adds 14 and the second none: 2 + 14 = 16.
    EXPECT_EQ(data->customAttributeCount(), 16u);
    for (std::size_t i = 0; i < 15; ++i) {
        const auto* a = data->findAttr<Tam::Attr<String>>(String(InfieldReportCreator::labels()[i].key));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->value(), String(kTexts[i])) << i;
    }
}

TEST(InfieldReport, XmlWithTheLabelsAndAPdf)
{
    scratch_test::ScratchFolder scratch("infieldreport");
    const fs::path tmp = scratch.path() / "tmp";
    // The folder must exist before TMPDIR points to it. Sending temporary files to a folder of the
    // test's own lets it list whatever is left behind.
    fs::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    // Outside the temporary folder, so the finished PDF is not counted as a leftover.
    const fs::path pdf = scratch.path() / "InfieldReport.pdf";
    const ReportCreator::ContainerPtr data = resultContainer(pdf);
    {
        // The data as XML, in the creator's own folder below the temporary folder.
        InfieldReportCreator creator(data);
        creator.addTranslatedStrings();
        String unused;
        // Zero means success. The returned string is not looked at; the test reads the XML file
        // instead.
        ASSERT_EQ(creator.createHTML(unused), 0);
        const fs::path xml(creator.xmlFile().stringAnsi());
        // The file sits in a folder of its own below the temporary one, so two steps up lead back
        // there.
        EXPECT_EQ(xml.parent_path().parent_path(), tmp);
        // Read while the creator is still alive, because its folder is gone once the block ends.
        const std::string text = report_test::contents(xml);
        for (const auto& label : InfieldReportCreator::labels()) {
            const std::string key = String(label.key).stringAnsi();
            EXPECT_NE(text.find("<Value name=\"" + key + "\" type=\"String\">"), std::string::npos) << key;
        }
        EXPECT_NE(text.find("PoseQualities"), std::string::npos);
    }
    // What is left there, but the runtime folder the converter's toolkit makes for itself.
    const auto left = [&] {
        // Lists the folder afresh on every call, as it is checked both after the creator's end and
        // after a full report.
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(tmp))
            if (!e.path().filename().string().starts_with("runtime-")) found.push_back(e.path());
        return found;
    };
    EXPECT_TRUE(left().empty()) << "the creator's folder goes with it";
    // The container already holds the labels from the block above; adding them again overwrites
    // them, so it can be reused.
    ASSERT_EQ(InfieldReportCreator::createReport(data), 0);
    EXPECT_TRUE(left().empty()) << "a report leaves nothing in the temporary folder";
    ::unsetenv("TMPDIR");
    ASSERT_TRUE(fs::is_regular_file(pdf));
    // A4 in points of 1/72 inch: 210 mm / 25.4 * 72 is about 595.
    EXPECT_EQ(report_test::pageSize(pdf.string()), "595 x 842 pts (A4)");

    const std::string page = report_test::firstPageText(pdf.string());
    // A sample of the texts, taken from the page itself, shows that the labels get through the
    // conversion and not just into the XML.
    for (const char* shown : {"On site calibration", "Report", "Successful", "Planarity @1m (1-sigma)", "Signature of Operator"})
        EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;

    // No file name: no report, and no failure.
    ReportCreator::ContainerPtr unnamed(new Tam::AttrContainer());
    unnamed->init();
    EXPECT_EQ(InfieldReportCreator::createReport(unnamed), 0);
    // No labels were added, so the call returns before it touches the data.
    EXPECT_EQ(labelCount(*unnamed), 0);
}
