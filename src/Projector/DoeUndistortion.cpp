// The DOE design pattern moved onto the measured beams by a paraboloid in x and y.
#include "src/Projector/VgProjector.h"

#include <cmath>

#include <Eigen/Dense>

#include "src/Base/VgCalibrationReport.h"
#include "src/Base/VgLogging.h"
#include "src/Projector/PatternReportPictures.h"
#include "src/Reconstruction/PlanarPointIndex.h"

namespace Kyr::Projector {

// The matrix is passed by value, but a cv::Mat copy shares its data, so the correction reaches the
// caller's laserDots. Rows whose first column exceeds 0.5 are the bright design dots; columns 1
// and 2 hold their position.
void VgProjector::getUndistortDOE(cv::Mat laserDots, const std::vector<cv::Point2f>& measured)
{
    std::vector<cv::Point2f> bright;
    std::vector<int> brightRows;
    for (int r = 0; r < laserDots.rows && laserDots.cols >= 3; ++r)
        if (laserDots.at<double>(r, 0) > 0.5) {
            bright.emplace_back(static_cast<float>(laserDots.at<double>(r, 1)),
                                static_cast<float>(laserDots.at<double>(r, 2)));
            brightRows.push_back(r);
        }
    const Kyr::Tools::PlanarPointIndex designIndex(bright), measuredIndex(measured);
    KYR_LOG(1000, L"Find neigbors for %d bright points", static_cast<int>(measured.size()));
    std::vector<cv::Point2f> pairedMeasured;
    std::vector<int> pairedRows;
    std::vector<int> hits;
    std::vector<float> d2;
    for (const cv::Point2f& m : measured) {
        // Only a measured beam with exactly one bright design dot in reach is paired.
        if (designIndex.radiusSearch(m, 100.0f, 100, hits, d2) != 1)
            continue;
        const int design = hits[0];
        // The reverse test: two measured beams close to the same design dot can both pass the test
        // above, but the dot then finds two beams and both are dropped.
        if (measuredIndex.count(bright[static_cast<std::size_t>(design)], 100.0f) != 1)
            continue;
        pairedMeasured.push_back(m);
        pairedRows.push_back(brightRows[static_cast<std::size_t>(design)]);
    }
    KYR_LOG(5, L"%d bright points could correctly be matched to DOE points in current frame",
            static_cast<int>(pairedRows.size()));
    applyParaboloidCompensation(laserDots, pairedMeasured, pairedRows);
}

// Fits the offset from design to measured position as a second-degree polynomial in x and y, with
// six coefficients per axis, then moves every row of the matrix by it, including dots that were
// not paired.
void VgProjector::applyParaboloidCompensation(cv::Mat& laserDots, const std::vector<cv::Point2f>& measured,
                                              const std::vector<int>& rows)
{
    if (measured.size() != rows.size()) {
        KYR_LOG(1000, L" index vector and point vector sizes do not match");
        return;
    }
    if (laserDots.cols < 3 || laserDots.type() != CV_64F) {
        KYR_LOG(1000, L" paraboloid compensation needs a laser dot matrix of doubles with three columns or more");
        return;
    }
    // A row index without a row of the matrix has no design position.
    std::vector<std::size_t> usable;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] >= 0 && rows[i] < laserDots.rows)
            usable.push_back(i);
    if (usable.size() != rows.size())
        KYR_LOG(1000, L" %d correspondences name no row of the laser dot matrix and are left out",
                static_cast<int>(rows.size() - usable.size()));
    const int n = static_cast<int>(usable.size());
    KYR_LOG(5, L" paraboloid compensation with %d correspondences", n);

    // Zero coefficients mean no shift, so without correspondences the dots stay where they are
    // while the report values are still written.
    Eigen::VectorXd cx = Eigen::VectorXd::Zero(6), cy = Eigen::VectorXd::Zero(6);
    if (n > 0) {
        Eigen::MatrixXd A(n, 6);
        Eigen::VectorXd bx(n), by(n);
        for (int i = 0; i < n; ++i) {
            const std::size_t k = usable[static_cast<std::size_t>(i)];
            const double x = laserDots.at<double>(rows[k], 1), y = laserDots.at<double>(rows[k], 2);
            // The order of these six terms must match the sums that evaluate dx and dy below. For
            // example, coefficients 0.01 for x and 2 for the constant shift a dot at x = 100 by 3.
            A.row(i) << x * x, y * y, x, y, x * y, 1.0;
            bx(i) = measured[k].x - x;
            by(i) = measured[k].y - y;
        }
        const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(A);
        cx = qr.solve(bx);
        cy = qr.solve(by);
    }
    // The design positions are copied before the loop below overwrites them in the matrix; the
    // corrected ones are read from the same rows afterwards.
    std::vector<cv::Point2d> design, seen, corrected;
    for (int i = 0; i < n; ++i) {
        const std::size_t k = usable[static_cast<std::size_t>(i)];
        design.emplace_back(laserDots.at<double>(rows[k], 1), laserDots.at<double>(rows[k], 2));
        seen.emplace_back(measured[k].x, measured[k].y);
    }
    double sx = 0.0, sy = 0.0;
    for (int r = 0; r < laserDots.rows; ++r) {
        // x and y are references into the matrix: both shifts are computed before either is
        // written, as dy would otherwise use the moved x.
        double& x = laserDots.at<double>(r, 1);
        double& y = laserDots.at<double>(r, 2);
        const double dx = cx(0) * x * x + cx(1) * y * y + cx(2) * x + cx(3) * y + cx(4) * x * y + cx(5);
        const double dy = cy(0) * x * x + cy(1) * y * y + cy(2) * x + cy(3) * y + cy(4) * x * y + cy(5);
        x += dx;
        y += dy;
        sx += dx * dx;
        sy += dy * dy;
    }
    const double rows_ = laserDots.rows > 0 ? laserDots.rows : 1;
    // The root mean square of the shifts over all rows: it tells how far the pattern was moved,
    // not how well it now fits the beams.
    const double rmsX = std::sqrt(sx / rows_), rmsY = std::sqrt(sy / rows_);
    for (int i = 0; i < n; ++i) {
        const std::size_t k = usable[static_cast<std::size_t>(i)];
        corrected.emplace_back(laserDots.at<double>(rows[k], 1), laserDots.at<double>(rows[k], 2));
    }
    PatternPictures::addBeamResiduals(design, seen, corrected);
    VgCalibrationReport::setValue<int>(L"Step4ParaboloidCompensationCorespondences", n);
    VgCalibrationReport::setValue<double>(L"Step4ParaboloidCompensationRmsX", rmsX);
    VgCalibrationReport::setValue<double>(L"Step4ParaboloidCompensationRmsY", rmsY);
    KYR_LOG(5, L"DOE paraboloid correction: Correction RMS (pixel) x=%6f y=%6f", rmsX, rmsY);
}

} // namespace Kyr::Projector
