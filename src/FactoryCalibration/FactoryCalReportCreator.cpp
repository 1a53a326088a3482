#include "src/FactoryCalibration/FactoryCalReportCreator.h"

using Vek_1_1::String;

FactoryCalReportCreator::FactoryCalReportCreator(ContainerPtr data, const KyrTime::WallClock& clock)
    : ReportCreator(std::move(data), clock)
{
}

int FactoryCalReportCreator::createReport(ContainerPtr data)
{
    if (!data)
        return 0;
    const auto* target = data->findAttr<Tam::Attr<String>>(String(L"PDFReportFileName"));
    String path = target ? target->value() : String(L"");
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
