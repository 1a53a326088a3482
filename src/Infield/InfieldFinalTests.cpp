// The in-field run's last phase: the tests of the improved calibration
// against the one the run started from, the decision, saving, the result
// messages and the complete log.
#include "src/Base/AttrAccess.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"
#include "src/Infield/InfieldCorrespondences.h"
#include "src/Infield/InfieldJudgement.h"
#include "src/Infield/InfieldLoopHelpers.h"
#include "src/Infield/InfieldPatternCompensation.h"
#include "src/Infield/InfieldRun.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/SyncMessageBox.h"

#include <cmath>
#include <filesystem>

namespace KyrInfield {

namespace Tam = Tamv6m2p4i30t0;

namespace {

constexpr unsigned kYesNoQuestion = 0x4 | 0x20;

double meanOf(const InFieldCalibrationReliability::Statistic& s) { return s.mean(); }

// Saves `c` as `path`, asking before an existing file is replaced; false when
// the user declines or the file cannot be written.
bool saveAsking(const VgCaptureCalibration& c, const String& path, const String& ident)
{
    // With the error code overload an unreadable path does not throw: exists() answers false, no
    // question is asked and the save goes ahead. A failure to create the folders is ignored here
    // as well; the result of saveFile decides.
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::path(path.wstr()), ec)) {
        const String question = String::format(resourceText(InfieldText::kReplaceQuestion).c_str(), ident.c_str());
        if (Tam::SyncMessageBoxUserDecide(question, kYesNoQuestion, 0) != Tam::MessageBoxAnswer::Yes)
            return false;
    }
    const std::filesystem::path folder = std::filesystem::path(path.wstr()).parent_path();
    std::filesystem::create_directories(folder, ec);
    return c.saveFile(path);
}

} // namespace

// Fits the wavelength scale to the test frames and hands it to the device together with the last
// frame's temperature. The pair comes back when the device takes it; without a live stream nothing
// is fitted, and an answer of 0 from the device also gives no value.
std::optional<VgOrvandine::SetPoint> writeWavelengthSetPoint(VgOrvandine& device, const VgCaptureCalibration& calibration,
                                                             const InFieldCalibrationDataAll& test)
{
    if (!device.isLiveStream())
        return std::nullopt;
    const auto w = fitWavelengthCompensation(calibration, test);
    const float tau = static_cast<float>(test.temperatureOfLastFrame());
    const VgOrvandine::SetPoint setPoint{tau, static_cast<float>(w.scale)};
    if (device.lastWavelengthAndTemperature(setPoint) == 0)
        return std::nullopt;
    return setPoint;
}

