/*
 * Fits the calibration to single frames and uses those fits to find a translation and rotation on
 * which the frames agree. The sweep corrects the calibration by a series of trial shifts and has
 * each frame fitted alone for each shift. A frame's fitted rotations over the shifts form a line,
 * and the point closest to all lines is the result. Trials run in parallel and write to their own
 * slots; the statistics start after they have finished. Sweep records and search results are filed
 * in the caller's container.
 */
#include "src/Infield/InfieldOptimizationPasses.h"

#include "src/Base/ParallelLoop.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/DeclaredAttr.h"
#include "src/Infield/InFieldFitHelper.h"
#include "src/Infield/InFieldOptimization.h"
#include "src/Infield/InfieldContainers.h"
#include "src/Infield/InfieldCorrespondences.h"
#include "src/Infield/ShiftLines.h"

#include "TamLib/StatisticVal.h"

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Step = InfieldCalibrationOptimizationStep;
using Vec2 = Vek_1_1::SVec2d<double>;

namespace {

constexpr unsigned kFieldFlags = 16;

SmartPtr<Tam::ArrayContainer> newArray()
{
    SmartPtr<Tam::ArrayContainer> a(new Tam::ArrayContainer());
    a->init();
    return a;
}

SmartPtr<Step> duplicateStep(const Tam::AttrContainer* field)
{
    // A null field fails the cast as well, so callers get an empty pointer for both a missing and
    // a foreign entry. Working on a duplicate keeps the edits in fitOneFrame off the logged step.
    if (!dynamic_cast<const Step*>(field)) return {};
    SmartPtr<Tam::AttrContainer> copy = field->duplicate();
    return SmartPtr<Step>(dynamic_cast<Step*>(copy.get()));
}

// The pointers are borrowed: they are valid while the container holds the fields. Fields of other
// types are passed over.
std::vector<Step*> stepsOf(const Tam::AttrContainer& container)
{
    std::vector<Step*> out;
    for (const auto& f : container.fields())
        if (auto* s = dynamic_cast<Step*>(f.container.get())) out.push_back(s);
    return out;
}

// The accumulated step record of one frame's optimisation on a record of
// its own, with the last step's per-frame lists and the first step's
// residual before; null when the fit did not run.
SmartPtr<Step> fitOneFrame(const VgCaptureCalibration& calibration, const InFieldCalibrationDataAll& capture,
                           const std::pair<const int, InFieldCalibrationDataFrame>& entry, const String& logPath,
                           const String& deviceId)
{
    InFieldCalibrationDataAll single;
    single.brightOnly = capture.brightOnly;
    single.boardMarkers = capture.boardMarkers;
    single.frames.emplace(entry.first, entry.second);
    InFieldOptimization optimization(calibration, single, logPath, deviceId, false, {}, false, true, true);
    if (!optimization.optimize()) return {};
    const std::vector<Tam::AttrContainer::Field> steps = optimization.getLog()->steps()->fields();
    // The code counts from the end of the log: third from last is the last step, second from last
    // the accumulated one. With six entries these are indices 3 and 4, and index 0 is the first
    // step. Fewer than three entries would make the index wrap around.
    if (steps.size() < 3) return {};
    const SmartPtr<Step> last = duplicateStep(steps[steps.size() - 3].container.get());
    const SmartPtr<Step> accumulated = duplicateStep(steps[steps.size() - 2].container.get());
    const auto* first = dynamic_cast<const Step*>(steps.front().container.get());
    if (!last || !accumulated || !first) return {};
    // rmsBefore comes from the first step and rmsAfter from the last, so the record spans the
    // whole fit. The per-frame lists must come along, as the sweep later reads frame index,
    // distance, point count and pose RMS from this record.
    accumulated->rmsAfter(last->rmsAfter());
    accumulated->rmsBefore(first->rmsBefore());
    accumulated->frameIndices(last->frameIndices());
    accumulated->wavelengthScales(last->wavelengthScales());
    accumulated->distance(last->distance());
    accumulated->totalNumberTriangulatedPts(last->totalNumberTriangulatedPts());
    accumulated->numberTriangulatedPts(last->numberTriangulatedPts());
    accumulated->poseRMS(last->poseRMS());
    return accumulated;
}

// rmsAfter per triangulated point of a sweep record.
double residualPerPoint(const Step& s)
{
    const KyrInfield::Doubles rms = s.rmsAfter();
    const KyrInfield::Points2 points = s.numberTriangulatedPts();
    // The negated comparison catches zero, negative and not-a-number counts before the division. A
    // residual of 0.6 over 300 points gives 0.002, which makes records with different point counts
    // comparable.
    if (rms.empty() || points.empty() || !(points.front().y > 0.0))
        throw std::invalid_argument("shift optimisation: a step record of frame " +
                                    (s.frameIndices().empty() ? std::string("?") : std::to_string(s.frameIndices().front())) +
                                    " has no residual or no triangulated points to judge it by");
    return rms.front() / points.front().y;
}

SmartPtr<InfieldCalibrationTransShiftOptimization> searchRecord(const std::vector<KyrInfield::ShiftLine>& lines, const Vec2& x)
{
    SmartPtr<InfieldCalibrationTransShiftOptimization> r(new InfieldCalibrationTransShiftOptimization());
    r->init();
    KyrInfield::Points2 directions, points;
    KyrInfield::Doubles distances, errors, weights, fitnesses;
    // The lists are filled in step, so one index means the same line in all of them. The fitness
    // is the line's distance from the origin, not from the centre `x`.
    for (const KyrInfield::ShiftLine& l : lines) {
        directions.push_back(l.direction);
        points.push_back(l.point);
        distances.push_back(l.distance);
        errors.push_back(l.error);
        weights.push_back(l.weight);
        fitnesses.push_back(KyrInfield::lineDistance(l, {0.0, 0.0}));
    }
    r->directions(directions);
    r->pointsOnLines(points);
    r->distances(distances);
    r->errors(errors);
    r->weights(weights);
    r->fitnesses(fitnesses);
    r->translation(x.x);
    r->rotation(x.y);
    return r;
}

} // namespace

