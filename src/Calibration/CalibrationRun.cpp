// The single-camera calibration run of a calibration object: the initial
// estimate from the nominal board, the passes and their iterations, and in
// table mode the residual tables, the quality cells and the residual images.
#include "src/Calibration/Calibration.h"
#include "src/Calibration/CalibrationQualityCells.h"
#include "src/Calibration/CalibrationViewSet.h"

#include "src/Base/PluginOption.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/PictureFile.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace {

// Pixels; the largest RMS at which initialParameterEstimation still accepts its estimate.
constexpr double kEstimationRmsLimit = 0.7;
constexpr double kTableConverged = 0.005; // mean length of the newest table's corrections, pixels
// The loops that project points with a view's pose test this same limit, so a view too small to be
// calibrated adds no residuals either.
constexpr int kMinViewPoints = 4;         // what OpenCV's calibration needs of a view
// A point of the estimate is misplaced beyond this many median residuals, and never within a pixel.
constexpr double kOutlierMedians = 5.0;
constexpr double kOutlierFloor = 1.0;
constexpr int kOutlierRounds = 5;

// Ends each OpenCV calibration after 30 iterations, or earlier once the change falls below
// DBL_EPSILON.
const cv::TermCriteria kCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, DBL_EPSILON);

// Adds the wall time of its scope to a stage's total.
class StageTimer {
public:
    explicit StageTimer(double& total) : m_total(total), m_start(std::chrono::steady_clock::now()) {}
    // Adding in the destructor counts a stage that returns early too, and the += lets stages that
    // run once per iteration or pass build up a total.
    ~StageTimer() { m_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }
    StageTimer(const StageTimer&) = delete;
    StageTimer& operator=(const StageTimer&) = delete;

private:
    // Refers to a field of m_runTimes, which runCalibration resets before the first pass and not
    // between passes.
    double& m_total;
    std::chrono::steady_clock::time_point m_start;
};

// lround goes to the nearest pixel on both sides of zero: -0.6 becomes -1, where a cast would give
// 0. Residual lines may end outside the picture, so negative values do occur.
cv::Point rounded(cv::Point2f p) { return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))}; }

// The length of a table's corrections averaged over its nodes, which runCalibration compares with
// kTableConverged. A table without nodes gives 0 and so counts as converged.
double meanCorrection(const Tam::TableBasedDistortionCorrection& table)
{
    double sum = 0.0;
    std::size_t n = 0;
    for (const std::vector<cv::Point2f>& row : table.getDistortionCorrection())
        for (const cv::Point2f& v : row) {
            sum += std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y);
            ++n;
        }
    return n ? sum / static_cast<double>(n) : 0.0;
}

// Zero-residual pairs at the table nodes that no measured point lies next to
// (within half a node spacing), `perNode` each: the fit then keeps the table
// at zero where nothing was measured instead of carrying the measured area's
// slope (mostly noise) out into the unseen parts of the image. No pairs stay
// no pairs (a neutral table).
void holdUnseenNodes(std::vector<std::pair<cv::Point2f, cv::Point2f>>& pairs,
                     const Tam::TableBasedDistortionCorrection::Grid& grid, int perNode)
{
    // Fewer than two points per row would also make the spacing below divide by zero.
    if (pairs.empty() || grid.z < 2 || grid.x < 2)
        return;
    // The table's nodes lie at multiples of (width - 1) / (points per row - 1).
    const double spacing = (grid.x - 1.0) / (grid.z - 1.0);
    const int cols = static_cast<int>(grid.z);
    // An empty table on the same grid is built just to ask for its row count, so the rule for the
    // rows stays in the table class.
    const int rows = Tam::TableBasedDistortionCorrection(grid, {}).rows();
    std::vector<int> seen(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0);
    for (const auto& [point, residual] : pairs) {
        // Nearest node: a width of 1001 with 11 points per row gives a spacing of 100, so x = 149
        // counts for node 1 and x = 151 for node 2. Points nearest to a position off the grid
        // count for no node.
        const long i = std::lround(point.x / spacing), j = std::lround(point.y / spacing);
        if (i >= 0 && i < cols && j >= 0 && j < rows)
            ++seen[static_cast<std::size_t>(j * cols + i)];
    }
    const cv::Point2f zero(0.f, 0.f);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i)
            if (seen[static_cast<std::size_t>(j * cols + i)] < perNode) {
                // The counts were finished before this loop, so appended pairs do not make a node
                // seen. A node with 3 of 7 wanted points gets 7 zero pairs, not 4, and its
                // measured pairs stay in the fit beside them.
                const cv::Point2f node(static_cast<float>(i * spacing), static_cast<float>(j * spacing));
                pairs.insert(pairs.end(), static_cast<std::size_t>(perNode), {node, zero});
            }
}