// Judges the working calibration in numbered tests, then stores the decision, saves or restores
// the device's calibration and writes the log. A failed test does not end the run: each adds its
// reason to `failure`, so the message can name several. Without an optimisation the tests are
// skipped and `failed` stays false.
void InfieldRun::finalTests()
{
    const String serial = m_device.getSerialNumber();
    bool failed = false;
    String failure;
    const auto fails = [&](const wchar_t* reason) {
        failed = true;
        failure += String(reason);
    };
    InFieldCalibrationDataAll test;
    test.boardMarkers = m_all.boardMarkers;

    if (m_optimisationRan) {
        // 1.
        retriangulate(m_workingCalib, test);
        const Analysis finalTest = analyse(test, m_workingCalib);
        KYR_LOG(1000, L"-------- numCorr ---------------------------------------------------------");
        for (const auto& [key, frame] : test.frames) {
            const auto plane = finalTest.planeStats.find(key);
            KYR_LOG(1000, L"after all TestAll fr %d numCorr: %d  dist %f plane: %f ", key, static_cast<int>(frame.dots0.size()),
                    plane == finalTest.planeStats.end() ? 0.0 : plane->second.first,
                    plane == finalTest.planeStats.end() ? 0.0 : plane->second.second.set().stdDev);
        }
        // 2. Projector tests.
        if (m_opt.doProjectorOptimization) {
            const auto& b = m_beforeProjector.projStats;
            const auto& f = finalTest.projStats;
            // A frame that had projector errors before must still have them now. The break keeps
            // the reason from being repeated for further missing frames.
            for (const auto& [key, e] : b)
                if (!f.count(key)) {
                    fails(L"\n(projector error frame existence)");
                    break;
                }
            InFieldCalibrationReliability::Statistic before, after;
            for (const auto& [key, e] : f) {
                const auto it = b.find(key);
                if (it == b.end())
                    continue;
                const double mb = meanOf(it->second.second), mf = meanOf(e.second);
                // The ratio is old error to new, so below 0.8 means the error grew to more than
                // 1.25 times: from 0.10 to 0.13 gives 0.77 and fails, from 0.10 to 0.12 gives 0.83
                // and passes. A mean of zero is left out of this test, which also avoids the
                // division, but still counts in the overall one.
                if (mb > 0 && mf > 0 && mb / mf < 0.8)
                    fails(L"\n(projector error per frame)");
                before.add(mb);
                after.add(mf);
            }
            // Compares means of the frame means, so a frame weighs the same whatever its point
            // count. A rise of up to 0.1 % is tolerated.
            if (before.mean() * 1.001 < after.mean())
                fails(L"\n(projector error overall)");
        }
        // 3.
        if (test.frames.size() < m_working.frames.size())
            fails(L"\n(projector calibration reduced frames)");
        // 4. Point counts.
        std::vector<Vek_1_1::Vec3d<double>> comparison;
        long total = 0;
        // Frames present in both sets are compared, and `total` sums the retriangulated points of
        // just those.
        for (const auto& [key, frame] : test.frames) {
            const auto it = m_working.frames.find(key);
            if (it == m_working.frames.end())
                continue;
            const double nT = static_cast<double>(frame.dots0.size()), nW = static_cast<double>(it->second.dots0.size());
            total += static_cast<long>(frame.dots0.size());
            // One row per frame: the length of the board's translation, the new point count and
            // the old one.
            comparison.push_back({cv::norm(frame.tvec), nT, nW});
            // An empty old frame fails before the division is reached. Otherwise 170 points left
            // of 200 give 0.85 and fail, while 190 give 0.95 and pass.
            if (nW <= 0 || nT / nW < 0.9)
                fails(L"\nframe <90% pts ");
        }
        setAttrValue<std::vector<Vek_1_1::Vec3d<double>>>(*m_results, String(L"FinalTest_NumTriangulatedPtsComparison"),
                                                          comparison);
        // 5.-6.
        const Analysis finalAnalysis = analyse(m_working, m_workingCalib);
        file(finalAnalysis, L"FinalTest_Stats");
        long original = 0;
        for (const auto& [key, e] : m_reference.planeStats)
            original += e.second.count();
        // The means are compared when the reference has more than 0.8 times as many points as the
        // test: 900 against 1000 is compared, 700 against 1000 is not. In the second case neither
        // branch runs, so no difference is stored and no failure is added.
        if (total > 0 && static_cast<double>(original) / static_cast<double>(total) > 0.8) {
            // The mean distance can lie on either side of the plane, so its size counts, not its
            // sign. Going from -0.0001 to 0.00035 gives 0.00025, above the limit of 0.0002, and
            // fails; a negative difference is an improvement.
            const double dm = std::abs(finalAnalysis.meanDistToPlaneStats.mean()) - std::abs(m_reference.meanDistToPlaneStats.mean());
            if (dm > 0.0002)
                fails(L"\noverall ptsToBoard dist pts worse ");
            setAttrValue<double>(*m_results, String(L"FinalTest_MeanDistToPlane"), dm);
            const double dn = finalAnalysis.normalizedRMSStats.mean() - m_reference.normalizedRMSStats.mean();
            if (dn > 0.0002)
                fails(L"\noverall normalizeRMS worse ");
            setAttrValue<double>(*m_results, String(L"FinalTest_NormalizedRMS"), dn);
        } else if (total == 0) {
            fails(L"\nno points after the optimization ");
        }
        // A start the capture could not judge gives no reference: the new calibration must pass on its own.
        if (!m_unjudged.isEmpty()) {
            const std::wstring missing = missingForJudgement(m_all, test);
            if (!missing.empty())
                fails((L"\n(" + missing + L" after the optimization)").c_str());
            if (exceedsLimits(finalAnalysis))
                fails(L"\n(the optimized calibration exceeds the limits)");
        }
        // The reason why the start could not be judged goes in front of the collected ones, which
        // is why this waits until the last test has run.
        if (failed && !m_unjudged.isEmpty())
            failure = String(L"\n(the calibration could not be verified: ") + m_unjudged + String(L")") + failure;
        m_resultText += String(failed ? L"\n Optimization failed." : L"\n Optimization succesful.");
        if (failed)
            m_resultText += failure;
    }

    // Decision and messages.
    setAttrValue<bool>(*m_results, String(L"OptimizationSuccesful"), !failed);
    // Taken before the device is given anything new, so that a refused or failed save can put it
    // back.
    VgCaptureCalibration saved;
    m_device.getCalibration(saved);
    // This case comes before the others: an inconsistent board keeps the old calibration even when
    // the tests passed.
    if (!m_consistency) {
        // The board was not seen accurately enough to judge a calibration: the
        // device keeps the one it had, in memory as on disk.
        setAttrValue<String>(*m_results, String(L"CalibrationResultMessage"),
                             String::format(resourceText(InfieldText::kInaccurateBoard).c_str(), serial.c_str()));
    } else if (m_needsOptimisation) {
        if (failed) {
            KYR_LOG(1, L"Infield calibration optimization failed.");
            KYR_LOG(5, L"In-field final tests failed:%ls", failure.c_str());
            String text = resourceText(InfieldText::kFailed);
            if (m_opt.showDeveloperOptions)
                text += failure;
            // The reasons reach the user's message just with the developer options on; the log
            // line above holds them either way.
            setAttrValue<String>(*m_results, String(L"CalibrationResultMessage"), text);
        } else {
            // The device gets the new calibration before the file is written, so the path where
            // saving fails has to undo it. The local `file` below hides the function of the same
            // name within this branch.
            m_device.setCalibration(m_workingCalib);
            const String file = m_device.getCaptureDeviceFile();
            KYR_LOG(5, L"Saving calibration to cameras folder as %s", file.c_str());
            if (!saveAsking(m_workingCalib, file, m_device.getCaptureDeviceIdent())) {
                KYR_LOG(5, L"Could not save calibration to %s or rejected by user", m_device.getCaptureDeviceIdent().c_str());
                // Declined or unwritable: memory goes back to the earlier calibration, and a flag
                // is stored in place of a result message.
                m_device.setCalibration(saved);
                setAttrValue<bool>(*m_results, String(L"NoCalibrationResultDlg"), true);
            } else {
                KYR_LOG(5, L"Saved calibration to %s", file.c_str());
                // Reached once the file is saved, so a rejected calibration leaves no set point on
                // the device. The attribute is stored just when the device took the pair.
                if (const auto setPoint = writeWavelengthSetPoint(m_device, m_workingCalib, test))
                    setAttrValue<Vek_1_1::SVec2d<double>>(*m_results, String(L"NewTemperatureWavelengthScale"),
                                                          {static_cast<double>(setPoint->first), setPoint->second});
                setAttrValue<String>(*m_results, String(L"CalibrationResultMessage"),
                                     String::format(resourceText(InfieldText::kRecalibrated).c_str(), serial.c_str()));
            }
        }
    } else {
        setAttrValue<String>(*m_results, String(L"CalibrationResultMessage"),
                             String::format(resourceText(InfieldText::kVerified).c_str(), serial.c_str()));
    }

    // End of the run.
    if (m_options)
        m_results->addField(m_options->duplicate(0), String(L"Options"), 16);
    // Read back from the device rather than taken from m_workingCalib, because after a failure or
    // a refused save the two can differ. The closing statistics thus describe the calibration in
    // effect.
    VgCaptureCalibration now;
    m_device.getCalibration(now);
    file(analyse(m_working, now), L"Stats at end of calibration.");
    setAttrValue<String>(*m_results, String(L"CompleteCalibrationResultMessage"), m_resultText);
    String log;
    m_files->getInfieldCalibCompleteLogOutputFile(log);
    KYR_LOG(1000, L" writing complete log to '%ls' ", log.c_str());
    // Everything meant for the log must be in m_results by now. A non-zero answer means the write
    // failed; it is logged and does not change the outcome of the run.
    if (KyrFile::write(*m_results, log, 2, true) != 0)
        KYR_LOG(1, L"Error writing log to %ls", log.c_str());
}

} // namespace KyrInfield