// Returns one accumulated record per frame whose fit succeeded and lists in `outlierFrames` the
// keys whose ratio stands out. A frame without a usable ratio still has its record in the result;
// it is just not tested.
SmartPtr<Tam::ArrayContainer> InfieldOptimizationPasses::doFrameWiseOptimization(VgCaptureCalibration calibration,
                                                                                 const InFieldCalibrationDataAll& capture,
                                                                                 const String& logPath,
                                                                                 const String& deviceId,
                                                                                 std::vector<int>& outlierFrames)
{
    // Each frame's fit on its own record and calibration copy: in parallel
    // unless the fits write a log file (one at a time, so that the file ends
    // with the last frame's log).
    std::vector<const std::pair<const int, InFieldCalibrationDataFrame>*> entries;
    for (const auto& entry : capture.frames) entries.push_back(&entry);
    // Sized beforehand so that parallel fits write to separate elements without a lock, and the
    // evaluation below runs in the capture's order whichever fit ends first.
    std::vector<SmartPtr<Step>> fitted(entries.size());
    const auto fit = [&](std::size_t i) { fitted[i] = fitOneFrame(calibration, capture, *entries[i], logPath, deviceId); };
    if (logPath.isEmpty())
        Kyr::Tools::forEachIndex(entries.size(), fit, 1);
    else
        for (std::size_t i = 0; i < entries.size(); ++i) fit(i);

    SmartPtr<Tam::ArrayContainer> result = newArray();
    std::map<int, double> ratios;
    Tam::StatisticVal<double> statistic;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SmartPtr<Step>& accumulated = fitted[i];
        if (!accumulated) continue;
        const int key = entries[i]->first;
        const InFieldCalibrationDataFrame& frame = entries[i]->second;
        // A frame without a translation gets distance 0. Its record is filed, but the check on `d`
        // below keeps it out of the outlier test.
        const cv::Mat t = frame.tvec.empty() ? cv::Mat::zeros(3, 1, CV_64F) : frame.tvec;
        const double d = cv::norm(t, cv::NORM_L2);
        // Field names must be unique in a container: a second frame at the
        // same distance gets a number after its name instead of being lost.
        const String name = String::format(L"accumulated_%g", d);
        bool filed = result->addField(accumulated, name, kFieldFlags);
        // Two frames at 0.4 become accumulated_0.4 and accumulated_0.4_2. %g prints six
        // significant digits, so distances that differ beyond those collide too. The bound leaves
        // a free name for each frame and ends the loop if adding fails for another reason.
        for (int n = 2; !filed && n <= static_cast<int>(capture.frames.size()) + 1; ++n)
            filed = result->addField(accumulated, name + String::format(L"_%d", n), kFieldFlags);

        const double yRotation = accumulated->ySymmRotation();
        if (yRotation == 0.0 || !(d > 0.0)) {
            KYR_LOG(5, L"Frame-wise optimisation: frame %d (distance %g, y rotation %g) has no ratio of translation to "
                       L"distance and rotation; it is left out of the outlier test.",
                    key, d, yRotation);
            continue;
        }
        // A translation of 0.002 at distance 0.5 with a rotation of 0.01 gives 0.4. Dividing by
        // both makes frames at different distances comparable.
        const double r = accumulated->xTranslationRel() / d / yRotation;
        ratios[key] = r;
        statistic.add(r);
    }

    // The caller's earlier entries are discarded even when no frame has a ratio. The keys are
    // added in ascending order, as `ratios` is sorted.
    outlierFrames.clear();
    const auto s = statistic.set();
    for (const auto& [key, r] : ratios)
        if (std::abs(r - s.mean) > 2.0 * s.stdDev) outlierFrames.push_back(key);
    return result;
}

