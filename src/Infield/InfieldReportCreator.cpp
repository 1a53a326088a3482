/*
 * Supplies the in-field labels and style sheet paths to the general ReportCreator through its
 * overrides. createReport is the entry point: it takes the file name from the data, adds the
 * pictures to that same container and then lets a creator built on it write the PDF.
 */
#include "src/Infield/InfieldReportCreator.h"

#include "src/Base/PluginServices.h"
#include "src/Calibration/ReportLabels.h"
#include "src/Infield/InfieldReportPictures.h"

#include "TamLib/Attr.h"

#include <filesystem>

using Vek_1_1::String;

const std::vector<InfieldReportCreator::Label>& InfieldReportCreator::labels()
{
    // Built once, on the first call, so the returned reference stays valid afterwards. The ids are
    // not consecutive (53205 is followed by 53209), so an id cannot be derived from a label's
    // position.
    static const std::vector<Label> table{
        {L"IDS_INFIELDCAL_REPORT_TITLE", 53194},      {L"IDS_INFIELDCAL_REPORT_OVERALL_SUCCESS", 53195},
        {L"IDS_INFIELDCAL_REPORT_QUARN_VERSION", 53196}, {L"IDS_INFIELDCAL_REPORT_DATE", 53197},
        {L"IDS_INFIELDCAL_REPORT_BOARD", 53198},      {L"IDS_INFIELDCAL_REPORT_OPERATOR", 53199},
        {L"IDS_INFIELDCAL_REPORT_BOARD_DIST", 53200}, {L"IDS_INFIELDCAL_REPORT_MEA_DIST", 53201},
        {L"IDS_INFIELDCAL_REPORT_DIFFERENCE", 53202}, {L"IDS_INFIELDCAL_REPORT_PLANARITY", 53203},
        {L"IDS_INFIELDCAL_REPORT_NUMFRAMES", 53204},  {L"IDS_INFIELDCAL_REPORT_SIGNATURE", 53205},
        {L"IDS_INFIELDCAL_REPORT_SUCCESS", 53209},    {L"IDS_INFIELDCAL_REPORT_FAILED", 53210},
        {L"IDS_INFIELDCAL_REPORT_CALIB_OF", 53211},
    };
    return table;
}

InfieldReportCreator::InfieldReportCreator(ContainerPtr data, const KyrTime::WallClock& clock)
    : ReportCreator(std::move(data), clock)
{
}

void InfieldReportCreator::addTranslatedStrings()
{
    if (!m_data) return;
    std::vector<ReportLabels::Label> table;
    // Key and id are copied into the label type that ReportLabels::addTo takes.
    for (const Label& label : labels()) table.push_back({label.key, label.id});
    ReportLabels::addTo(*m_data, table);
}

int InfieldReportCreator::createReport(ContainerPtr data)
{
    String path = reportFileName(data);
    // Leaves before `data` is dereferenced for the pictures.
    if (path.isEmpty()) return 0;
    const std::filesystem::path pdf(path.stringAnsi());
    // Comes before createPDF so that the container already lists the pictures when the PDF is made
    // from it. For a PDF named "scan.pdf" the stem is "scan", and the pictures land in the PDF's
    // own folder as "scan_planarity.png" and "scan_projector.png".
    InfieldReportPictures::addTo(*data, pdf.parent_path(), pdf.stem().string());
    InfieldReportCreator creator(data);
    return creator.createPDF(path);
}

String InfieldReportCreator::cssPath() const
{
    return String(L"XMLToPDF\\XSLTReports\\OrvandineInfieldCalib\\InfieldCalibReport.css");
}

String InfieldReportCreator::xslPath() const
{
    return String(L"XMLToPDF\\XSLTReports\\OrvandineInfieldCalib\\InfieldCalibReport.xsl");
}
