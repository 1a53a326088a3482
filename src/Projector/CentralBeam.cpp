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

// Sorts ascending and stably, so equal values stay in candidate order. meanWithoutFirst relies on
// the smallest entry standing first, and pickByScore reads its winner and runner-up from the end.
void sortByValue(std::vector<VgProjector::Ranked>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
}

// Scales the values so that they average 1; equal values (all 1) when they
// sum to nothing or not to a number: they then tell no candidate apart.
void normalise(std::vector<double>& values)
{
    double sum = 0.0;
    for (const double v : values)
        sum += v;
    const double n = static_cast<double>(values.size());
    for (double& v : values)
        v = sum > 0.0 && std::isfinite(sum) ? v * n / sum : 1.0;
}

// Mean of the values of a sorted list without its first (smallest) entry.
double meanWithoutFirst(const std::vector<VgProjector::Ranked>& list, double* meanOfSquares = nullptr)
{
    // For the sorted values 10, 20, 40 the sum runs over 20 and 40: the mean is 30 and the mean of
    // squares 1000, from which the caller gets a variance of 1000 - 900 = 100. A list of one entry
    // gives 0.
    double m = 0.0, m2 = 0.0;
    for (std::size_t i = 1; i < list.size(); ++i) {
        m += list[i].second;
        m2 += list[i].second * list[i].second;
    }
    const double n = list.size() > 1 ? static_cast<double>(list.size() - 1) : 1.0;
    if (meanOfSquares)
        *meanOfSquares = m2 / n;
    return m / n;
}

} // namespace

// Tries three ways to name the central beam, in a fixed order: the window centre option, the
// combined score, the symmetry count. Each returns an index into candidates, or -1 to pass the
// choice on. A false result means too few used beams or no accepted candidate.
bool VgProjector::rotateProjectorToBeamAndProject()
{
    std::vector<LaserBeam>& list = getUsedBeams();
    if (static_cast<int>(list.size()) < minBrightBeams)
        return false;
    const SensorPtr prototype = projectorSensor->duplicate();

    std::vector<cv::Point2f> candidates;
    std::vector<Ranked> brightness, occurrence;
    collectCandidates(candidates, brightness, occurrence);
    const int measured = static_cast<int>(candidates.size());
    // The call may append a centre that was not measured. The size before it is kept in measured,
    // so an index at or beyond that marks an added candidate.
    const int fill = tryFillMissingCentralBeam(candidates);
    const bool added = static_cast<int>(candidates.size()) > measured;

    int selected = pickNearestWindowCentre(candidates, measured);
    // The score needs a brightness and an observation count for each candidate. An added centre
    // has neither, so the score is left out as soon as the list has grown.
    if (selected < 0 && !added)
        selected = pickByScore(candidates, brightness, occurrence, prototype);
    // A fill result of 2 skips the symmetry decision: if the window option picked nothing, the
    // last candidate is taken directly.
    if (selected < 0 && fill != 2)
        selected = pickBySymmetry(candidates, measured, prototype);
    if (selected < 0) {
        if (fill != 2)
            return false;
        selected = static_cast<int>(candidates.size()) - 1;
        centralBeamFilled = 1;
    }

    const cv::Point2f chosen = candidates[static_cast<std::size_t>(selected)];
    KYR_LOG(1000, L" Projector calibration rotated to x: %f  y: %f", chosen.x, chosen.y);
    rotateProjectorToCenter(chosen, nullptr);
    updateProjections(list, nullptr);
    return true;
}

// Fills the three lists from the long used beams inside the centre window. Each Ranked pairs a
// candidate index with a value; the index leads back to the candidate once the two lists have been
// sorted separately.
void VgProjector::collectCandidates(std::vector<cv::Point2f>& candidates, std::vector<Ranked>& brightness,
                                    std::vector<Ranked>& occurrence) const
{
    // Integer halves: a width of 101 centred on 640 gives 50 and a window from 590 to 690, with
    // both borders included by the test below.
    const int hw = centerBeamWindowWidth / 2, hh = centerBeamWindowHeight / 2;
    const float x0 = static_cast<float>(centerBeamWindowX - hw), x1 = static_cast<float>(centerBeamWindowX + hw);
    const float y0 = static_cast<float>(centerBeamWindowY - hh), y1 = static_cast<float>(centerBeamWindowY + hh);
    for (const LaserBeam& b : usedBeams()) {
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
        // Takes the upper middle value for an even count: 1, 2, 3, 9 gives 3, where the mean 3.75
        // is pulled up by the single 9. The median ranks the candidate; the mean is only logged. A
        // beam without dots counts as 0.
        const double median = n > 0 ? values[static_cast<std::size_t>(n / 2)] : 0.0;
        KYR_LOG(1000, L" dot at x %f y %f  brightness: mean %f median %f (%d)", b.x, b.y, mean, median, n);
        brightness.emplace_back(index, median);
        occurrence.emplace_back(index, static_cast<double>(b.points.size()));
    }
    sortByValue(brightness);
    sortByValue(occurrence);
}

