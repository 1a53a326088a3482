/*
 * Runs the bodies of three queued tasks, each keeping its outcome in m_result for the caller to
 * read afterwards.
 */
#include "src/Production/QualityFunctors.h"

#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/Production/FinalQualityCheck.h"
#include "src/Production/ProjectorConversion.h"
#include "src/Production/QualityReportTable.h"

#include "TamLib/AutoSaveBlocker.h"

#include <filesystem>

using Vek_1_1::String;

namespace Production {

void RunFQCAnalysis::call()
{
    // Lives until the function returns, so it covers finish() as well as run().
    const Tamv6m2p4i30t0::AutoSaveBlocker noAutosave;
    FinalQualityCheck check;
    m_result = resultNumber(check.run(m_sequence));
    KYR_LOG(5, " final quality check ended with %d, passed %d", m_result, check.passed() ? 1 : 0);
    // A failed finish() is only logged; m_result keeps what run() gave.
    if (!check.finish()) KYR_LOG(1, " the final quality check's log could not be written");
}

void FQCReport::call()
{
    const ProgressPieScope pie(String(L"Generate FQC Report..."));
    m_result = createReportTable(m_folder, String(L"FQCReport.attr"), String(L"FQCReport.txt"));
    if (m_result != 0) VgLogging::reportException(m_result, String(L""), String(L""));
}

void ConvertWithProjectorCalibration::call()
{
    // With a non-zero progress status nothing is converted and m_result stays -1.
    if (getProgressStatus() != 0) return;
    const ProgressPieScope pie(String(L"Preprocess ") + String(std::filesystem::path(m_path.view()).filename().wstring()));
    m_result = convertWithProjectorCalibration(m_path, kStride);
}

} // namespace Production
