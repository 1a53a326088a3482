// The shared report pieces: the label function, the common sheet's
// templates (through a small sheet that calls them on a fixture report) and
// the report pictures.
#include "src/Calibration/ReportLabels.h"
#include "src/Calibration/ReportPictures.h"
#include "src/Calibration/ReportTools.h"
#include "src/Calibration/XmlConverter.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/PluginServices.h"

#include "tests/src/Calibration/ReportFiles.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <regex>
#include <set>

namespace fs = std::filesystem;
using namespace report_test;
using Vek_1_1::String;

namespace {

// Set during static initialisation, so toolsFolder() has to work without any test fixture. The
// label scan reads the sheets from here, and the fixture copies the Common folder from here.
const fs::path kReports = ReportTools::toolsFolder() / "XSLTReports";

// The HTML without line breaks, non-breaking blanks as blanks.
std::string flat(std::string page)
{
    // The pair C2 A0 is the non-breaking blank U+00A0 in UTF-8. Both bytes are matched together
    // and become one blank, so a test can look for "0.041 mm" whichever blank the sheet puts
    // between number and unit.
    page = std::regex_replace(page, std::regex("\xC2\xA0"), " ");
    // Line breaks are deleted rather than turned into blanks, so tags the serialiser puts on
    // separate lines stand next to each other, as the table head expected further down needs. Two
    // words parted by nothing but a line break would run together.
    return std::regex_replace(page, std::regex("\n"), "");
}

// A sheet beside the report kinds that includes the common sheet and runs
// `body` on the report.
std::string sheetWith(const std::string& body)
{
    // `body` is pasted in unescaped, so it must be well-formed XSL by itself. It can use the xsl
    // and lbl prefixes because both are declared on the root element here.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:lbl="urn:kyr:report-labels">
  <xsl:include href="../Common/ReportCommon.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/"><html><body>)" +
           body + R"(</body></html></xsl:template>
</xsl:stylesheet>)";
}

