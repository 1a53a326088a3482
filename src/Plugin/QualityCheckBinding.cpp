/*
 * Creates the production functors behind the quality-check commands and finds their report folder.
 * The functors are only built here; running them is left to the caller, which receives them as
 * generic functors.
 */
#include "src/Plugin/QualityCheckBinding.h"

#include "src/Base/VgCalibrationFileBase.h"
#include "src/Production/QualityFunctors.h"

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

class ProductionQualityCheck final : public QualityCheckRuns {
public:
    SmartPtr<Tam::GenericFunctor> check(SmartPtr<Tam::Sequence> sequence) const override
    {
        return SmartPtr<Tam::GenericFunctor>(new Production::RunFQCAnalysis(std::move(sequence)));
    }
    SmartPtr<Tam::GenericFunctor> reportTable(const String& folder) const override
    {
        return SmartPtr<Tam::GenericFunctor>(new Production::FQCReport(folder));
    }
    SmartPtr<Tam::GenericFunctor> conversion(const String& recording) const override
    {
        return SmartPtr<Tam::GenericFunctor>(new Production::ConvertWithProjectorCalibration(recording));
    }
    String reportFolder() const override
    {
        VgCalibrationFileBase files;
        // An empty string tells the caller that the calibration root could not be determined.
        if (files.init(false) != 0) return String(L"");
        return String(files.getRootPath().path().wstring());
    }
};

} // namespace

const QualityCheckRuns& productionQualityCheck()
{
    // Built on the first call and kept until the process ends, so the pointer installed in the
    // service slot stays valid.
    static const ProductionQualityCheck runs;
    return runs;
}
