// The single-camera calibration run of a calibration object: the initial
// estimate from the nominal board, the passes and their iterations, and in
// table mode the residual tables, the quality cells and the residual images.
#include "src/Calibration/Calibration.h"
#include "src/Calibration/CalibrationQualityCells.h"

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

constexpr double kEstimationRmsLimit = 0.7;
constexpr double kTableConverged = 0.005; // mean length of the newest table's corrections, pixels
constexpr int kMinViewPoints = 4;         // what OpenCV's calibration needs of a view

const cv::TermCriteria kCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, DBL_EPSILON);

// Adds the wall time of its scope to a stage's total.
class StageTimer {
public:
    explicit StageTimer(double& total) : m_total(total), m_start(std::chrono::steady_clock::now()) {}
    ~StageTimer() { m_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }
    StageTimer(const StageTimer&) = delete;
    StageTimer& operator=(const StageTimer&) = delete;

private:
    double& m_total;
    std::chrono::steady_clock::time_point m_start;
};

cv::Point rounded(cv::Point2f p) { return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))}; }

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
    if (pairs.empty() || grid.z < 2 || grid.x < 2)
        return;
    // The table's nodes lie at multiples of (width - 1) / (points per row - 1).
    const double spacing = (grid.x - 1.0) / (grid.z - 1.0);
    const int cols = static_cast<int>(grid.z);
    const int rows = Tam::TableBasedDistortionCorrection(grid, {}).rows();
    std::vector<int> seen(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0);
    for (const auto& [point, residual] : pairs) {
        const long i = std::lround(point.x / spacing), j = std::lround(point.y / spacing);
        if (i >= 0 && i < cols && j >= 0 && j < rows)
            ++seen[static_cast<std::size_t>(j * cols + i)];
    }
    const cv::Point2f zero(0.f, 0.f);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i)
            if (seen[static_cast<std::size_t>(j * cols + i)] < perNode) {
                const cv::Point2f node(static_cast<float>(i * spacing), static_cast<float>(j * spacing));
                pairs.insert(pairs.end(), static_cast<std::size_t>(perNode), {node, zero});
            }
}

} // namespace

double Calibration::calibrateViews(const std::vector<std::vector<cv::Point3f>>& objectPoints,
                                   const std::vector<std::vector<cv::Point2f>>& imagePoints, int flags)
{
    // A view with fewer than 4 valid points would make OpenCV's calibration
    // throw; it is left out of this step and keeps its last pose.
    std::vector<std::size_t> used;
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
    const cv::Size size = m_images.empty() ? m_imageSize : m_images.front().size();
    std::vector<cv::Mat> rvecs, tvecs;
    // OpenCV's damped steps by LU: its SVD path goes through the system's LAPACK,
    // whose result depends on where its work buffers lie in memory, so two runs
    // of one input would part in the last digits.
    const double rms = cv::calibrateCamera(object, image, size, m_cameraMatrix, m_distortionParams, rvecs, tvecs,
                                           flags | cv::CALIB_USE_LU, kCriteria);
    m_rvecs.resize(imagePoints.size());
    m_tvecs.resize(imagePoints.size());
    for (std::size_t k = 0; k < used.size(); ++k) {
        m_rvecs[used[k]] = rvecs[k];
        m_tvecs[used[k]] = tvecs[k];
    }
    m_rms = rms;
    return rms;
}

int Calibration::initialParameterEstimation(int flags)
{
    const StageTimer timer(m_runTimes.estimation);
    const int views = m_numDonePerspectives;
    std::vector<cv::Point3f> stored;
    getMarkerClassPts(0, stored);
    std::vector<cv::Point3f> nominal = stored;
    for (cv::Point3f& p : nominal)
        p.z = 0.f;

    std::vector<std::vector<cv::Point3f>> objectPoints(static_cast<std::size_t>(views), nominal);
    std::vector<std::vector<cv::Point2f>> imagePoints(static_cast<std::size_t>(views));
    for (int v = 0; v < views; ++v) {
        std::vector<MarkerObservation> observations;
        getMarkerClassObservationsByFrame(v, 0, observations);
        for (const MarkerObservation& o : observations)
            imagePoints[static_cast<std::size_t>(v)].push_back(o.point);
    }

    double rms = calibrateViews(objectPoints, imagePoints, flags);
    KYR_LOG(1000, L" calibration done with %d images RMS: %f", views, rms);
    KYR_LOG(1000, L" focal length x: %f  y: %f ", m_cameraMatrix.at<double>(0, 0), m_cameraMatrix.at<double>(1, 1));
    const double f = (m_cameraMatrix.at<double>(0, 0) + m_cameraMatrix.at<double>(1, 1)) / 2.0;
    m_cameraMatrix.at<double>(0, 0) = f;
    m_cameraMatrix.at<double>(1, 1) = f;

    objectPoints.assign(static_cast<std::size_t>(views), stored);
    rms = calibrateViews(objectPoints, imagePoints, flags + 3);
    KYR_LOG(1000, L" USING REFINED BOARD COORDINATES");
    KYR_LOG(1000, L" calibration done with %d images RMS: %f", views, rms);
    if (!(rms <= kEstimationRmsLimit)) {
        KYR_LOG(1000, L" rejected due to rms");
        return 1;
    }

    struct Refinement {
        bool filter, ellipse;
        const wchar_t* name;
    };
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
    m_initialEstimationDone = true;
    return 3;
}

