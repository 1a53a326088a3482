/*
 * Takes a calibration report from XML through HTML to PDF and checks the files, log lines and
 * result codes on the way. The fixture lets the report service write an XML file; applyXSLT turns
 * it into HTML with the installed style sheet, and convertHtmlToPDF turns that HTML into a PDF, so
 * the PDF test has to run both in this order. Both calls give 0 on success and 1 on failure. Two
 * tests outside the fixture cover the filter for extra converter options and the dialog shown
 * while the converter tools are missing.
 */
#include "src/Calibration/XmlConverter.h"

#include "src/Base/VgCalibrationReport.h"
#include "src/Calibration/ReportTools.h"

#include "TamLib/HostSystem.h"
#include "TamLib/SyncMessageBox.h"
#include "tests/src/Calibration/ReportFiles.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/UiThreadHelpers.h"

#include <gtest/gtest.h>

#include <deque>

namespace fs = std::filesystem;
using namespace report_test;
using Vek_1_1::String;

namespace {

// Evaluated once during static initialisation, so it keeps the folder found at that moment even
// when a test later sets another application path.
const fs::path kSheet = ReportTools::toolsFolder() / "XSLTReports" / "CalibrationReport" / "CalibrationReport.xsl";

class XmlConversion : public ::testing::Test {
protected:
    void SetUp() override { Tam::Models::clearLog(); }

    // A report made by the report service.
    fs::path writeReport()
    {
        const fs::path xml = scratch.path() / "in" / "projCalibReport.xml";
        fs::create_directories(xml.parent_path());
        // The values belong between startService and stopService: the service is given the target
        // path here and collects what follows.
        VgCalibrationReport::startService(text(xml));
        VgCalibrationReport::setValue<String>(L"Success", String(L"true"));
        VgCalibrationReport::setValue<double>(L"ProjectorRMS", 0.0734);
        const auto beams = VgCalibrationReport::getService()->createAndAddSubContainer(L"Beams");
        setAttrValue<int>(*beams, L"Found", 11);
        // The file has to be complete after this call, because the callers hand its path straight
        // to the converter.
        VgCalibrationReport::stopService(true);
        return xml;
    }

    scratch_test::ScratchFolder scratch{"xmlconv"};
};

} // namespace

TEST_F(XmlConversion, AReportBecomesHtmlWithItsResources)
{
    const fs::path xml = writeReport();
    // Neither "out" nor "made here" exists yet, so the converter has to create both levels, and
    // the blank checks that such paths work.
    const fs::path html = scratch.path() / "out" / "made here" / "projCalibReport.html";
    XmlConverter converter;
    ASSERT_EQ(converter.applyXSLT(text(xml), text(kSheet), text(html)), 0);
    const std::string page = contents(html);
    EXPECT_NE(page.find("<table"), std::string::npos);
    EXPECT_NE(page.find("ProjectorRMS"), std::string::npos);
    // The report holds 0.0734; the search for "0.073" accepts the value rounded to three places as
    // well as the full one.
    EXPECT_NE(page.find("0.073"), std::string::npos);
    // A sub-container of the report becomes a section headed by its name.
    EXPECT_NE(page.find("<h2>Beams</h2>"), std::string::npos);
    EXPECT_NE(page.find("href=\"htmlfiles/report.css\""), std::string::npos);
    // The page links its styles by a relative path, so they have to be copied next to the HTML
    // file; otherwise it would open unstyled.
    EXPECT_TRUE(fs::is_regular_file(html.parent_path() / "htmlfiles" / "report.css"));
    // The styles every report shares come along.
    EXPECT_NE(page.find("href=\"htmlfiles/ReportCommon.css\""), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(html.parent_path() / "htmlfiles" / "ReportCommon.css"));
    // A second document on the same converter replaces the first.
    writeText(scratch.path() / "in" / "second.xml", "<Container name=\"\"><Value name=\"Only\" type=\"int\">3</Value></Container>");
    // Writes to the same HTML file, so the missing "ProjectorRMS" shows that neither the earlier
    // document nor the earlier output is left over.
    ASSERT_EQ(converter.applyXSLT(text(scratch.path() / "in" / "second.xml"), text(kSheet), text(html)), 0);
    EXPECT_EQ(contents(html).find("ProjectorRMS"), std::string::npos);
    EXPECT_NE(contents(html).find("Only"), std::string::npos);
}

