// Tracking of the projector pattern's drift (wavelength scale, shift,
// rotation) from the triangulated points of each frame.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "src/Base/ParallelLoop.h"
#include "src/Base/VgLogging.h"
#include "src/Reconstruction/Reconstructor_laserdots_3D.h"

bool Reconstructor_laserdots_3D::updateProjectorPtsToPatternCompensationState(const CompInfo& requested)
{
    // A copy: the caller may pass the state in effect, which the restore below resets.
    const CompInfo info = requested;
    if (!(info.scale >= 0.95 && info.scale <= 1.05)) {
        KYR_LOG(1000, L"Suspicious projector points scale of %f not set.", info.scale);
        return false;
    }
    restoreUncompensatedPattern();
    if (views[2].coordinates.empty()) {
        set_coordinatesPro0({});
        KYR_LOG(1000, L"No projector points");
        return false;
    }
    CompInfo applied = info;
    applied.setRotation(info.rotation);
    std::vector<cv::Point2f> moved;
    uncompensatedModel().applyAll(applied, moved);
    set_coordinatesPro0(std::move(moved));
    accumulatedComp = applied;
    return true;
}

void Reconstructor_laserdots_3D::setNextWavelengthComp(const CompInfo& info)
{
    nextComp = info;
    nextCompensationPending = true;
}

int Reconstructor_laserdots_3D::searchTrial(const CompInfo& trial)
{
    updateProjectorPtsToPatternCompensationState(trial);
    calculate_3D_data();
    return static_cast<int>(points.size());
}

void Reconstructor_laserdots_3D::triangulateWithAutoWaveLengthCorrection(const std::vector<cv::Point2f>& dots0,
                                                                         const std::vector<cv::Point2f>& dots1,
                                                                         std::vector<cv::Point3f>& out, bool deep)
{
    if (autoCompensation <= 0)
        return;
    const int previous = static_cast<int>(points.size());
    set_coordinates(dots0, dots1);
    for (int pass = 0;;) {
        if (deep && pass == 0) {
            const int dotCount = static_cast<int>(dots0.size());
            KYR_LOG(1000, L" deep wavelength search: dots0 %d  m_triag: %d   min: %d ", dotCount, previous,
                    dotCount / 2);
            const CompInfo start = CompInfo::identity();
            KYR_LOG(1000, L"wlcomp numPts with startInfo: %d ", searchTrial(start));
            CompInfo best = start;
            if (m_settings.searchBendedProjector) {
                CompInfo bestTrial = start;
                int bestCount = -1;
                for (int k = -5; k <= 4; ++k) {
                    CompInfo trial = start;
                    trial.translation[1] = start.translation[1] - 0.1 * k;
                    const int count = searchTrial(trial);
                    if (count > bestCount) {
                        bestCount = count;
                        bestTrial = trial;
                    }
                }
                KYR_LOG(1000, L"wlcomp search result %d correspondences", bestCount);
                const int minPts = m_settings.minPts(300) / (brightOnly ? 10 : 1);
                if (bestCount > minPts) {
                    best = bestTrial;
                    KYR_LOG(1000, L" wlcomp numPts after translation: %d ", bestCount);
                } else {
                    KYR_LOG(1000, L" wlcomp numPts after translation reset to start, no success in translation");
                    best = start;
                }
            }
            if (m_settings.searchWaveLength) {
                CompInfo bestTrial = best;
                int bestCount = -1;
                for (int k = -20; k <= 19; ++k) {
                    CompInfo trial = best;
                    trial.scale = start.scale + 0.001 * k;
                    const int count = searchTrial(trial);
                    if (count > bestCount) {
                        bestCount = count;
                        bestTrial = trial;
                    }
                }
                best = bestTrial;
                KYR_LOG(1000, L" wlcomp numPts after scale: %d ", bestCount);
            }
            searchTrial(best);
            KYR_LOG(1000, L"wlcomp start  compensation:  scale: %f  trans: %f %f rot %f ", start.scale,
                    start.translation[0], start.translation[1], start.rotation);
            KYR_LOG(1000, L"wlcomp usedBest compensation:  scale: %f  trans: %f %f rot %f ", best.scale,
                    best.translation[0], best.translation[1], best.rotation);
        } else {
            calculate_3D_data();
        }
        const bool pendingBefore = nextCompensationPending;
        const double change = m_settings.wlCompOn ? compensatePatternErrors() : 0.0;
        ++pass;
        if (change <= autoCompensationLimit || pass >= autoCompensation || pendingBefore) {
            nextCompensationPending = false;
            break;
        }
    }
    out = points;
}

