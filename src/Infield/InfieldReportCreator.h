// The in-field calibration report: the report creator of the calibration
// core with the in-field labels (fifteen texts of the plug-in's string
// table, stored as String attributes of the report data under their keys)
// and the in-field style sheet ("XMLToPDF/XSLTReports/OrvandineInfieldCalib").
// Used on the thread of the calibrate command once the loop is done with the
// report data.
#pragma once

#include "src/Calibration/ReportCreator.h"

#include <vector>

class InfieldReportCreator : public ReportCreator {
public:
    struct Label {
        const wchar_t* key;
        unsigned id;
    };
    // The labels in the order they are added.
    static const std::vector<Label>& labels();

    explicit InfieldReportCreator(ContainerPtr data, const KyrTime::WallClock& clock = KyrTime::systemClock());

    // Sets or adds each label attribute (a String attribute of that name gets
    // the new text); nothing without report data.
    void addTranslatedStrings() override;

    // The report of a finished in-field run: a PDF at the data's
    // "PDFReportFileName" when it names one (0 then, else the creator's
    // failure code); nothing, and 0, when it is empty or missing.
    static int createReport(ContainerPtr data);

protected:
    Vek_1_1::String cssPath() const override;
    Vek_1_1::String xslPath() const override;
};