// Returns the shift in x and the rotation in y. `xPass` pairs the x translation with the y
// rotation; otherwise the y translation goes with the x rotation. The pair must be the same in the
// tokens, in the corrected calibration and in the suffix of the filed names.
Vec2 InfieldOptimizationPasses::doTransShiftOptimization(VgCaptureCalibration calibration,
                                                         const InFieldCalibrationDataAll& capture, const String& logPath,
                                                         const String& deviceId, SmartPtr<Tam::AttrContainer> out,
                                                         bool xPass)
{
    if (!out) throw std::invalid_argument("shift optimisation: no container to file the diagnostics in");
    const wchar_t* suffix = xPass ? L"_yRot" : L"_xRot";
    const auto shiftToken = static_cast<std::uint32_t>(xPass ? InFieldFitHelper::xTranslationRel : InFieldFitHelper::yTranslationRel);
    const auto rotationToken = static_cast<std::uint32_t>(xPass ? InFieldFitHelper::ySymmRotation : InFieldFitHelper::xSymmRotation);

    // The sweep: each trial on its own corrected calibration, filed by index.
    std::vector<SmartPtr<Tam::ArrayContainer>> trials(kShiftCount);
    Kyr::Tools::forEachIndex(
        static_cast<std::size_t>(kShiftCount),
        [&](std::size_t i) {
            const double shift = trialShift(static_cast<int>(i));
            // Suffix and shift go into the path so that trials running at the same time do not
            // write to one log file. An empty path stays empty, which also lets the frames within
            // a trial run in parallel.
            const String label = logPath.isEmpty() ? String(L"") : String::format(L"%ls%ls_%g", logPath.c_str(), suffix, shift);
            const VgCaptureCalibration corrected =
                getCorrectedCalibration(calibration, 0.0, 0.0, xPass ? shift : 0.0, xPass ? 0.0 : shift);
            // A trial's outlier list is not used; the sweep drops records by residual instead.
            std::vector<int> scratch;
            SmartPtr<Tam::ArrayContainer> fw = doFrameWiseOptimization(corrected, capture, label, deviceId, scratch);
            // Replaces the fitted translation in the record with the shift that was imposed, so
            // that the points collected below pair the trial shift with the rotation fitted under
            // it.
            for (Step* s : stepsOf(*fw)) Tam::DeclaredAttr::set<double>(*s, shiftToken, shift);
            trials[i] = fw;
        },
        1);
    SmartPtr<Tam::ArrayContainer> sweep = newArray();
    for (const auto& fw : trials) sweep->addField(fw, String(L""), kFieldFlags);

    // Records whose residual per point stands out are dropped.
    Tam::StatisticVal<double> statistic;
    // The spread is taken over all trials and frames before anything is removed, so one limit
    // applies to all. With a mean of 0.002 and a deviation of 0.0005, records above 0.003 go.
    for (const auto& fw : trials)
        for (const Step* s : stepsOf(*fw)) statistic.add(residualPerPoint(*s));
    const auto spread = statistic.set();
    const double limit = spread.mean + 2.0 * spread.stdDev;
    for (const auto& fw : trials) {
        // The list is taken before the removal, so rmField does not disturb the iteration. A
        // removed record must not be touched again through its pointer.
        const std::vector<Step*> records = stepsOf(*fw);
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            if (residualPerPoint(**it) > limit) fw->rmField(*it);
    }

    // Per frame (by its recording index) its (shift, rotation, distance) points.
    std::map<int, std::vector<KyrInfield::ShiftPoint>> points;
    std::map<int, double> poseRMS;
    for (const auto& fw : trials)
        for (const Step* s : stepsOf(*fw)) {
            const KyrInfield::Ints frames = s->frameIndices();
            const KyrInfield::Doubles distances = s->distance(), rms = s->poseRMS();
            if (frames.empty() || distances.empty() || rms.empty())
                throw std::invalid_argument("shift optimisation: a step record lacks its frame index, distance or pose RMS");
            points[frames.front()].push_back({Tam::DeclaredAttr::get<double>(*s, shiftToken),
                                              Tam::DeclaredAttr::get<double>(*s, rotationToken), distances.front()});
            // Each trial overwrites the value, so a frame keeps the pose RMS from its last
            // remaining record. A frame whose records were all dropped is in neither map and gets
            // no line.
            poseRMS[frames.front()] = rms.front();
        }
    out->addField(sweep, String(L"shifting") + String(suffix), kFieldFlags);

    std::vector<KyrInfield::ShiftLine> lines;
    for (const auto& [frame, framePoints] : points) lines.push_back(KyrInfield::fitShiftLine(framePoints, poseRMS[frame]));

    SmartPtr<Tam::ArrayContainer> centre = newArray();
    // The first search starts at the origin and uses all lines. Its centre serves to sort out
    // distant lines, and the second search starts from it with the remaining ones, so a stray
    // frame does not pull on the final result.
    const Vec2 x1 = KyrInfield::findLinesCentre(lines, {0.0, 0.0});
    centre->addField(searchRecord(lines, x1), String(L""), kFieldFlags);
    const std::vector<KyrInfield::ShiftLine> kept = KyrInfield::filterPointsByLineDistance(lines, x1);
    const Vec2 x2 = KyrInfield::findLinesCentre(kept, x1);
    // Both searches are filed in order, the one over all lines first, so the effect of the filter
    // can be read from the two records.
    centre->addField(searchRecord(kept, x2), String(L""), kFieldFlags);
    out->addField(centre, String(L"CenterPtSearch") + String(suffix), kFieldFlags);
    return x2;
}