double Reconstructor_laserdots_3D::compensatePatternErrors()
{
    std::vector<cv::Vec4f> errors;
    getProjectionError(errors, 2);
    const std::size_t n = errors.size();

    // The selection: the points with the smallest (signed) tangential parts
    // of their projector residuals, the index breaking ties. Only the set
    // counts for the fits below, so it is found from the largest part
    // chosen (without a full sort) and taken in point order.
    std::vector<double> tangential(n);
    Kyr::Tools::forEachIndex(n, [&](std::size_t i) {
        const cv::Point2d o(errors[i][0], errors[i][1]);
        const cv::Point2d d = o - cv::Point2d(errors[i][2], errors[i][3]);
        const double lo = cv::norm(o), ld = cv::norm(d);
        tangential[i] = (ld <= 1e-5 || lo <= 1e-5) ? ld : (d.x * o.y - d.y * o.x) / lo;
    });
    const std::size_t selected = static_cast<std::size_t>(std::ceil(0.8 * static_cast<double>(n)));
    std::vector<char> chosen(n, 0);
    if (selected > 0) {
        std::vector<double> ranked = tangential;
        const auto last = ranked.begin() + static_cast<std::ptrdiff_t>(selected - 1);
        std::nth_element(ranked.begin(), last, ranked.end());
        const double largest = *last;
        // Those below it, and of those equal to it the first in point order.
        auto equalLeft = std::count(ranked.begin(), last + 1, largest);
        for (std::size_t i = 0; i < n; ++i) {
            const bool equal = tangential[i] == largest && equalLeft > 0;
            chosen[i] = tangential[i] < largest || equal;
            equalLeft -= equal;
        }
    }
    const int divisor = brightOnly ? 10 : 1;
    if (static_cast<int>(selected) < m_settings.minPts(250) / divisor) {
        KYR_LOG(1000, L" cannot compensate with %d points", static_cast<int>(selected));
        return 0.0;
    }
    // Too few points overall: keep the state in effect (checked before the
    // pattern is reset so that a refusal does not drop the compensation).
    if (static_cast<int>(n) < m_settings.minPts(300) / divisor) {
        KYR_LOG(1000, L" cannot compensate with %d points", static_cast<int>(n));
        return 0.0;
    }

    // The points and the projector's pose stay, so the projections stay too:
    // against the uncompensated beams only the observed side changes. The
    // coordinates in effect are kept for the shift; every way out below sets
    // the projector's coordinates again.
    const std::vector<cv::Point2f> before = std::move(views[2].coordinates);
    const CompInfo previousComp = accumulatedComp;

    // The chosen points' beams and projections, in point order.
    std::vector<std::size_t> slot(n);
    std::exclusive_scan(chosen.begin(), chosen.end(), slot.begin(), std::size_t{0});
    std::vector<cv::Point2f> B(selected);
    std::vector<int> beams(selected);
    Kyr::Tools::forEachIndex(n, [&](std::size_t i) {
        if (!chosen[i])
            return;
        beams[slot[i]] = triples[usedCorrespondences[i]].idx2;
        B[slot[i]] = cv::Point2f(errors[i][2], errors[i][3]);
    });
    const WavelengthCompensationFit model(uncompensatedModel(), beams);
    CompInfo info;
    if (nextCompensationPending) {
        info = nextComp;
    } else {
        info = model.similarityStart(B);
        KYR_LOG(1000, L" wlcomp umeyama init  scale %.10f rot %.8f trans %.8f %.8f with %d corr", info.scale,
                info.rotation, info.translation[0], info.translation[1], static_cast<int>(selected));
        if (m_settings.wlcLevmar) {
            WavelengthCompensationFit::FitParams params;
            params.numDiffDelta = m_settings.wlcNumDiffDelta;
            params.maxFev = m_settings.wlcMaxFev;
            params.xtol = m_settings.wlcXtol;
            info = model.fit(B, info, params);
        }
    }
    // A refused estimate keeps the state that was in effect.
    if (!updateProjectorPtsToPatternCompensationState(info) &&
        !updateProjectorPtsToPatternCompensationState(previousComp))
        resetPattern();

    double shift = 0.0;
    for (const int beam : beams)
        shift += cv::norm(views[2].coordinates[beam] - before[beam]);
    shift /= static_cast<double>(std::max<std::size_t>(beams.size(), 1));
    KYR_LOG(1000, L"wlcomp: scale: %f", info.scale);
    KYR_LOG(1000, L"wlcomp autocalibration mean pt shift: %f, scale acc %f now %f", shift, accumulatedComp.scale,
            info.scale);
    return shift;
}
