/*
 * Supplies the report's style sheet paths and starts its PDF creation; a result container without
 * a report file name ends createReport with 0 before any creator is built.
 */
#include "src/FactoryCalibration/FactoryCalReportCreator.h"

using Vek_1_1::String;

FactoryCalReportCreator::FactoryCalReportCreator(ContainerPtr data, const KyrTime::WallClock& clock)
    : ReportCreator(std::move(data), clock)
{
}

int FactoryCalReportCreator::createReport(ContainerPtr data)
{
    String path = reportFileName(data);
    if (path.isEmpty())
        return 0;
    FactoryCalReportCreator creator(data);
    return creator.createPDF(path);
}

String FactoryCalReportCreator::cssPath() const
{
    return String(L"XMLToPDF\\XSLTReports\\OrvandineFactoryCalib\\FactoryCalibReport.css");
}

String FactoryCalReportCreator::xslPath() const
{
    return String(L"XMLToPDF\\XSLTReports\\OrvandineFactoryCalib\\FactoryCalibReport.xsl");
}