// The mean residual length on views a table was not fitted on, with and
// without that table: the views fall into up to kFolds groups by number;
// each group is measured against a table fitted on the other groups' pairs.
struct HeldOut {
    double with = 0.0, without = 0.0;
};
constexpr std::size_t kFolds = 4;

HeldOut heldOutError(const std::vector<std::pair<cv::Point2f, cv::Point2f>>& pairs,
                     const std::vector<std::size_t>& pairViews, const Tam::TableBasedDistortionCorrection::Grid& grid,
                     int perNode)
{
    // View numbers start at 0, so the highest plus one is the number of views; an empty list
    // leaves 0 and ends at the test below.
    std::size_t views = 0;
    for (std::size_t v : pairViews)
        views = std::max(views, v + 1);
    // Ten views give four groups, with views 0, 4 and 8 in the first; three views give three
    // groups of one view each.
    const std::size_t folds = std::min(kFolds, views);
    HeldOut sum;
    std::size_t count = 0;
    // Equal values matter here: the caller keeps a table only if the error with it is strictly
    // smaller.
    if (folds < 2)
        return {0.0, 0.0}; // nothing to hold out: no table is kept
    // The split goes by view, not by pair. The caller's list holds the points of a view once per
    // iteration, so a split by pair would put near copies of a held-out residual into the training
    // set and make the table look better than it is.
    for (std::size_t fold = 0; fold < folds; ++fold) {
        std::vector<std::pair<cv::Point2f, cv::Point2f>> training;
        for (std::size_t k = 0; k < pairs.size(); ++k)
            if (pairViews[k] % folds != fold)
                training.push_back(pairs[k]);
        // The same filling as for the final table, so the error is measured on tables built the
        // way the kept one will be.
        holdUnseenNodes(training, grid, perNode);
        const Tam::TableBasedDistortionCorrection table =
            Tam::TableBasedDistortionCorrection::matrixBasedFit(training, grid, 1.0);
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            if (pairViews[k] % folds != fold)
                continue;
            const cv::Point2d projected(pairs[k].first), residual(pairs[k].second);
            sum.without += cv::norm(residual);
            // The residual was recorded at the projected position, so the correction is looked up
            // there and not at the measured point.
            sum.with += cv::norm(residual - table.correctionAt(projected));
            // A view falls into exactly one group, so each pair is measured once and the count
            // ends at the number of pairs.
            ++count;
        }
    }
    if (count == 0)
        return {0.0, 0.0};
    return {sum.with / static_cast<double>(count), sum.without / static_cast<double>(count)};
}

} // namespace

// Runs OpenCV's calibration on the usable views and stores the outcome in the object: camera
// matrix and distortion are updated in place, the poses are written back by view number and the
// RMS goes to m_rms as well as to the caller. The lists hold one entry per view, with board and
// image points paired by index. Throws if no view is usable.
double Calibration::calibrateViews(const std::vector<std::vector<cv::Point3f>>& objectPoints,
                                   const std::vector<std::vector<cv::Point2f>>& imagePoints, int flags,
                                   cv::Mat* deviations)
{
    // A view with fewer than 4 valid points would make OpenCV's calibration
    // throw; it is left out of this step and keeps its last pose.
    std::vector<std::size_t> used;
    // OpenCV gets these lists without gaps, and `used` maps its results back: if only views 0 and
    // 2 are usable, rvecs[1] is the pose of view 2.
    std::vector<std::vector<cv::Point3f>> object;
    std::vector<std::vector<cv::Point2f>> image;
    for (std::size_t v = 0; v < imagePoints.size(); ++v) {
        if (imagePoints[v].size() >= kMinViewPoints && objectPoints[v].size() == imagePoints[v].size()) {
            used.push_back(v);
            object.push_back(objectPoints[v]);
            image.push_back(imagePoints[v]);
        } else {
            KYR_LOG(5, L" view %d left out of the calibration: %d valid points", static_cast<int>(v),
                    static_cast<int>(imagePoints[v].size()));
        }
    }
    if (used.empty())
        throw std::runtime_error("camera calibration: no view with 4 or more valid points");
    // The loaded pictures give the size if there are any; otherwise the stored image size does.
    const cv::Size size = m_images.empty() ? m_imageSize : m_images.front().size();
    std::vector<cv::Mat> rvecs, tvecs;
    // OpenCV's damped steps by LU: its SVD path goes through the system's LAPACK,
    // whose result depends on where its work buffers lie in memory, so two runs
    // of one input would part in the last digits.
    double rms = 0.0;
    // Only this longer overload returns the standard deviations of the intrinsics, which
    // judgeViewSet needs; the other calls do without them.
    if (deviations) {
        cv::Mat extrinsic, perView;
        rms = cv::calibrateCamera(object, image, size, m_cameraMatrix, m_distortionParams, rvecs, tvecs, *deviations,
                                  extrinsic, perView, flags | cv::CALIB_USE_LU, kCriteria);
    } else {
        rms = cv::calibrateCamera(object, image, size, m_cameraMatrix, m_distortionParams, rvecs, tvecs,
                                  flags | cv::CALIB_USE_LU, kCriteria);
    }
    // resize keeps the entries already there, so a view left out keeps its last pose. One that
    // never had a pose gets an empty matrix, which dropEstimationOutliers tests for.
    m_rvecs.resize(imagePoints.size());
    m_tvecs.resize(imagePoints.size());
    for (std::size_t k = 0; k < used.size(); ++k) {
        m_rvecs[used[k]] = rvecs[k];
        m_tvecs[used[k]] = tvecs[k];
    }
    m_rms = rms;
    return rms;
}