Calibration::CalibrationResultCode Calibration::runCalibrationInternal(String& questionableAreas, String& badAreas,
                                                                       const Vek_1_1::Directory* directory, int flags,
                                                                       bool tableBased)
{
    const std::size_t views = static_cast<std::size_t>(m_numDonePerspectives);
    std::vector<std::vector<cv::Point3f>> objectPoints(views);
    std::vector<std::vector<cv::Point2f>> imagePoints(views);

    if (!m_initialEstimationDone) {
        if (initialParameterEstimation(flags) != 3) {
            KYR_LOG(1000, L"Cannot estimate initial parameter set");
            return InitialEstimationFailed;
        }
        KYR_LOG(1000, L" initial parameter guess done");
    }

    const int iterations = tableBased ? 7 : 4;
    const int calibrationFlags = flags + 3;
    std::vector<std::pair<cv::Point2f, cv::Point2f>> residualPairs;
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
        cells = CalibrationQualityCells();
        for (std::size_t v = 0; v < views; ++v) {
            if (imagePoints[v].size() < kMinViewPoints)
                continue;
            std::vector<cv::Point2f> projected;
            cv::projectPoints(objectPoints[v], m_rvecs[v], m_tvecs[v], m_cameraMatrix, m_distortionParams, projected);
            for (std::size_t j = 0; j < projected.size(); ++j) {
                const cv::Point2f d = imagePoints[v][j] - projected[j];
                residualPairs.emplace_back(projected[j], d);
                cells.add(imagePoints[v][j], std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y));
            }
        }
        cells.finalise();
    }

    CalibrationQualityCells::Findings findings;
    if (tableBased) {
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

    const int pointsPerRow = pluginOption<int>(L"CameraCalibrationTableCorrectionPtsPerRow", 15);
    const Tam::TableBasedDistortionCorrection::Grid grid{static_cast<unsigned int>(std::max(m_imageSize.width, 0)),
                                                         static_cast<unsigned int>(std::max(m_imageSize.height, 0)),
                                                         static_cast<unsigned int>(std::max(pointsPerRow, 0))};
    {
        const StageTimer timer(m_runTimes.tableFit);
        // Each iteration added every point once: a node counts as seen when at
        // least one point per iteration lies next to it.
        holdUnseenNodes(residualPairs, grid, iterations);
        m_tableCorrections.push_back(Tam::TableBasedDistortionCorrection::matrixBasedFit(residualPairs, grid, 1.0));
    }
    const Tam::TableBasedDistortionCorrection& table = m_tableCorrections.back();

    const StageTimer timer(m_runTimes.residualImages);
    double beforeSum = 0.0, afterSum = 0.0;
    std::size_t count = 0;
    std::vector<cv::Mat> residualImages;
    for (std::size_t v = 0; v < views; ++v) {
        cv::Mat picture = cv::Mat::zeros(m_imageSize, CV_8UC3);
        if (imagePoints[v].size() >= kMinViewPoints) {
            std::vector<cv::Point2f> projected, distorted;
            cv::projectPoints(objectPoints[v], m_rvecs[v], m_tvecs[v], m_cameraMatrix, m_distortionParams, projected);
            table.distortPoints(projected, distorted);
            for (std::size_t j = 0; j < projected.size(); ++j) {
                const cv::Point2f m = imagePoints[v][j];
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
    KYR_LOG(1000, L"TableBasedCorrection: \nBefore: %.6g After: %.6g", before, after);
    if (directory)
        for (std::size_t k = 0; k < residualImages.size(); ++k) {
            const std::filesystem::path file = directory->path() / ("tableBased_" + std::to_string(k) + ".png");
            if (!RenderTools::writePicture(file, residualImages[k]))
                KYR_LOG(5, L"The picture %hs could not be written.", file.c_str());
        }

    if (findings.bad)
        return BadQualityAreas;
    if (findings.questionable)
        return QuestionableQualityAreas;
    return CalibrationDone;
}

Calibration::CalibrationResultCode Calibration::runCalibration(String& questionableAreas, String& badAreas,
                                                               const Vek_1_1::Directory* directory, int)
{
    const bool tableBased = pluginOption<bool>(L"TableBasedCalibration", true);
    const int passLimit = tableBased ? 5 : 2;
    m_runTimes = RunTimes();
    CalibrationResultCode result = InitialEstimationFailed;
    for (int pass = 1;; ++pass) {
        Vek_1_1::Directory passFolder;
        if (directory) {
            passFolder = directory->appendLevel(String::format(L"%d", pass));
            passFolder.create();
        }
        const int flags = pass == 1 ? 0 : cv::CALIB_FIX_K3;
        result = runCalibrationInternal(questionableAreas, badAreas, directory ? &passFolder : nullptr, flags,
                                        tableBased);
        if (pass == 1)
            m_calibWithoutTableCorrection =
                m_cameraMatrix.rows == 3 && m_cameraMatrix.cols == 3
                    ? std::make_shared<Tam::SingleCameraCalibration>(m_cameraMatrix.clone(), m_distortionParams.clone(),
                                                                    cv::noArray(), cv::noArray(), m_imageSize)
                    : nullptr;
        bool converged = false;
        if (tableBased) {
            // A pass that failed before its fit leaves no table to judge: not converged.
            if (m_tableCorrections.empty())
                KYR_LOG(5, L" pass %d left no correction table", pass);
            else
                converged = meanCorrection(m_tableCorrections.back()) < kTableConverged;
        }
        if (pass >= passLimit || converged)
            break;
    }
    return result;
}
