// The PDF report of a multi-board factory camera calibration: the report
// creator of the calibration core on the run's result container with the
// factory style sheet ("XMLToPDF/XSLTReports/OrvandineFactoryCalib"); the
// factory report carries no translated texts. Used on the run's thread once
// the run is done with the result container.
#pragma once

#include "src/Calibration/ReportCreator.h"

class FactoryCalReportCreator : public ReportCreator {
public:
    explicit FactoryCalReportCreator(ContainerPtr data, const KyrTime::WallClock& clock = KyrTime::systemClock());

    void addTranslatedStrings() override {}

    // The report of a finished run: a PDF at the data's "PDFReportFileName"
    // when it names one (0 then, else the creator's failure code); nothing,
    // and no external program started, when it is empty or missing.
    static int createReport(ContainerPtr data);

protected:
    Vek_1_1::String cssPath() const override;
    Vek_1_1::String xslPath() const override;
};