// The estimation's point lists: per view the class-0 points in marker order
// with the board positions `board`; points that are not numbers are left
// out (logged and noted, naming the view).
void Calibration::estimationLists(const std::vector<cv::Point3f>& board,
                                  std::vector<std::vector<cv::Point3f>>& objectPoints,
                                  std::vector<std::vector<cv::Point2f>>& imagePoints, bool noteDropped)
{
    const int views = m_numDonePerspectives;
    // Both lists are emptied first, so a caller can pass lists filled by an earlier call, as
    // initialParameterEstimation does with imagePoints.
    objectPoints.assign(static_cast<std::size_t>(views), {});
    imagePoints.assign(static_cast<std::size_t>(views), {});
    for (int v = 0; v < views; ++v) {
        std::vector<MarkerObservation> observations;
        getMarkerClassObservationsByFrame(v, 0, observations);
        int notNumbers = 0;
        // Observation k belongs to board point k, and the loop ends at the shorter of the two
        // lists. Skipping a bad point still advances k, so the points after it keep their own
        // board positions.
        for (std::size_t k = 0; k < observations.size() && k < board.size(); ++k) {
            const cv::Point2f p = observations[k].point;
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                ++notNumbers;
                continue;
            }
            objectPoints[static_cast<std::size_t>(v)].push_back(board[k]);
            imagePoints[static_cast<std::size_t>(v)].push_back(p);
        }
        // The second call in an estimate reads the same observations again and passes false, so
        // that each view is noted once.
        if (!noteDropped)
            continue;
        if (notNumbers > 0)
            note(String::format(L"view %d: %d image points are not numbers and were left out", v, notNumbers));
        if (imagePoints[static_cast<std::size_t>(v)].size() < kMinViewPoints)
            note(String::format(L"view %d: left out, only %d valid image points", v,
                                static_cast<int>(imagePoints[static_cast<std::size_t>(v)].size())));
    }
}