// Picks the candidate closest to the stored window position if the option is on. Added centres
// take part too, and there is no upper limit on the distance.
int VgProjector::pickNearestWindowCentre(const std::vector<cv::Point2f>& candidates, int measured)
{
    constexpr OptionKey<bool> option(L"ProjectorCalCenterBeamUseWindowCenter");
    const Vek_1_1::String key(option.name());
    bool on = pluginOption<bool>(option);
    if (!on && options)
        if (auto* a = options->findAttr<Tam::Attr<bool>>(key))
            on = a->value();
    if (!on)
        return -1;
    const float px = options ? static_cast<float>(storedWindowPosition(*options, L"ProjectorCalCenterBeamWindowPositionX")) : 0.0f;
    const float py = options ? static_cast<float>(storedWindowPosition(*options, L"ProjectorCalCenterBeamWindowPositionY")) : 0.0f;
    KYR_LOG(1000, L"projcal search at pos %f %f ", px, py);
    int selected = -1;
    double nearest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < static_cast<int>(candidates.size()); ++i) {
        const cv::Point2f c = candidates[static_cast<std::size_t>(i)];
        KYR_LOG(1000, L" projcal check cand %d at %f %f ", i, c.x, c.y);
        const float dx = c.x - px, dy = c.y - py;
        const double d = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
        // The strict comparison keeps the earlier candidate at equal distance, and a distance that
        // is not a number never wins.
        if (d < nearest) {
            nearest = d;
            selected = i;
        }
    }
    if (selected < 0)
        return -1;
    KYR_LOG(1000, L"projcal set center beam to %f %f ", candidates[static_cast<std::size_t>(selected)].x,
            candidates[static_cast<std::size_t>(selected)].y);
    // A filled-in centre has no measured beam: step 3 must add it.
    centralBeamFilled = selected >= measured ? 1 : 0;
    return selected;
}

int VgProjector::pickByScore(const std::vector<cv::Point2f>& candidates, const std::vector<Ranked>& brightness,
                             const std::vector<Ranked>& occurrence, const SensorPtr& prototype)
{
    // The pick compares the best with the runner-up: two candidates or more.
    const int N = static_cast<int>(candidates.size());
    if (N < 2)
        return -1;
    const auto at = [&candidates](int k) { return candidates[static_cast<std::size_t>(k)]; };
    std::vector<double> b(static_cast<std::size_t>(N)), o(static_cast<std::size_t>(N)), s(static_cast<std::size_t>(N));

    // Brightness: distance from the others' mean in standard deviations (none
    // without a spread), the dimmest candidate left out of mean and spread.
    double m2 = 0.0;
    const double m = meanWithoutFirst(brightness, &m2);
    const double sd = std::sqrt(std::max(0.0, m2 - m * m));
    std::vector<double> rel;
    // With two candidates only the brighter enters the mean, so the spread is 0, both distances
    // are 0 and normalise makes both 1: brightness then does not decide. The distance has no sign,
    // so an unusually dim candidate can stand out like a bright one.
    for (const Ranked& e : brightness)
        rel.push_back(sd > 0.0 ? std::abs(e.second - m) / sd : 0.0);
    normalise(rel);
    for (std::size_t i = 0; i < brightness.size(); ++i) {
        const int k = brightness[i].first;
        // rel follows the sorted order, so the value is stored under the candidate's own index; b,
        // o and s then line up in the score.
        b[static_cast<std::size_t>(k)] = rel[i];
        KYR_LOG(1000, L" idx %d: x: %.2f y: %.2f  brightness: %f  relative dist: %f ", k, at(k).x, at(k).y,
                brightness[i].second, rel[i]);
    }
    // Observations: the ratio of the larger to the smaller of the others' mean and the count.
    const double om = meanWithoutFirst(occurrence);
    rel.clear();
    for (const Ranked& e : occurrence) {
        // Counts 10, 20, 40 have an others' mean of 30: the ratios 3, 1.5 and 0.75 become 3, 1.5
        // and 1.33, so too few and too many observations both raise the value. A count of 0 gets
        // 1.
        const double r = e.second > 0.0 ? om / e.second : 1.0;
        rel.push_back(r < 1.0 && r > 0.0 ? 1.0 / r : r);
    }
    normalise(rel);
    for (std::size_t i = 0; i < occurrence.size(); ++i) {
        const int k = occurrence[i].first;
        o[static_cast<std::size_t>(k)] = rel[i];
        KYR_LOG(1000, L" idx %d: x: %.2f y: %.2f  occurences: %f  relative occurence: %f ", k, at(k).x, at(k).y,
                occurrence[i].second, rel[i]);
    }
    // Symmetry: the mirror partners through each candidate.
    std::vector<int> counts(static_cast<std::size_t>(N), 0);
    for (int i = 0; i < N; ++i) {
        getPointSymmetryRmsByCoordinate(prototype, at(i), counts[static_cast<std::size_t>(i)]);
        s[static_cast<std::size_t>(i)] = counts[static_cast<std::size_t>(i)];
    }
    normalise(s);
    for (int i = 0; i < N; ++i)
        KYR_LOG(1000, L"idx %d  symmetry check  x= %f y= %f matches %d  relative symmetry matches= %f", i, at(i).x,
                at(i).y, counts[static_cast<std::size_t>(i)], s[static_cast<std::size_t>(i)]);

    std::vector<Ranked> scores;
    double total = 0.0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(N); ++k) {
        // Brightness and observations multiply, symmetry adds on its own. With b 1.5, o 1.2 and s
        // 1.4 the score is 3.24 + 1.96 = 5.2; a candidate that is average in all three gets 2.
        scores.emplace_back(static_cast<int>(k), b[k] * b[k] * o[k] * o[k] + s[k] * s[k]);
        total += scores.back().second;
    }
    sortByValue(scores);
    for (Ranked& e : scores) {
        e.second = total > 0.0 ? e.second / total : 0.0;
        KYR_LOG(1000, L" idx %d: x: %.2f y: %.2f  overall score %f ", e.first, at(e.first).x, at(e.first).y, e.second);
    }
    // The winner must lead clearly: shares 0.5 and 0.3 pass, as 0.5 exceeds 0.399, while 0.4 and
    // 0.35 fail against 0.4655 and leave the choice to the symmetry step. Scores that are all 0
    // fail too.
    const Ranked& best = scores[static_cast<std::size_t>(N - 1)];
    return best.second > 1.33 * scores[static_cast<std::size_t>(N - 2)].second ? best.first : -1;
}