// gtest builds a new fixture object for each test, so each one renders in a scratch folder of its
// own and the fixed file names below cannot collide between tests.
class CommonSheet : public ::testing::Test {
protected:
    // The report XML, the sheet in a kind folder of its own beside the
    // installed Common folder's copy, and the HTML made from both.
    std::string render(const std::string& xml, const std::string& body)
    {
        // The sheet includes "../Common/ReportCommon.xsl", which is resolved from the sheet's own
        // folder. Common and Kind must therefore be neighbours below this folder, or the include
        // fails.
        const fs::path kinds = scratch.path() / "XSLTReports";
        fs::create_directories(kinds / "Common");
        // Without overwrite_existing a second render() in the same test would throw, because the
        // files are already there from the first.
        fs::copy(kReports / "Common", kinds / "Common",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        writeText(kinds / "Kind" / "Kind.xsl", sheetWith(body));
        // Callers pass the root element only. The XML declaration is added here, since it is
        // allowed nowhere but at the very start of a document.
        writeText(scratch.path() / "run" / "report.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + xml);
        const fs::path html = scratch.path() / "run" / "report.html";
        XmlConverter converter;
        // The ASSERT macros need a function returning void, so a failed conversion is only
        // recorded here and the HTML is read all the same. The checks in the calling test then
        // fail as well.
        EXPECT_EQ(converter.applyXSLT(text(scratch.path() / "run" / "report.xml"), text(kinds / "Kind" / "Kind.xsl"),
                                      text(html)),
                  0);
        return flat(contents(html));
    }

    scratch_test::ScratchFolder scratch{"reportcommon"};
};

// Each argument is quoted twice: double quotes for the XML attribute and, inside them, single
// quotes that make it an XPath string. Without the inner quotes, nan would select an element of
// that name. An apostrophe in an argument would end the string early, so none may be passed.
std::string numberCall(const std::string& value, const std::string& unit, const std::string& pattern)
{
    return "<p><xsl:call-template name=\"number\"><xsl:with-param name=\"value\" select=\"'" + value +
           "'\"/><xsl:with-param name=\"unit\" select=\"'" + unit + "'\"/><xsl:with-param name=\"pattern\" select=\"'" +
           pattern + "'\"/></xsl:call-template></p>";
}

// Builds one row with the unit px and the pattern 0.00. An empty `limit`, `kind` or `passed` is
// still handed over, as an empty string, so the template has to treat empty like not given.
std::string summaryRow(const std::string& value, const std::string& limit, const std::string& kind,
                       const std::string& passed = "")
{
    return "<xsl:call-template name=\"summary-row\"><xsl:with-param name=\"label\" select=\"'Figure'\"/>"
           "<xsl:with-param name=\"value\" select=\"'" +
           value + "'\"/><xsl:with-param name=\"unit\" select=\"'px'\"/><xsl:with-param name=\"pattern\" select=\"'0.00'\"/>"
                   "<xsl:with-param name=\"limit\" select=\"'" +
           limit + "'\"/><xsl:with-param name=\"limit-kind\" select=\"'" + kind +
           "'\"/><xsl:with-param name=\"passed\" select=\"'" + passed + "'\"/></xsl:call-template>";
}

} // namespace

TEST(ReportLabels, EveryLabelASheetNamesHasATextAndNoTwoShareAnId)
{
    // insert() reports false in `second` when the id is already in the set, which is how a shared
    // id is caught.
    std::set<unsigned> ids;
    for (const ReportLabels::Label& label : ReportLabels::table()) {
        EXPECT_TRUE(ids.insert(label.id).second) << "id " << label.id << " twice";
        EXPECT_TRUE(ReportLabels::text(label.key).has_value()) << String(label.key).stringAnsi();
    }
    // An unknown key has to give no value. If text() returned something for every key, the checks
    // above and below could not fail.
    EXPECT_FALSE(ReportLabels::text(L"IDS_REPORT_NO_SUCH_LABEL").has_value());

    // Every key a shipped sheet asks for resolves.
    const std::regex call(R"(lbl:text\('(IDS_[A-Z0-9_]+)'\))");
    // The pattern finds literal keys in single quotes, such as lbl:text('IDS_REPORT_DATE'). A key
    // put together at run time would not be seen by this scan.
    int asked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kReports)) {
        if (entry.path().extension() != ".xsl") continue;
        // The regex iterators point into this string, so it needs a name and must outlive the loop
        // over the matches.
        const std::string sheet = contents(entry.path());
        for (std::sregex_iterator m(sheet.begin(), sheet.end(), call), end; m != end; ++m, ++asked)
            EXPECT_TRUE(ReportLabels::text(String(std::string_view((*m)[1].str())).view()).has_value())
                << (*m)[1].str() << " in " << entry.path().filename().string();
    }
    // Guards against a scan that passes because it found nothing, for instance when the folder
    // holds no sheets or the calls are spelled in another way.
    EXPECT_GT(asked, 0);
}

TEST(ReportLabels, AddToSetsOrCreatesEachLabelOnce)
{
    Vek_1_1::SmartPtr<Tam::AttrContainer> data(new Tam::AttrContainer());
    data->init();
    // Gives one of the two labels an old value beforehand, so the test covers replacing an
    // attribute as well as creating one.
    setAttrValue<String>(data, L"IDS_REPORT_SERIAL", String(L"stale"));
    const std::vector<ReportLabels::Label> labels{{L"IDS_REPORT_SERIAL", 53401}, {L"IDS_REPORT_DATE", 53402}};
    ReportLabels::addTo(*data, labels);
    ReportLabels::addTo(*data, labels);
    // The first call replaces the serial label and creates the date label. The second finds both,
    // so the count stays at 2 instead of growing to 4.
    EXPECT_EQ(data->customAttributeCount(), 2u);
    EXPECT_EQ(getAttrValue<String>(data, L"IDS_REPORT_SERIAL", String()), String(L"Serial number"));
    EXPECT_EQ(getAttrValue<String>(data, L"IDS_REPORT_DATE", String()), String(L"Date"));
}