// Drops the points whose residual under the current model is far beyond the
// others' (a misplaced detection), so that one bad point does not decide the
// estimate's RMS gate. The number dropped.
int Calibration::dropEstimationOutliers(std::vector<std::vector<cv::Point3f>>& objectPoints,
                                        std::vector<std::vector<cv::Point2f>>& imagePoints)
{
    // Parallel to imagePoints for the views that are measured. A skipped view keeps an empty list,
    // so the erasing loop below leaves it alone.
    std::vector<std::vector<double>> lengths(imagePoints.size());
    std::vector<double> all;
    for (std::size_t v = 0; v < imagePoints.size(); ++v) {
        if (imagePoints[v].size() < kMinViewPoints || m_rvecs[v].empty())
            continue;
        std::vector<cv::Point2f> projected;
        cv::projectPoints(objectPoints[v], m_rvecs[v], m_tvecs[v], m_cameraMatrix, m_distortionParams, projected);
        for (std::size_t j = 0; j < projected.size(); ++j) {
            lengths[v].push_back(cv::norm(imagePoints[v][j] - projected[j]));
            all.push_back(lengths[v].back());
        }
    }
    if (all.empty())
        return 0;
    const double largest = *std::max_element(all.begin(), all.end());
    // Only the flat copy is reordered; the lists per view keep their order because their indices
    // name the points to erase. With an even number of residuals this picks the upper of the two
    // middle values.
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2), all.end());
    // A median of 0.1 px gives 0.5, which the floor lifts to 1.0; a median of 0.3 px gives 1.5. If
    // the worst residual is then 8 px, the cut below is 4 px, and a point 3 px off stays until the
    // next round.
    const double limit = std::max(kOutlierFloor, kOutlierMedians * all[all.size() / 2]);
    // A far point pulls its neighbours off too: a round takes only the points
    // near the worst one's residual, the next round judges again.
    const double cut = std::max(limit, 0.5 * largest);
    int dropped = 0;
    for (std::size_t v = 0; v < imagePoints.size(); ++v) {
        int inView = 0;
        // Runs backwards so that erasing a point does not shift the indices still to be visited.
        // The negated test drops a residual that is not a number too.
        for (std::size_t j = lengths[v].size(); j-- > 0;)
            if (!(lengths[v][j] <= cut)) {
                // Board and image point go together, since calibrateViews leaves out a view whose
                // two lists differ in length.
                objectPoints[v].erase(objectPoints[v].begin() + static_cast<std::ptrdiff_t>(j));
                imagePoints[v].erase(imagePoints[v].begin() + static_cast<std::ptrdiff_t>(j));
                ++inView;
            }
        if (inView > 0)
            note(String::format(L"view %d: %d points more than %.2f px off the estimate were left out of it",
                                static_cast<int>(v), inView, cut));
        dropped += inView;
    }
    // Zero ends the caller's rounds; it is reached once no residual lies above the limit.
    return dropped;
}

// Decides whether the views determine the camera: first by the tilt of the board poses, then by
// the standard deviations of the parameters. The first check that fails gives the verdict. The
// poses and `deviations` must come from the last calibrateViews on these same points.
calibration_views::Verdict Calibration::judgeViewSet(const std::vector<std::vector<cv::Point2f>>& imagePoints,
                                                     const cv::Mat& deviations) const
{
    std::vector<cv::Mat> rvecs;
    // The same limit as in calibrateViews, so an old pose kept for a view left out does not count
    // as evidence of tilt.
    for (std::size_t v = 0; v < imagePoints.size(); ++v)
        if (imagePoints[v].size() >= kMinViewPoints)
            rvecs.push_back(m_rvecs[v]);
    if (const calibration_views::Verdict v = calibration_views::checkTilt(rvecs); !v.determined)
        return v;
    const cv::Size size = m_images.empty() ? m_imageSize : m_images.front().size();
    return calibration_views::checkDeviations(deviations, m_cameraMatrix, size);
}

// Logs a remark and keeps it in m_runNotes, which runCalibration clears at the start of a run, so
// the notes of all passes stay together.
void Calibration::note(const String& text)
{
    KYR_LOG(5, L"%s", text.c_str());
    m_runNotes.push_back(text);
}

