/*
 * Locates a cross of dots by stepping outwards from its centre, once in the design's bright dots
 * and once in measured dots, and fits a similarity between the two. Loading the design comes
 * first, then setting the measured dots and expanding their cross, and last the fit. Both searches
 * write the same crossArms, so the design's result is copied to designArms before the measured
 * search replaces it. Arms hold indices into the dot list that was searched, not positions.
 */
#include "src/Reconstruction/PatternRotationDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "src/Base/VgCalibrationReport.h"
#include "src/Base/VgLogging.h"
#include "src/Reconstruction/PlanarPointIndex.h"
#include "src/Reconstruction/Similarity2D.h"

#include "CheckedStorage/CheckedStorage.h"

namespace Kyr::Tools {

namespace {

// Indexed by arm number, so the order has to match Arms: up, right, down, left.
const wchar_t* const kArmReportKeys[4] = {L"Step3CrossPointsUp", L"Step3CrossPointsRight", L"Step3CrossPointsDown",
                                          L"Step3CrossPointsLeft"};

// Exact radius search over a fixed point set; hits nearest first.
class DotIndex {
public:
    explicit DotIndex(const std::vector<cv::Point2f>& dots) : m_index(dots) {}

    // Returns the number of dots within the squared radius; `hits` receives
    // at most maxResults of them, nearest first.
    int radiusSearch(cv::Point2f centre, float squaredRadius, int maxResults, std::vector<int>& hits)
    {
        return m_index.radiusSearch(centre, squaredRadius, maxResults, hits, m_dists);
    }

private:
    PlanarPointIndex m_index;
    // Scratch for the distances, overwritten by each search, so one DotIndex must not be searched
    // from two threads at once.
    std::vector<float> m_dists;
};

cv::Point drawPosition(cv::Point2f p)
{
    // Moves the origin to pixel (640, 480) and shrinks to 80 percent: (100, -50) is drawn at (720,
    // 440).
    return {static_cast<int>(std::lround((p.x + 800.0) * 0.8)), static_cast<int>(std::lround((p.y + 600.0) * 0.8))};
}

} // namespace

int PatternRotationDetector::loadOriginalPattern(const std::string& path)
{
    const checked::Storage storage = checked::openStorage(path);
    if (!storage) {
        KYR_LOG(5, L"DOE file %hs", storage.error().c_str());
        return -1;
    }
    cv::Mat table;
    try {
        storage.fs["doe"] >> table;
    } catch (const cv::Exception&) {
        KYR_LOG(5, L"DOE file %hs: \"doe\" is not a matrix", path.c_str());
        return -1;
    }
    if (table.cols != 4) {
        KYR_LOG(5, L"DOE invalid number of rows: %d - expected 4\n", table.cols);
        return -1;
    }
    // The later at<double> reads need this type, whatever number type the file holds.
    table.convertTo(table, CV_64F);
    // All rows are checked before the first member is assigned; this is what keeps the old pattern
    // intact when a table is refused. W is a divisor below, hence the test for zero.
    for (int i = 0; i < table.rows; ++i) {
        const double W = table.at<double>(i, 3);
        if (!std::isfinite(W) || W == 0.0) {
            KYR_LOG(5, L"DOE row %d has no finite direction (W = %f)\n", i, W);
            return -1;
        }
    }
    designPattern = table;
    brightDots.clear();
    allDots.clear();
    for (int i = 0; i < table.rows; ++i) {
        const double w = 1.0 / table.at<double>(i, 3);
        // Divides by W, scales by 1000 and flips y: X = 0.1, Y = 0.2, W = 2 gives (50, -100).
        const cv::Point2f p(static_cast<float>(w * table.at<double>(i, 1) * 1000.0),
                            static_cast<float>(w * table.at<double>(i, 2) * (-1000.0)));
        // allDots keeps one entry per table row, and calcTrafo and drawCross rely on entry i
        // belonging to row i. brightDots is packed, so its indices are not row numbers.
        allDots.push_back(p);
        if (table.at<double>(i, 0) > 0.5)
            brightDots.push_back(p);
    }
    KYR_LOG(5, L" bright dots: %d overall dots %d", static_cast<int>(brightDots.size()),
            static_cast<int>(allDots.size()));
    expandCross(cv::Point2f(0.f, 0.f), brightDots);
    designArms = crossArms;
    return 0;
}

int PatternRotationDetector::expandMeasuredCross(cv::Point2f centreGuess)
{
    return expandCross(centreGuess, measuredDots);
}

int PatternRotationDetector::expandCross(cv::Point2f centreGuess, std::vector<cv::Point2f> dots)
{
    if (dots.empty()) {
        KYR_LOG(1000, L" Not enough bright points around central point found.");
        return 0;
    }
    const int n = static_cast<int>(dots.size());
    KYR_LOG(1000, L" create kd tree with %d points", n);
    DotIndex index(dots);
    KYR_LOG(1000, L" created kd tree with %d points .. done", n);

    std::vector<int> hits;
    // The radius is squared: 1600 means 40 units around the guess. Five hits are the least that
    // can hold a centre and one start dot for each arm.
    const int found = index.radiusSearch(centreGuess, 1600.f, 100, hits);
    if (found < 5) {
        KYR_LOG(1000, L" Not enough bright points around central point found.");
        return 0;
    }
    const cv::Point2f c = dots[hits[0]];
    KYR_LOG(5, L" Cross center at (%f, %f). Should be near (0,0) within 5? pixels. ", c.x, c.y);
    VgCalibrationReport::setValue<double>(L"Step3CrossCenterX", c.x);
    VgCalibrationReport::setValue<double>(L"Step3CrossCenterY", c.y);

    std::array<cv::Point2f, 4> position{c, c, c, c};
    std::array<cv::Point2f, 4> step{};
    std::array<int, 4> first{-1, -1, -1, -1};
    for (int h = 1; h < 5; ++h) {
        const cv::Point2f q = dots[hits[h]];
        const cv::Point2f d = q - c;
        // The larger component of the offset decides the arm, and a tie counts as horizontal: (12,
        // -3) goes right (1), (2, -11) goes up (0). If two hits fall on one arm the farther one
        // replaces the nearer, and some other arm keeps -1.
        const int arm = std::abs(d.y) <= std::abs(d.x) ? (d.x >= 0 ? 1 : 3) : (d.y >= 0 ? 2 : 0);
        position[arm] = q;
        step[arm] = d;
        first[arm] = hits[h];
    }
    // In a regular cross opposite steps nearly cancel: (0, -11) and (0, 12) add up to (0, 1),
    // length 1, which passes the limit of 4.
    if (cv::norm(step[0] + step[2]) > 4.0 || cv::norm(step[1] + step[3]) > 4.0) {
        KYR_LOG(1000, L" cannot expand cross, wrong distances detected");
        return 0;
    }
    // An arm without a start dot of its own cannot be followed.
    if (std::find(first.begin(), first.end(), -1) != first.end()) {
        KYR_LOG(1000, L" cannot expand cross, wrong distances detected");
        return 0;
    }

    KYR_LOG(1000, L" expand...");
    for (int k = 0; k < 4; ++k) {
        std::vector<int>& arm = crossArms[k];
        arm.clear();
        arm.push_back(first[k]);
        for (;;) {
            // The step is measured anew after each dot, so the walk adapts to slowly changing
            // spacing: from 20 with step 10 it looks at 30; a dot found at 31 makes the step 11
            // and the next prediction 42.
            const cv::Point2f predicted = position[k] + step[k];
            const int count = index.radiusSearch(predicted, 50.f, 10, hits);
            KYR_LOG(1000, L"found %d points close", count);
            // The squared radius 50 is about 7 units. The arm ends where no dot is that close, and
            // also where several are, since the continuation would be ambiguous.
            if (count != 1) {
                KYR_LOG(1000, L"numNeighbor %d ", count);
                break;
            }
            // Accepting the same dot again would make the step zero, and the loop would then find
            // that dot forever.
            if (hits[0] == arm.back()) {
                KYR_LOG(1000, L"found self  ");
                break;
            }
            arm.push_back(hits[0]);
            step[k] = dots[hits[0]] - position[k];
            position[k] = dots[hits[0]];
        }
    }

    // The search run while loading passes the bright dots themselves, so the sizes agree and no
    // picture is drawn.
    if (dots.size() != brightDots.size())
        drawCross(dots);

    int total = 0;
    for (int k = 0; k < 4; ++k) {
        VgCalibrationReport::setValue<std::uint64_t>(kArmReportKeys[k], crossArms[k].size());
        total += static_cast<int>(crossArms[k].size());
    }
    return total;
}

void PatternRotationDetector::drawCross(const std::vector<cv::Point2f>& dots)
{
    m_crossImage = cv::Mat::zeros(1200, 1600, CV_8UC3);
    const cv::Scalar white(255, 255, 255), grey(127, 127, 127), green(0, 255, 0);
    for (int i = 0; i < designPattern.rows && i < static_cast<int>(allDots.size()); ++i) {
        const bool bright = designPattern.at<double>(i, 0) > 0.5;
        cv::circle(m_crossImage, drawPosition(allDots[i]), bright ? 4 : 2, white, 1, cv::LINE_8);
    }
    auto drawArms = [this](const Arms& arms, const std::vector<cv::Point2f>& pts, const cv::Scalar& colour,
                           int thickness) {
        for (const auto& arm : arms)
            for (std::size_t j = 1; j < arm.size(); ++j)
                cv::line(m_crossImage, drawPosition(pts[arm[j - 1]]), drawPosition(pts[arm[j]]), colour, thickness,
                         cv::LINE_AA);
    };
    // The thick grey design arms go first so that the thin green measured ones stay visible on
    // top. Each set of arms needs the dot list its indices refer to.
    drawArms(designArms, brightDots, grey, 4);
    drawArms(crossArms, dots, green, 1);
}

void PatternRotationDetector::calcTrafo()
{
    KYR_LOG(5, L"Calculating DOE transformation..");
    std::vector<cv::Point2d> src, dst;
    for (int k = 0; k < 4; ++k) {
        // Dots are paired by their rank along the arm, up to the shorter arm: 12 design and 9
        // measured dots give 9 pairs.
        const std::size_t nk = std::min(designArms[k].size(), crossArms[k].size());
        for (std::size_t j = 0; j < nk; ++j) {
            const int di = designArms[k][j];
            const int mi = crossArms[k][j];
            // expandCross can fill crossArms from a list other than measuredDots, so the indices
            // are checked before use.
            if (di < 0 || di >= static_cast<int>(brightDots.size()) || mi < 0 ||
                mi >= static_cast<int>(measuredDots.size()))
                continue;
            src.emplace_back(brightDots[di]);
            dst.emplace_back(measuredDots[mi]);
        }
    }
    const int N = static_cast<int>(src.size());
    if (N < 2) {
        // No similarity is defined by fewer than two pairs.
        KYR_LOG(5, L"DOE pattern trafo: too few pairs (%d)", N);
        m_correctedPattern.release();
        return;
    }
    const Eigen::Matrix3d T = similarity2D(src, dst);
    KYR_LOG(5, L"DOE pattern trafo dims: rows %d cols %d with %d points", 3, 3, N);
    // The first column of a similarity is its scale times (cos, sin, 0): its length is the scale,
    // and atan2 gives the angle in radians.
    KYR_LOG(5, L"DOE pattern scale correction %f", T.col(0).norm());
    KYR_LOG(5, L"DOE pattern rotation correction: %f", std::atan2(T(1, 0), T(0, 0)));
    double sum = 0.0;
    for (int i = 0; i < N; ++i)
        sum += (T.topLeftCorner<2, 2>() * Eigen::Vector2d(src[i].x, src[i].y) + T.topRightCorner<2, 1>() -
                Eigen::Vector2d(dst[i].x, dst[i].y))
                   .squaredNorm();
    KYR_LOG(5, L"DOE pattern: Fit measurement to doe data RMS : %f", std::sqrt(sum / N));

    // Working on a clone leaves the design untouched, so a repeated fit starts from the loaded
    // table again, and the bright flags carry over.
    m_correctedPattern = designPattern.clone();
    for (int i = 0; i < m_correctedPattern.rows && i < static_cast<int>(allDots.size()); ++i) {
        const Eigen::Vector2d p = T.topLeftCorner<2, 2>() * Eigen::Vector2d(allDots[i].x, allDots[i].y) +
                                  T.topRightCorner<2, 1>();
        m_correctedPattern.at<double>(i, 1) = p.x();
        m_correctedPattern.at<double>(i, 2) = p.y();
        // Positions were multiplied by 1000 on loading, so this W undoes the scale on division: 50
        // / 1000 = 0.05. The y flip from loading is not undone.
        m_correctedPattern.at<double>(i, 3) = 1000.0;
    }
}

} // namespace Kyr::Tools