TEST_F(CommonSheet, NumbersCarryUnitAndPrecisionOrSayWhyThereIsNone)
{
    // `shown` is looked for in the flattened page, and the angle brackets in it pin the edges of
    // the text. -0.0004 rounds to zero at three decimals, and ">0.000 mm" allows no minus sign
    // before it. ">11300<" allows neither a blank nor a unit after a figure that has none.
    struct Case {
        const char* value;
        const char* unit;
        const char* pattern;
        const char* shown;
    } cases[] = {
        {"0.0412345", "mm", "0.000", "0.041 mm"},
        {"1.23456", "px", "0.00", "1.23 px"},
        {"-0.0004", "mm", "0.000", ">0.000 mm"},
        {"11300", "", "0", ">11300<"},
        {"nan", "mm", "0.000", "not computed"},
        {"inf", "mm", "0.000", "not computed"},
        {"", "mm", "0.000", "not recorded"},
    };
    std::string body;
    for (const Case& c : cases) body += numberCall(c.value, c.unit, c.pattern);
    const std::string page = render("<Container name=\"r\"/>", body);
    for (const Case& c : cases) EXPECT_NE(page.find(c.shown), std::string::npos) << c.value << " -> " << c.shown;
    // XSLT 1.0 writes a failed number conversion as NaN and an endless one as Infinity. The inputs
    // are the lower-case nan and inf, so neither search can hit an echo of the input.
    EXPECT_EQ(page.find("NaN"), std::string::npos);
    EXPECT_EQ(page.find("Infinity"), std::string::npos);
}

TEST_F(CommonSheet, SummaryRowsJudgeFiguresAgainstTheirLimits)
{
    // The rows are the content of the `rows` parameter: each summary-row call is carried out
    // first, and summary-table receives the finished rows to put into its table. Their order here
    // is the order of the states expected below.
    const std::string body = "<xsl:call-template name=\"summary-table\"><xsl:with-param name=\"rows\">" +
                             summaryRow("0.25", "0.30", "max") + summaryRow("0.35", "0.30", "max") +
                             summaryRow("12000", "11300", "min") + summaryRow("9000", "11300", "min") +
                             summaryRow("0.35", "0.30", "max", "true") + summaryRow("", "0.30", "max") +
                             summaryRow("0.5", "", "") + "</xsl:with-param></xsl:call-template>";
    const std::string page = render("<Container name=\"r\"/>", body);
    std::vector<std::string> states;
    const std::regex row("<tr class=\"row-([a-z]+)\">");
    for (std::sregex_iterator m(page.begin(), page.end(), row), end; m != end; ++m) states.push_back((*m)[1].str());
    // With "max", 0.25 against 0.30 is within and 0.35 beyond; with "min", 12000 against 11300 is
    // within and 9000 beyond. The fifth row is 0.35 against 0.30 again, but its `passed` value
    // "true" outranks the comparison. An empty value gives "missing", an empty limit "none".
    EXPECT_EQ(states, (std::vector<std::string>{"within", "beyond", "within", "beyond", "within", "missing", "none"}));
    EXPECT_NE(page.find("at most <span class=\"number\">0.30 px"), std::string::npos);
    // The row's pattern and unit apply to the limit too, so 11300 is printed with two decimals.
    EXPECT_NE(page.find("at least <span class=\"number\">11300.00 px"), std::string::npos);
    EXPECT_NE(page.find("beyond limit"), std::string::npos);
    EXPECT_NE(page.find("no limit"), std::string::npos);
    EXPECT_NE(page.find("<th>Figure</th><th>Value</th><th>Limit</th><th>Check</th>"), std::string::npos);
}