// Finds a first camera model and decides whether the run may go on. It calibrates with a flat
// board, then with the stored one, drops misplaced points and calibrates again, and then applies
// the RMS gate and the check of the views. Only an estimate that passes is refined in five further
// steps. A refusal leaves its reason in m_refusal, but the camera matrix may already have changed;
// runCalibration puts the old one back.
Calibration::CalibrationResultCode Calibration::initialParameterEstimation(int flags)
{
    const StageTimer timer(m_runTimes.estimation);
    const int views = m_numDonePerspectives;
    std::vector<cv::Point3f> stored;
    getMarkerClassPts(0, stored);
    // The first calibration has no starting camera matrix, and OpenCV can then initialise only
    // from a planar target, so the heights of the stored board are set to 0.
    std::vector<cv::Point3f> nominal = stored;
    for (cv::Point3f& p : nominal)
        p.z = 0.f;

    std::vector<std::vector<cv::Point3f>> objectPoints;
    std::vector<std::vector<cv::Point2f>> imagePoints;
    estimationLists(nominal, objectPoints, imagePoints, true);
    // Captures the list by reference, so each call counts the points as they stand, also after
    // outliers were dropped.
    const auto usableViews = [&imagePoints]() {
        return static_cast<int>(std::count_if(imagePoints.begin(), imagePoints.end(),
                                               [](const auto& points) { return points.size() >= kMinViewPoints; }));
    };
    if (const calibration_views::Verdict v = calibration_views::countViews(usableViews()); !v.determined) {
        m_refusal = v.missing;
        return UndeterminedViews;
    }

    double rms = calibrateViews(objectPoints, imagePoints, flags);
    KYR_LOG(1000, L" calibration done with %d images RMS: %f", views, rms);
    KYR_LOG(1000, L" focal length x: %f  y: %f ", m_cameraMatrix.at<double>(0, 0), m_cameraMatrix.at<double>(1, 1));
    // Both axes continue with one focal length: 1000 and 1004 become 1002 each.
    const double f = (m_cameraMatrix.at<double>(0, 0) + m_cameraMatrix.at<double>(1, 1)) / 2.0;
    m_cameraMatrix.at<double>(0, 0) = f;
    m_cameraMatrix.at<double>(1, 1) = f;

    // The stored board on the same points (the nominal lists' points, by marker).
    std::vector<std::vector<cv::Point3f>> nominalLists;
    // This fills imagePoints anew with the same points; what changes is the board side, which now
    // carries the stored heights.
    estimationLists(stored, nominalLists, imagePoints, false);
    objectPoints = std::move(nominalLists);
    cv::Mat deviations;
    // From here on the deviations are requested, because judgeViewSet reads them once the outliers
    // are gone.
    rms = calibrateViews(objectPoints, imagePoints, flags + 3, &deviations);
    // Filter before judging: a misplaced point is dropped and the board calibrated again.
    for (int round = 0; round < kOutlierRounds && dropEstimationOutliers(objectPoints, imagePoints) > 0; ++round) {
        // Dropping points can take a view below the minimum, so the views are counted again before
        // each new calibration.
        if (const calibration_views::Verdict v = calibration_views::countViews(usableViews()); !v.determined) {
            m_refusal = v.missing;
            return UndeterminedViews;
        }
        // Brings the poses, the RMS and the deviations in line with the remaining points; the next
        // round and the gates below rely on that.
        rms = calibrateViews(objectPoints, imagePoints, flags + 3, &deviations);
    }
    KYR_LOG(1000, L" USING REFINED BOARD COORDINATES");
    KYR_LOG(1000, L" calibration done with %d images RMS: %f", views, rms);
    // Written as a negation so that an RMS that is not a number is refused as well; exactly 0.7
    // still passes.
    if (!(rms <= kEstimationRmsLimit)) {
        KYR_LOG(1000, L" rejected due to rms");
        m_refusal = String::format(L"the initial estimate's RMS %.3f px is above %.2f px", rms, kEstimationRmsLimit);
        return EstimationRejected;
    }
    // Comes after the outlier rounds and the RMS gate, since the poses and deviations of a model
    // that does not fit say little about the views.
    if (const calibration_views::Verdict v = judgeViewSet(imagePoints, deviations); !v.determined) {
        m_refusal = v.missing;
        return UndeterminedViews;
    }

    struct Refinement {
        bool filter, ellipse;
        const wchar_t* name;
    };
    // The steps in the order they run: first all points, then with the filter, then with filter
    // and ellipse correction together. The last three entries are alike on purpose of the loop:
    // each prepares the points anew and calibrates again.
    static const Refinement kRefinements[] = {
        {false, false, L" USING ALL ADDITIONAL + BOARD COORDINATES"},
        {true, false, L" USING ALL ADDITIONAL + BOARD COORDINATES OUTLIER REMOVAL"},
        {true, true, L" USING ALL ADDITIONAL + BOARD COORDINATES OUTLIER REMOVAL ELLIPSE CORRECTION"},
        {true, true, L" USING ALL ADDITIONAL + BOARD COORDINATES OUTLIER REMOVAL ELLIPSE CORRECTION"},
        {true, true, L" USING ALL ADDITIONAL + BOARD COORDINATES OUTLIER REMOVAL ELLIPSE CORRECTION"},
    };
    for (const Refinement& r : kRefinements) {
        prepareCalibration(objectPoints, imagePoints, r.filter, r.ellipse);
        rms = calibrateViews(objectPoints, imagePoints, flags + 3);
        KYR_LOG(1000, L"%s", r.name);
        KYR_LOG(1000, L" calibration done with %d images RMS: %f", views, rms);
    }
    // Set only here, so after a refusal the next pass estimates again, while after a success later
    // passes go straight to their iterations.
    m_initialEstimationDone = true;
    return CalibrationDone;
}