// Counts mirror partners for each candidate and lets decideBySymmetry judge. The outcome goes into
// the calibration report before the acceptance test, so a rejected decision is recorded too.
int VgProjector::pickBySymmetry(const std::vector<cv::Point2f>& candidates, int measured, const SensorPtr& prototype)
{
    std::vector<SymmetryRecord> records;
    int bestSoFar = 0;
    for (int i = 0; i < static_cast<int>(candidates.size()); ++i) {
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
    KYR_LOG(5, L"Num matches best beam is %d, num matches 2nd best is %d. Ratio is %f", d.bestCount, d.secondCount, d.ratio);

    // Records are appended in candidate order, so a candidate index also finds its record; -1 is
    // reported as the rms when there is no such candidate.
    const auto rmsOf = [&records](int k) { return k >= 0 ? records[static_cast<std::size_t>(k)].rms : -1.0; };
    VgCalibrationReport::setValue<Vek_1_1::String>(L"CenterBeamIdentification",
                                                   Vek_1_1::String(L"By symmetry check as following:"));
    VgCalibrationReport::setValue<int>(L"Step2NumSymmetriesBest", d.bestCount);
    VgCalibrationReport::setValue<double>(L"Step2RmsSymmetriesBest", rmsOf(d.best));
    VgCalibrationReport::setValue<int>(L"Step2NumSymmetries2ndBest", d.secondCount);
    VgCalibrationReport::setValue<double>(L"Step2RmsSymmetries2ndBest", rmsOf(d.second));
    if (d.best >= 0) {
        VgCalibrationReport::setValue<double>(L"Step2CentralDotPosX", candidates[static_cast<std::size_t>(d.best)].x);
        VgCalibrationReport::setValue<double>(L"Step2CentralDotPosY", candidates[static_cast<std::size_t>(d.best)].y);
    }
    VgCalibrationReport::setValue<double>(L"Step2BestTo2ndRatio", d.ratio);
    VgCalibrationReport::setValue<double>(L"Step2BestTo2ndRatioMin", SymmetryDecision::kMinRatio);
    if (outputPath.length() > 0)
        durable::writeText(std::filesystem::path(outputPath.stringAnsi()) / "symmetryRmsDistribution.csv",
                           symmetryTableText(records, candidates));

    // These two checks only log the reason; accepted() alone decides whether an index is returned.
    if (d.tooFew())
        KYR_LOG(5, L"beam index is %d. Number of symmetry matches is %d Error!", d.best, d.bestCount);
    if (!d.ratioPasses())
        KYR_LOG(5, L"Ratio %d/%d=%f smaller than %f. ", d.bestCount, d.secondCount, d.ratio,
                static_cast<double>(SymmetryDecision::kMinRatio));
    if (!d.accepted())
        return -1;
    centralBeamFilled = d.best >= measured ? 1 : 0;
    return d.best;
}

} // namespace Kyr::Projector