TEST_F(CommonSheet, TitleBlockShowsEveryFieldOrThatItWasNotRecorded)
{
    // Title, version and verdict are string literals, while serial and date are selected from the
    // report. NoOperator matches nothing in the fixture, so the template gets an empty node set,
    // as it would from a report without that value.
    const std::string body = R"(<xsl:call-template name="title-block">
        <xsl:with-param name="title" select="'A report'"/>
        <xsl:with-param name="serial" select="/Container/Value[@name='Serial']"/>
        <xsl:with-param name="date" select="/Container/Value[@name='Date']"/>
        <xsl:with-param name="operator" select="/Container/Value[@name='NoOperator']"/>
        <xsl:with-param name="version" select="'7.1'"/>
        <xsl:with-param name="verdict" select="'failed'"/>
        <xsl:with-param name="verdict-detail" select="'RMS too large'"/></xsl:call-template>)";
    const std::string page = render(
        R"(<Container name="r"><Value name="Serial" type="String">ORV-17</Value><Value name="Date" type="String">2026-12-29 17:00</Value></Container>)",
        body);
    for (const char* shown : {"<h1>A report</h1>", "Orvandine hand-held scanner", "Serial number", "ORV-17",
                              "2026-12-29 17:00", "Software version", "7.1", "title-block verdict-failed",
                              "<span class=\"verdict-word\">Failed</span>", "RMS too large"})
        EXPECT_NE(page.find(shown), std::string::npos) << shown;
    // The operator was not recorded: the cell says so instead of staying empty.
    EXPECT_NE(page.find("<th>Operator</th><td><span class=\"missing\">not recorded</span></td>"), std::string::npos);
    // The labels are looked up by key, so a key that leaked onto the page instead of its text
    // would show up here.
    EXPECT_EQ(page.find("IDS_"), std::string::npos);
}

TEST_F(CommonSheet, LongListsBecomeATableWithTheirStatistics)
{
    // Produces "[1, 2, ..., 25]", one bracketed string. The template has to split it itself, since
    // XSLT 1.0 has no list type.
    std::string list = "[";
    for (int i = 1; i <= 25; ++i) list += std::to_string(i) + (i < 25 ? ", " : "]");
    const std::string body = "<xsl:call-template name=\"vector-table\"><xsl:with-param name=\"values\" select=\"'" + list +
                             "'\"/><xsl:with-param name=\"pattern\" select=\"'0'\"/><xsl:with-param name=\"columns\" "
                             "select=\"10\"/></xsl:call-template>";
    const std::string page = render("<Container name=\"r\"/>", body);
    // Count 25, minimum 1, mean 13, maximum 25.
    EXPECT_NE(page.find("<td class=\"number\">25</td>"), std::string::npos);
    // The brackets keep 1 from being found inside 10 or 13. The sum is 325, and 325 / 25 gives the
    // mean 13, shown without decimals because the pattern is 0.
    for (const char* stat : {">1<", ">13<", ">25<"}) EXPECT_NE(page.find(stat), std::string::npos) << stat;
    // Three rows, headed by the indexes 0, 10 and 20; the last one holds five numbers.
    for (const char* head : {"<th class=\"index\">0</th>", "<th class=\"index\">10</th>", "<th class=\"index\">20</th>"})
        EXPECT_NE(page.find(head), std::string::npos) << head;
    // A fourth head would mean a row without any numbers.
    EXPECT_EQ(page.find("<th class=\"index\">30</th>"), std::string::npos);
}