// One pass: estimates the start values if there are none yet, then alternates between preparing
// the points and calibrating. In table mode it also collects residuals, judges the cells, fits a
// new correction table, keeps it only if it helps on held-out views, and draws the residual
// pictures. Without table mode it ends after the iterations and leaves both texts untouched.
Calibration::CalibrationResultCode Calibration::runCalibrationInternal(String& questionableAreas, String& badAreas,
                                                                       const Vek_1_1::Directory* directory, int flags,
                                                                       bool tableBased)
{
    const std::size_t views = static_cast<std::size_t>(m_numDonePerspectives);
    std::vector<std::vector<cv::Point3f>> objectPoints(views);
    std::vector<std::vector<cv::Point2f>> imagePoints(views);

    if (!m_initialEstimationDone) {
        const CalibrationResultCode estimated = initialParameterEstimation(flags);
        // Passed on as it is, because runCalibration stops at this code, whereas any other failed
        // estimate lets it try another pass.
        if (estimated == UndeterminedViews)
            return UndeterminedViews;
        if (estimated != CalibrationDone) {
            KYR_LOG(1000, L"Cannot estimate initial parameter set");
            return InitialEstimationFailed;
        }
        KYR_LOG(1000, L" initial parameter guess done");
    }

    const int iterations = tableBased ? 7 : 4;
    const int calibrationFlags = flags + 3;
    // Collects over all iterations and is not cleared between them, unlike the cells: 5 views of
    // 100 points give 3500 pairs after 7 iterations.
    std::vector<std::pair<cv::Point2f, cv::Point2f>> residualPairs;
    std::vector<std::size_t> pairViews; // the view of each pair
    CalibrationQualityCells cells;
    for (int iteration = 1; iteration <= iterations; ++iteration) {
        KYR_LOG(1000, L" ------ iteration %d ------", iteration);
        {
            const StageTimer timer(m_runTimes.correspondences);
            prepareCalibration(objectPoints, imagePoints, true, true);
            // The points in the image space without the earlier tables' corrections.
            if (tableBased)
                for (const Tam::TableBasedDistortionCorrection& table : m_tableCorrections)
                    for (std::vector<cv::Point2f>& points : imagePoints) {
                        // The tables are applied in the order they were fitted, each to the output
                        // of the one before, so a new table learns only what the earlier ones
                        // leave over.
                        std::vector<cv::Point2f> plain;
                        table.undistortPoints(points, plain);
                        points = std::move(plain);
                    }
        }
        double rms = 0.0;
        {
            const StageTimer timer(m_runTimes.calibrate);
            rms = calibrateViews(objectPoints, imagePoints, calibrationFlags);
        }
        KYR_LOG(1000, L" all measurements err: %f ", rms);
        if (!tableBased)
            continue;
        // Started afresh each time, so the verdict rests on the last iteration alone and not on
        // the residuals of a model since improved.
        cells = CalibrationQualityCells();
        for (std::size_t v = 0; v < views; ++v) {
            if (imagePoints[v].size() < kMinViewPoints)
                continue;
            std::vector<cv::Point2f> projected;
            cv::projectPoints(objectPoints[v], m_rvecs[v], m_tvecs[v], m_cameraMatrix, m_distortionParams, projected);
            for (std::size_t j = 0; j < projected.size(); ++j) {
                const cv::Point2f d = imagePoints[v][j] - projected[j];
                // The pair is placed at the projected point, where the table will be evaluated,
                // while the cell is chosen by the measured point.
                residualPairs.emplace_back(projected[j], d);
                pairViews.push_back(v);
                cells.add(imagePoints[v][j], d);
            }
        }
        cells.finalise();
    }

    CalibrationQualityCells::Findings findings;
    if (tableBased) {
        // Findings do not end the pass here: the table is still fitted and the pictures are still
        // written, and the matching code is returned at the end.
        findings = cells.judge(questionableAreas, badAreas);
        if (findings.questionable)
            KYR_LOG(1000, L"%s", questionableAreas.c_str());
        if (findings.bad)
            KYR_LOG(1000, L"%s", badAreas.c_str());
    }
    KYR_LOG(1000, L" USING REFINED BOARD COORDINATES AND EXTRA MARKER");
    KYR_LOG(1000, L" calibration done with %d images RMS: %f", m_numDonePerspectives, m_rms);
    if (!tableBased)
        return CalibrationDone;

    const int pointsPerRow = pluginOption<int>(L"CameraCalibrationTableCorrectionPtsPerRow");
    const Tam::TableBasedDistortionCorrection::Grid grid{static_cast<unsigned int>(std::max(m_imageSize.width, 0)),
                                                         static_cast<unsigned int>(std::max(m_imageSize.height, 0)),
                                                         static_cast<unsigned int>(std::max(pointsPerRow, 0))};
    {
        const StageTimer timer(m_runTimes.tableFit);
        // Each iteration added every point once: a node counts as seen when at
        // least one point per iteration lies next to it.
        const HeldOut heldOut = heldOutError(residualPairs, pairViews, grid, iterations);
        // Strictly smaller, so a tie, including the 0 and 0 returned when there are too few views,
        // keeps no table.
        m_lastTableKept = heldOut.with < heldOut.without;
        if (m_lastTableKept) {
            KYR_LOG(1000, L" new table: held-out error %.4f px with it, %.4f px without", heldOut.with,
                    heldOut.without);
        } else {
            note(String::format(L"the new correction table does not lower the error on views it was not fitted on "
                                L"(%.4f px with it, %.4f px without): left out",
                                heldOut.with, heldOut.without));
        }
        // A copy, so the zero pairs do not enter the measured residuals. The final table is fitted
        // on all views; the tables of the held-out groups served only for the comparison.
        std::vector<std::pair<cv::Point2f, cv::Point2f>> pairs = residualPairs;
        holdUnseenNodes(pairs, grid, iterations);
        if (m_lastTableKept)
            m_tableCorrections.push_back(Tam::TableBasedDistortionCorrection::matrixBasedFit(pairs, grid, 1.0));
    }
    // A table left out corrects nothing: the residual images show it so.
    const Tam::TableBasedDistortionCorrection table =
        m_lastTableKept ? m_tableCorrections.back() : Tam::TableBasedDistortionCorrection(grid, {});

    const StageTimer timer(m_runTimes.residualImages);
    double beforeSum = 0.0, afterSum = 0.0;
    std::size_t count = 0;
    std::vector<cv::Mat> residualImages;
    for (std::size_t v = 0; v < views; ++v) {
        // A view with too few points still gets a black picture, so the number in a file name is
        // the view number.
        cv::Mat picture = cv::Mat::zeros(m_imageSize, CV_8UC3);
        if (imagePoints[v].size() >= kMinViewPoints) {
            std::vector<cv::Point2f> projected, distorted;
            cv::projectPoints(objectPoints[v], m_rvecs[v], m_tvecs[v], m_cameraMatrix, m_distortionParams, projected);
            table.distortPoints(projected, distorted);
            for (std::size_t j = 0; j < projected.size(); ++j) {
                const cv::Point2f m = imagePoints[v][j];
                // Projection minus measurement, the opposite sign of the residuals collected
                // above. The lines are drawn 100 times enlarged, so 0.2 px becomes 20 pixels:
                // green without the new table, red with it.
                const cv::Point2f e1 = projected[j] - m;
                const cv::Point2f e2 = distorted[j] - m;
                cv::line(picture, rounded(m), rounded(m + 100.f * e1), cv::Scalar(0, 255, 0), 1, cv::LINE_8);
                cv::circle(picture, rounded(m), 5, cv::Scalar(255, 255, 255), 1, cv::LINE_8);
                cv::line(picture, rounded(m), rounded(m + 100.f * e2), cv::Scalar(0, 0, 255), 1, cv::LINE_8);
                beforeSum += std::hypot(static_cast<double>(e1.x), static_cast<double>(e1.y));
                afterSum += std::hypot(static_cast<double>(e2.x), static_cast<double>(e2.y));
                ++count;
            }
        }
        residualImages.push_back(picture);
    }
    const double before = count ? beforeSum / static_cast<double>(count) : 0.0;
    const double after = count ? afterSum / static_cast<double>(count) : 0.0;
    m_tableBeforeAfter = {before, after};
    // If the table was left out, both numbers describe the same uncorrected model.
    KYR_LOG(1000, L"TableBasedCorrection: \nBefore: %.6g After: %.6g", before, after);
    if (directory)
        for (std::size_t k = 0; k < residualImages.size(); ++k) {
            const std::filesystem::path file = directory->path() / ("tableBased_" + std::to_string(k) + ".png");
            // A picture that cannot be written is only logged; the result of the calibration does
            // not depend on it.
            if (!RenderTools::writePicture(file, residualImages[k]))
                KYR_LOG(5, L"The picture %hs could not be written.", file.c_str());
        }

    // Tested first, since a cell over the bad limit is over the questionable one too and sets both
    // flags.
    if (findings.bad)
        return BadQualityAreas;
    if (findings.questionable)
        return QuestionableQualityAreas;
    return CalibrationDone;
}