TEST_F(XmlConversion, EachFailureIsLoggedAndGivesOne)
{
    const fs::path xml = writeReport();
    const fs::path out = scratch.path() / "out" / "r.html";
    writeText(scratch.path() / "bad.xml", "<Container><Value>unclosed</Container>");
    writeText(scratch.path() / "bad.xsl", "<xsl:stylesheet version=\"1.0\"");
    // Well-formed XML but no style sheet; it is reported with the same "could not be parsed"
    // message as the cut-off bad.xsl.
    writeText(scratch.path() / "plain.xsl", "<notXslt/>");
    // This sheet is valid and fails only while it runs, because the message element with
    // terminate="yes" ends the transformation. It reaches the last stage, which the other bad
    // sheets never do.
    writeText(scratch.path() / "stops.xsl",
              "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
              "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">no</xsl:message></xsl:template></xsl:stylesheet>");
    // A plain file at this place makes it impossible to create the parent folder of "file/r.html".
    writeText(scratch.path() / "file", "a file where a folder belongs");
    struct Case {
        fs::path xml, xsl, output;
        const wchar_t* message;
    };
    // Each entry breaks one input and leaves the others usable, so the expected message can only
    // come from that input. An existing folder given as the output, as in the fifth entry, is
    // refused like an empty name.
    const Case cases[] = {
        {"", kSheet, out, L"XML input file not found. Filename: "},
        {scratch.path() / "missing.xml", kSheet, out, L"XML input file not found. Filename: "},
        {xml, scratch.path() / "missing.xsl", out, L"XSLT input file not found. Filename: "},
        {xml, kSheet, "", L"Output filename could not be parsed. Filename="},
        {xml, kSheet, scratch.path(), L"Output filename could not be parsed. Filename="},
        {xml, kSheet, scratch.path() / "file" / "r.html", L"Output directory does not exist and can not be created."},
        {scratch.path() / "bad.xml", kSheet, out, L"bad.xml could not be parsed."},
        {xml, scratch.path() / "bad.xsl", out, L"bad.xsl could not be parsed."},
        {xml, scratch.path() / "plain.xsl", out, L"plain.xsl could not be parsed."},
        {xml, scratch.path() / "stops.xsl", out, L"XML File could not be transformed with the given XSLT."},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a count of one means this case wrote the message exactly
        // once.
        Tam::Models::clearLog();
        // A new converter for each case, so no document loaded earlier can stand in for one that
        // failed to load.
        XmlConverter converter;
        EXPECT_EQ(converter.applyXSLT(text(c.xml), text(c.xsl), text(c.output)), 1) << String(c.message);
        EXPECT_EQ(logged(c.message), 1) << String(c.message);
        EXPECT_FALSE(fs::exists(out)) << String(c.message);
    }
}

TEST_F(XmlConversion, AStyleSheetWithoutResourcesStillMakesItsHtml)
{
    const fs::path xml = writeReport();
    const fs::path sheet = scratch.path() / "sheets" / "own.xsl";
    writeText(sheet, R"xsl(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><html><body><xsl:value-of select="count(//Value)"/></body></html></xsl:template>
</xsl:stylesheet>)xsl");
    const fs::path html = scratch.path() / "out" / "own.html";
    XmlConverter converter;
    // The sheet's folder has no htmlfiles beside it. That costs only the log line checked below;
    // the conversion still counts as successful.
    EXPECT_EQ(converter.applyXSLT(text(xml), text(sheet), text(html)), 0);
    EXPECT_TRUE(fs::is_regular_file(html));
    EXPECT_EQ(logged(L"HTML files could not be copied."), 1);
}

TEST_F(XmlConversion, TheTransformationReadsAndWritesNothingElse)
{
    const fs::path secret = scratch.path() / "secret.txt";
    // The text serves as a marker: finding it in the page would mean that the entity had been
    // replaced by the file's content.
    writeText(secret, "SECRET-CONTENT");
    // An external entity in the data stays unresolved.
    writeText(scratch.path() / "entity.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE Container [ <!ENTITY x SYSTEM \"file://" +
                                                 secret.string() + "\"> ]>\n<Container name=\"r\"><Value name=\"a\" "
                                                 "type=\"String\">&x;</Value></Container>");
    const fs::path html = scratch.path() / "out" / "entity.html";
    XmlConverter converter;
    // Success is required before the search, because contents gives an empty string for a missing
    // file and the marker would be absent from that too.
    ASSERT_EQ(converter.applyXSLT(text(scratch.path() / "entity.xml"), text(kSheet), text(html)), 0);
    EXPECT_EQ(contents(html).find("SECRET"), std::string::npos);

    // A style sheet may neither read other files nor write any.
    const std::string head = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                             "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">"
                             "<xsl:template match=\"/\">";
    // The file it asks for exists and was read as input a moment ago, so the failure comes from
    // the refused access and not from a wrong path.
    writeText(scratch.path() / "reads.xsl",
              head + "<p><xsl:value-of select=\"document('" + (scratch.path() / "entity.xml").string() +
                  "')\"/></p></xsl:template></xsl:stylesheet>");
    writeText(scratch.path() / "writes.xsl", head + "<exsl:document href=\"" + (scratch.path() / "written.txt").string() +
                                                 "\" method=\"text\">x</exsl:document><p/></xsl:template></xsl:stylesheet>");
    for (const char* sheet : {"reads.xsl", "writes.xsl"}) {
        // The page from the transformation above is still there and would make the check for a
        // missing output fail. Removing a file that is already gone is no error.
        fs::remove(html);
        EXPECT_EQ(converter.applyXSLT(text(scratch.path() / "entity.xml"), text(scratch.path() / sheet), text(html)), 1)
            << sheet;
        EXPECT_FALSE(fs::exists(html)) << sheet;
    }
    // A result of 1 alone would not rule out that the file was written before the transformation
    // failed.
    EXPECT_FALSE(fs::exists(scratch.path() / "written.txt"));
}

TEST_F(XmlConversion, HtmlBecomesAnA4PdfInEitherOrientation)
{
    const fs::path xml = writeReport();
    const fs::path html = scratch.path() / "out" / "r.html";
    XmlConverter converter;
    ASSERT_EQ(converter.applyXSLT(text(xml), text(kSheet), text(html)), 0);
    const fs::path portrait = scratch.path() / "out" / "portrait.pdf";
    const fs::path landscape = scratch.path() / "out" / "landscape.pdf";
    ASSERT_EQ(converter.convertHtmlToPDF(text(html), text(portrait), false, String(L"")), 0);
    // Of the extra options, --grayscale is kept and --run-script is dropped with its value and
    // logged. A refused option does not stop the conversion.
    ASSERT_EQ(converter.convertHtmlToPDF(text(html), text(landscape), true, String(L"--grayscale --run-script x")), 0);
    // A4 is 210 x 297 mm, which is 595 x 842 points at 72 points to the inch; landscape swaps the
    // two.
    EXPECT_EQ(pageSize(portrait), "595 x 842 pts (A4)");
    EXPECT_EQ(pageSize(landscape), "842 x 595 pts (A4)");
    EXPECT_NE(firstPageText(portrait).find("ProjectorRMS"), std::string::npos);
    EXPECT_EQ(logged(L"PDF converter option '--run-script' is not allowed"), 1);

    // A conversion that cannot be made says so and leaves no file.
    EXPECT_EQ(converter.convertHtmlToPDF(text(scratch.path() / "none.html"), text(portrait), false, String(L"")), 1);
    EXPECT_EQ(pageSize(portrait), "595 x 842 pts (A4)") << "the earlier PDF is kept";
    const fs::path nowhere = scratch.path() / "no folder" / "r.pdf";
    // Unlike applyXSLT, this step does not create a missing output folder; it fails and leaves the
    // folder missing.
    EXPECT_EQ(converter.convertHtmlToPDF(text(html), text(nowhere), false, String(L"")), 1);
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
}

TEST(ConverterOptions, OnlyAllowedOptionsWithFittingValuesPass)
{
    struct Case {
        const wchar_t* extra;
        std::vector<std::string> allowed;
    };
    // The text is split at blanks, and an option that needs a value passes only together with a
    // fitting one. "1cm;touch" is refused whole, not cut down to 1cm; "--title -q" fails because
    // the next word is itself an option; "--dpi" at the end has nothing after it. Refusing one
    // option does not end the scan: --grayscale after "--allow /" still passes. Words that belong
    // to no option, such as bare paths, are dropped.
    const Case cases[] = {
        {L"", {}},
        {L"  --grayscale   -B 1.5cm  ", {"--grayscale", "-B", "1.5cm"}},
        {L"--zoom 1.25 --dpi 300 -O Landscape -s Letter", {"--zoom", "1.25", "--dpi", "300", "-O", "Landscape", "-s", "Letter"}},
        {L"--footer-center [page]/[topage] --title Report_2015", {"--footer-center", "[page]/[topage]", "--title", "Report_2015"}},
        {L"--enable-local-file-access --allow / --grayscale", {"--grayscale"}},
        {L"--run-script alert(1) --user-style-sheet /etc/passwd --cookie a b", {}},
        {L"-B 1cm;touch -T $(touch) --zoom `id`", {}},
        {L"/tmp/other.html /tmp/out.pdf", {}},
        {L"-O Sideways --title -q --dpi", {}},
        {L"--margin-top 10mm --no-outline", {"--margin-top", "10mm", "--no-outline"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ReportTools::allowedConverterOptions(String(c.extra)), c.allowed) << String(c.extra);
}

TEST(ConverterQuery, MissingToolsAskUntilTheUserDecides)
{
    scratch_test::ScratchFolder scratch("query");
    const fs::path program = scratch.path() / "host" / "kyr_host";
    writeText(program, "");
    // The tools are looked for beside the program, so this made-up path moves the search to
    // host/XMLToPDF in the scratch folder, where nothing exists yet.
    Tam::setApplicationFilePath(text(program));
    std::deque<int> answers;
    std::vector<std::string> shown;
    // Stands in for the message box. Questions get the next scripted answer and are recorded with
    // " ?" and their style; plain notices are answered with Ok and use up no answer. Each case
    // must therefore script one answer for every question it causes.
    Tam::setMessageBoxPresenter([&](const String& t, unsigned style, bool decide) {
        shown.push_back(t.stringAnsi() + (decide ? " ?" + std::to_string(style) : ""));
        if (!decide) return Tam::MessageBoxAnswer::Ok;
        const int a = answers.front();
        answers.pop_front();
        // The tools arrive while the third question is open.
        if (answers.empty() && a == Tam::MessageBoxAnswer::Yes) fs::create_directories(program.parent_path() / "XMLToPDF");
        return a;
    });
    struct Case {
        std::deque<int> answers;
        XmlConverter::QueryConverterInstallation result;
        const char* lastMessage;
    };
    // The third case has to stay last: its final Yes creates the tools folder, which would end the
    // dialog of the other cases before their first question and which the check after the loop
    // needs.
    const Case cases[] = {
        {{Tam::MessageBoxAnswer::Yes, Tam::MessageBoxAnswer::Yes, Tam::MessageBoxAnswer::No},
         XmlConverter::ContinueWithoutConverter, "Continuing without production tools. A report won't be generated!"},
        {{Tam::MessageBoxAnswer::Cancel}, XmlConverter::CancelCalibration, "Calibration was canceled!"},
        {{Tam::MessageBoxAnswer::Yes, Tam::MessageBoxAnswer::Yes}, XmlConverter::ConverterInstalled, nullptr},
    };
    for (const Case& c : cases) {
        answers = c.answers;
        shown.clear();
        XmlConverter::QueryConverterInstallation result{};
        // The query runs on a worker while this thread serves the user interface, as it would
        // during a calibration.
        ui_test::runOnWorkerServingUi([&] { result = XmlConverter::queryUserIfPDFConverterIsNotInstalled(); });
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(answers.empty());
        // Counted from the case, because the working copy has been emptied by now. The first case
        // gives three questions and one notice, so four texts; the last gives two and no notice.
        const std::size_t questions = c.answers.size();
        ASSERT_EQ(shown.size(), questions + (c.lastMessage ? 1 : 0));
        EXPECT_NE(shown[0].find("Production tools are not installed yet. (Orvandine production *.zip) Looking for "
                                "directory " + (program.parent_path() / "XMLToPDF").string() +
                                ". Do you wish to look for the directory again? ?35"),
                  std::string::npos)
            << shown[0];
        if (c.lastMessage) {
            EXPECT_EQ(shown.back(), c.lastMessage);
        }
    }
    // Installed: no question at all.
    shown.clear();
    ui_test::runOnWorkerServingUi([&] {
        EXPECT_EQ(XmlConverter::queryUserIfPDFConverterIsNotInstalled(), XmlConverter::ConverterInstalled);
    });
    EXPECT_TRUE(shown.empty());
    // The presenter refers to local variables of this test, so it must be taken out before they
    // go; the application path is global as well and is put back.
    Tam::setMessageBoxPresenter({});
    Tam::setApplicationFilePath(String(L""));
}
