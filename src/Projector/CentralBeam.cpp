// Which long beam is the zero-order (central) beam: the projector is re-aimed along it.
#include "src/Projector/VgProjector.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "DurableFile/DurableFile.h"
#include "src/Base/PluginOption.h"
#include "src/Base/VgCalibrationReport.h"
#include "src/Base/VgLogging.h"
#include "src/Projector/MissingCentralBeam.h"
#include "src/Projector/ProjectorOptions.h"
#include "src/Projector/SymmetryDecision.h"

namespace Kyr::Projector {

namespace {

using Entry = std::pair<int, double>; // candidate index, value

void sortByValue(std::vector<Entry>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.second < b.second; });
}

// Scales the values so that they average 1; equal values (all 1) when they
// sum to nothing or do not sum to a number: they then tell no candidate apart.
void normalise(std::vector<double>& values)
{
    double sum = 0.0;
    for (const double v : values)
        sum += v;
    const double n = static_cast<double>(values.size());
    for (double& v : values)
        v = sum > 0.0 && std::isfinite(sum) ? v * n / sum : 1.0;
}

} // namespace

bool VgProjector::rotateProjectorToBeamAndProject()
{
    std::vector<LaserBeam>& list = getUsedBeams();
    if (static_cast<int>(list.size()) < minBrightBeams)
        return false;
    const SensorPtr prototype = projectorSensor->duplicate();

    const int hw = centerBeamWindowWidth / 2, hh = centerBeamWindowHeight / 2;
    const float x0 = static_cast<float>(centerBeamWindowX - hw), x1 = static_cast<float>(centerBeamWindowX + hw);
    const float y0 = static_cast<float>(centerBeamWindowY - hh), y1 = static_cast<float>(centerBeamWindowY + hh);
    std::vector<cv::Point2f> candidates;
    std::vector<Entry> brightness, occurrence;
    for (const LaserBeam& b : list) {
        if (!b.isLong || b.x < x0 || b.x > x1 || b.y < y0 || b.y > y1)
            continue;
        const int index = static_cast<int>(candidates.size());
        candidates.emplace_back(b.x, b.y);
        std::vector<double> values;
        double sum = 0.0;
        for (const DotInfoType& d : b.dotInfos) {
            values.push_back(d.brightness);
            sum += d.brightness;
        }
        std::sort(values.begin(), values.end());
        const int n = static_cast<int>(values.size());
        const double mean = n > 0 ? sum / n : 0.0;
        const double median = n > 0 ? values[static_cast<std::size_t>(n / 2)] : 0.0;
        KYR_LOG(1000, L" dot at x %f y %f  brightness: mean %f median %f (%d)", b.x, b.y, mean, median, n);
        brightness.emplace_back(index, median);
        occurrence.emplace_back(index, static_cast<double>(b.points.size()));
    }
    sortByValue(brightness);
    sortByValue(occurrence);

    const int measuredCandidates = static_cast<int>(candidates.size());
    const int fill = tryFillMissingCentralBeam(candidates);
    const int added = static_cast<int>(candidates.size()) - measuredCandidates;

    int selected = -1;
    bool useWindow = pluginOption<bool>(L"ProjectorCalCenterBeamUseWindowCenter", false);
    if (!useWindow && options)
        if (auto* a = options->findAttr<Tam::Attr<bool>>(Vek_1_1::String(L"ProjectorCalCenterBeamUseWindowCenter")))
            useWindow = a->value();
    if (useWindow) {
        const float px = options ? static_cast<float>(storedWindowPosition(*options, L"ProjectorCalCenterBeamWindowPositionX")) : 0.0f;
        const float py = options ? static_cast<float>(storedWindowPosition(*options, L"ProjectorCalCenterBeamWindowPositionY")) : 0.0f;
        KYR_LOG(1000, L"projcal search at pos %f %f ", px, py);
        double nearest = std::numeric_limits<double>::infinity();
        for (int i = 0; i < static_cast<int>(candidates.size()); ++i) {
            const cv::Point2f c = candidates[static_cast<std::size_t>(i)];
            KYR_LOG(1000, L" projcal check cand %d at %f %f ", i, c.x, c.y);
            const float dx = c.x - px, dy = c.y - py;
            const double d = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
            if (d < nearest) {
                nearest = d;
                selected = i;
            }
        }
        if (selected >= 0) {
            KYR_LOG(1000, L"projcal set center beam to %f %f ", candidates[static_cast<std::size_t>(selected)].x,
                    candidates[static_cast<std::size_t>(selected)].y);
            // A filled-in centre has no measured beam: step 3 must add it.
            centralBeamFilled = selected >= measuredCandidates ? 1 : 0;
        }
    }

    // Score pick: needs a runner-up, so two candidates or more.
    const int N = static_cast<int>(candidates.size());
    if (selected < 0 && added == 0 && N >= 2) {
        std::vector<double> b(static_cast<std::size_t>(N), 0.0), o(static_cast<std::size_t>(N), 1.0),
            s(static_cast<std::size_t>(N), 0.0);
        double m = 0.0, m2 = 0.0;
        for (std::size_t i = 1; i < brightness.size(); ++i) {
            m += brightness[i].second;
            m2 += brightness[i].second * brightness[i].second;
        }
        const double rest = static_cast<double>(brightness.size() - 1);
        m /= rest;
        const double sd = std::sqrt(std::max(0.0, m2 / rest - m * m));
        std::vector<double> bs;
        for (const Entry& e : brightness)
            bs.push_back(sd > 0.0 ? std::abs(e.second - m) / sd : 0.0);
        normalise(bs);
        for (std::size_t i = 0; i < brightness.size(); ++i) {
            const int k = brightness[i].first;
            b[static_cast<std::size_t>(k)] = bs[i];
            KYR_LOG(1000, L" idx %d: x: %.2f y: %.2f  brightness: %f  relative dist: %f ", k, candidates[static_cast<std::size_t>(k)].x,
                    candidates[static_cast<std::size_t>(k)].y, brightness[i].second, bs[i]);
        }
        double om = 0.0;
        for (std::size_t i = 1; i < occurrence.size(); ++i)
            om += occurrence[i].second;
        om /= rest;
        std::vector<double> os;
        for (const Entry& e : occurrence) {
            const double r = e.second > 0.0 ? om / e.second : 1.0;
            os.push_back(r < 1.0 && r > 0.0 ? 1.0 / r : r);
        }
        normalise(os);
        for (std::size_t i = 0; i < occurrence.size(); ++i) {
            const int k = occurrence[i].first;
            o[static_cast<std::size_t>(k)] = os[i];
            KYR_LOG(1000, L" idx %d: x: %.2f y: %.2f  occurences: %f  relative occurence: %f ", k, candidates[static_cast<std::size_t>(k)].x,
                    candidates[static_cast<std::size_t>(k)].y, occurrence[i].second, os[i]);
        }
        std::vector<int> counts(static_cast<std::size_t>(N), 0);
        for (int i = 0; i < N; ++i) {
            int matches = 0;
            getPointSymmetryRmsByCoordinate(prototype, candidates[static_cast<std::size_t>(i)], matches);
            counts[static_cast<std::size_t>(i)] = matches;
            s[static_cast<std::size_t>(i)] = matches;
        }
        normalise(s);
        for (int i = 0; i < N; ++i)
            KYR_LOG(1000, L"idx %d  symmetry check  x= %f y= %f matches %d  relative symmetry matches= %f", i,
                    candidates[static_cast<std::size_t>(i)].x, candidates[static_cast<std::size_t>(i)].y,
                    counts[static_cast<std::size_t>(i)], s[static_cast<std::size_t>(i)]);
        std::vector<Entry> scores;
        double total = 0.0;
        for (int i = 0; i < N; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            scores.emplace_back(i, b[k] * b[k] * o[k] * o[k] + s[k] * s[k]);
            total += scores.back().second;
        }
        sortByValue(scores);
        for (Entry& e : scores) {
            e.second = total > 0.0 ? e.second / total : 0.0;
            KYR_LOG(1000, L" idx %d: x: %.2f y: %.2f  overall score %f ", e.first, candidates[static_cast<std::size_t>(e.first)].x,
                    candidates[static_cast<std::size_t>(e.first)].y, e.second);
        }
        if (scores[static_cast<std::size_t>(N - 1)].second > 1.33 * scores[static_cast<std::size_t>(N - 2)].second)
            selected = scores[static_cast<std::size_t>(N - 1)].first;
    }

    if (selected < 0 && fill != 2) {
        std::vector<SymmetryRecord> records;
        int bestSoFar = 0;
        for (int i = 0; i < N; ++i) {
            const cv::Point2f c = candidates[static_cast<std::size_t>(i)];
            int matches = 0;
            const double rms = getPointSymmetryRmsByCoordinate(prototype, c, matches);
            records.push_back({i, rms, matches});
            KYR_LOG(1000, L"new symmetry candidate  index= %d x= %f y= %f rms= %f matches= %d", i, c.x, c.y, rms, matches);
            if (matches >= bestSoFar) {
                bestSoFar = matches;
                KYR_LOG(1000, L"better symmetry candidate  index=%d x=%f y=%f rms=%f matches=%d", i, c.x, c.y, rms, matches);
            }
        }
        const SymmetryDecision d = decideBySymmetry(records);
        KYR_LOG(5, L"Num matches best beam is %d, num matches 2nd best is %d. Ratio is %f", d.bestCount, d.secondCount,
                d.ratio);
        VgCalibrationReport::setValue<Vek_1_1::String>(L"CenterBeamIdentification",
                                                       Vek_1_1::String(L"By symmetry check as following:"));
        VgCalibrationReport::setValue<int>(L"Step2NumSymmetriesBest", d.bestCount);
        VgCalibrationReport::setValue<double>(L"Step2RmsSymmetriesBest",
                                              d.best >= 0 ? records[static_cast<std::size_t>(d.best)].rms : -1.0);
        VgCalibrationReport::setValue<int>(L"Step2NumSymmetries2ndBest", d.secondCount);
        VgCalibrationReport::setValue<double>(L"Step2RmsSymmetries2ndBest",
                                              d.second >= 0 ? records[static_cast<std::size_t>(d.second)].rms : -1.0);
        if (d.best >= 0) {
            VgCalibrationReport::setValue<double>(L"Step2CentralDotPosX", candidates[static_cast<std::size_t>(d.best)].x);
            VgCalibrationReport::setValue<double>(L"Step2CentralDotPosY", candidates[static_cast<std::size_t>(d.best)].y);
        }
        VgCalibrationReport::setValue<double>(L"Step2BestTo2ndRatio", d.ratio);
        VgCalibrationReport::setValue<double>(L"Step2BestTo2ndRatioMin", SymmetryDecision::kMinRatio);
        if (outputPath.length() > 0)
            durable::writeText(std::filesystem::path(outputPath.stringAnsi()) / "symmetryRmsDistribution.csv",
                               symmetryTableText(records, candidates));
        if (d.tooFew())
            KYR_LOG(5, L"beam index is %d. Number of symmetry matches is %d Error!", d.best, d.bestCount);
        if (!d.ratioPasses())
            KYR_LOG(5, L"Ratio %d/%d=%f smaller than %f. ", d.bestCount, d.secondCount, d.ratio,
                    static_cast<double>(SymmetryDecision::kMinRatio));
        if (d.accepted()) {
            selected = d.best;
            centralBeamFilled = d.best >= measuredCandidates ? 1 : 0;
        }
    }
    if (selected < 0) {
        if (fill != 2)
            return false;
        selected = N - 1;
        centralBeamFilled = 1;
    }

    const cv::Point2f chosen = candidates[static_cast<std::size_t>(selected)];
    KYR_LOG(1000, L" Projector calibration rotated to x: %f  y: %f", chosen.x, chosen.y);
    rotateProjectorToCenter(chosen, nullptr);
    updateProjections(list, nullptr);
    return true;
}

} // namespace Kyr::Projector