TEST_F(CommonSheet, APictureIsShownByItsKeyOrNamedAsMissing)
{
    // Four calls in one page: a key the report lists, a key it does not list together with a
    // reason, a note with one item, and a note whose items are empty.
    const std::string body = R"(<xsl:call-template name="picture"><xsl:with-param name="key" select="'residuals'"/>
        <xsl:with-param name="caption" select="'Residuals'"/></xsl:call-template>
      <xsl:call-template name="picture"><xsl:with-param name="key" select="'absent'"/>
        <xsl:with-param name="caption" select="'Heat map'"/><xsl:with-param name="reason" select="'no frames'"/></xsl:call-template>
      <xsl:call-template name="missing-note"><xsl:with-param name="items">
        <xsl:call-template name="missing-item"><xsl:with-param name="label" select="'Final test'"/>
          <xsl:with-param name="reason" select="'not run'"/></xsl:call-template></xsl:with-param></xsl:call-template>
      <xsl:call-template name="missing-note"><xsl:with-param name="items"/></xsl:call-template>)";
    const std::string page = render(R"(<Container name="r"><Container name="ReportPictures">
        <Value name="Folder" type="String">/x</Value><Value name="residuals" type="String">res.png</Value></Container></Container>)",
                                    body);
    // The listed file name is used as it stands; the Folder value "/x" is not put in front of it.
    EXPECT_NE(page.find("<img src=\"res.png\""), std::string::npos);
    EXPECT_NE(page.find("No picture: Heat map"), std::string::npos);
    EXPECT_NE(page.find("no frames"), std::string::npos);
    // Only the note with items is there.
    const std::size_t first = page.find("Missing from this report");
    EXPECT_NE(first, std::string::npos);
    // If the first search failed, `first` + 1 wraps round to 0 and this search covers the whole
    // page, so it stays well defined and the check above reports the failure.
    EXPECT_EQ(page.find("Missing from this report", first + 1), std::string::npos);
    EXPECT_NE(page.find("Final test"), std::string::npos);
    // The shared styles are copied beside the HTML.
    EXPECT_TRUE(fs::is_regular_file(scratch.path() / "run" / "htmlfiles" / "ReportCommon.css"));
}

TEST(ReportPicturesList, PicturesAreWrittenListedAndCopied)
{
    scratch_test::ScratchFolder scratch{"reportpictures"};
    Vek_1_1::SmartPtr<Tam::AttrContainer> report(new Tam::AttrContainer());
    report->init();
    const cv::Mat image(20, 30, CV_8UC3, cv::Scalar(10, 200, 30));
    EXPECT_TRUE(ReportPictures::add(*report, L"field", scratch.path() / "run", "field.png", image));
    EXPECT_TRUE(ReportPictures::add(*report, L"heat", scratch.path() / "run", "heat.png", image));
    // Unusable names, keys and images are refused and leave nothing listed.
    EXPECT_FALSE(ReportPictures::add(*report, L"up", scratch.path() / "run", "../up.png", image));
    EXPECT_FALSE(ReportPictures::add(*report, L"jpeg", scratch.path() / "run", "x.jpg", image));
    // The key Folder is refused because the list keeps an entry of its own under that name, as the
    // fixture of the picture test shows.
    EXPECT_FALSE(ReportPictures::add(*report, L"Folder", scratch.path() / "run", "f.png", image));
    EXPECT_FALSE(ReportPictures::add(*report, L"empty", scratch.path() / "run", "e.png", cv::Mat()));
    const Tam::AttrContainer* list = report->getField(String(ReportPictures::kContainer));
    // Has to be an ASSERT, because the pointer is dereferenced right below.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(getAttrValue<String>(*const_cast<Tam::AttrContainer*>(list), L"field", String()), String(L"field.png"));
    EXPECT_EQ(list->findAttribute(String(L"up")), nullptr);

    // heat.png stays listed but its file is gone. copyInto() must pass over it and count copied
    // files, not entries, hence 1 and not 2.
    fs::remove(scratch.path() / "run" / "heat.png");
    fs::create_directories(scratch.path() / "html");
    EXPECT_EQ(ReportPictures::copyInto(*report, scratch.path() / "html"), 1);
    EXPECT_TRUE(fs::is_regular_file(scratch.path() / "html" / "field.png"));
    EXPECT_FALSE(fs::exists(scratch.path() / "html" / "up.png"));
}