// A snapshot from which restore can bring back the model. The two matrices are cloned because
// OpenCV writes into them in place; for the poses a copy of the vectors is enough, as
// calibrateViews puts new matrices into the entries instead of writing into the old ones.
Calibration::ModelState Calibration::modelState() const
{
    ModelState state;
    state.cameraMatrix = m_cameraMatrix.clone();
    state.distortionParams = m_distortionParams.clone();
    state.rvecs = m_rvecs;
    state.tvecs = m_tvecs;
    state.rms = m_rms;
    state.initialEstimationDone = m_initialEstimationDone;
    state.tables = m_tableCorrections;
    state.firstPass = m_calibWithoutTableCorrection;
    return state;
}

// Takes over the matrices of the snapshot without cloning, so a later calibration writes into them
// and the same snapshot should not be restored twice. Run times and notes are left alone and still
// describe the refused run.
void Calibration::restore(const ModelState& state)
{
    m_cameraMatrix = state.cameraMatrix;
    m_distortionParams = state.distortionParams;
    m_rvecs = state.rvecs;
    m_tvecs = state.tvecs;
    m_rms = state.rms;
    m_initialEstimationDone = state.initialEstimationDone;
    m_tableCorrections = state.tables;
    m_calibWithoutTableCorrection = state.firstPass;
}

// Runs up to 5 passes in table mode and 2 otherwise, and returns the code of the last one. Each
// pass builds on the model of the pass before. In table mode the passes end early once the newest
// table is tiny or was not worth keeping. If the last pass ends in a failed estimate or
// undetermined views, the model from before the run is put back.
Calibration::CalibrationResultCode Calibration::runCalibration(String& questionableAreas, String& badAreas,
                                                               const Vek_1_1::Directory* directory, int)
{
    const bool tableBased = pluginOption<bool>(L"TableBasedCalibration");
    const int passLimit = tableBased ? 5 : 2;
    m_runTimes = RunTimes();
    m_runNotes.clear();
    m_refusal = String();
    // Must be taken before the first pass, which already overwrites the camera matrix.
    const ModelState before = modelState();
    CalibrationResultCode result = InitialEstimationFailed;
    for (int pass = 1;; ++pass) {
        Vek_1_1::Directory passFolder;
        if (directory) {
            // Each pass writes into its own numbered subfolder, since the picture names repeat
            // from pass to pass.
            passFolder = directory->appendLevel(String::format(L"%d", pass));
            passFolder.create();
        }
        // Later passes hold the third radial coefficient out of the optimisation; only the first
        // may fit it.
        const int flags = pass == 1 ? 0 : cv::CALIB_FIX_K3;
        // Preset so that a pass that fails before its table fit is not taken for one that rejected
        // its table, which would end the loop as converged.
        m_lastTableKept = true;
        result = runCalibrationInternal(questionableAreas, badAreas, directory ? &passFolder : nullptr, flags,
                                        tableBased);
        if (result == UndeterminedViews)
            break; // more passes see the same views
        // Keeps the camera model of the first pass apart. The matrices are cloned because the
        // following passes change them in place; without a camera matrix the pointer becomes null.
        if (pass == 1)
            m_calibWithoutTableCorrection =
                m_cameraMatrix.rows == 3 && m_cameraMatrix.cols == 3
                    ? std::make_shared<Tam::SingleCameraCalibration>(m_cameraMatrix.clone(), m_distortionParams.clone(),
                                                                    cv::noArray(), cv::noArray(), m_imageSize)
                    : nullptr;
        // A newest table with a mean correction of 0.02 px leads to another pass, one of 0.004 px
        // ends the loop. Outside table mode this stays false and the pass limit decides.
        bool converged = false;
        if (tableBased) {
            if (!m_lastTableKept)
                converged = true; // a further table would not help either
            else if (m_tableCorrections.empty())
                KYR_LOG(5, L" pass %d left no correction table", pass); // failed before its fit: not converged
            else
                converged = meanCorrection(m_tableCorrections.back()) < kTableConverged;
        }
        if (pass >= passLimit || converged)
            break;
    }
    if (result == InitialEstimationFailed || result == UndeterminedViews) {
        // Never a model with a failure: the camera keeps what it had before the run.
        restore(before);
        if (m_refusal.isEmpty())
            m_refusal = String(L"the initial estimate failed");
        KYR_LOG(1, L"calibration refused: %s; the camera keeps its previous model", m_refusal.c_str());
        // Replaces the text on bad areas, so the caller finds the reason for the refusal in the
        // same place.
        badAreas = String(L"\nCalibration refused: ") + m_refusal + String(L"\n");
    } else {
        // An earlier pass may have been refused before a later one succeeded; its reason must not
        // outlive the success.
        m_refusal = String();
    }
    return result;
}
