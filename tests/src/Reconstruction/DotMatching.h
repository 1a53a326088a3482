// Pairs detected dots with rendered ground truth by nearest neighbour.
#pragma once

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>

#include "sim/world/IrRenderer.h"

// Counts are kept from both sides: matched counts truths, unmatched counts detections. Two
// detections near one truth add one to matched and none to unmatched, so the two need not add up
// to detections.
struct DotMatchStats {
    int truths = 0;
    int detections = 0;
    int matched = 0;       // truths with a detection within the radius
    int unmatched = 0;     // detections with no truth within the radius
    double rms = 0;        // over matched pairs, pixels
    cv::Point2d meanError; // detection minus truth, over matched pairs
    double detectionRate() const { return truths ? static_cast<double>(matched) / truths : 0.0; }
};

// Each detection looks up its nearest truth, and each truth keeps only its closest detection; a
// detection exactly at the radius still counts.
inline DotMatchStats matchDots(const std::vector<sim::DotTruth>& truth, const std::vector<cv::Point2f>& dots,
                               double radius = 1.5)
{
    DotMatchStats s;
    s.truths = static_cast<int>(truth.size());
    s.detections = static_cast<int>(dots.size());
    // With either side empty there is nothing to search: every detection is unmatched and the
    // errors stay 0.
    if (truth.empty() || dots.empty()) {
        s.unmatched = s.detections;
        return s;
    }
    cv::Mat truthPts(static_cast<int>(truth.size()), 2, CV_32F);
    for (int i = 0; i < truthPts.rows; ++i) {
        truthPts.at<float>(i, 0) = static_cast<float>(truth[static_cast<std::size_t>(i)].image.x);
        truthPts.at<float>(i, 1) = static_cast<float>(truth[static_cast<std::size_t>(i)].image.y);
    }
    cv::flann::Index index(truthPts, cv::flann::KDTreeIndexParams(1));
    std::vector<double> best(truth.size(), radius);
    std::vector<char> hasMatch(truth.size(), 0);
    std::vector<cv::Point2f> bestDot(truth.size());
    double sum = 0;
    for (const cv::Point2f& d : dots) {
        std::vector<float> q{d.x, d.y};
        std::vector<int> idx(1);
        std::vector<float> dist(1);
        // The -1 lifts the limit on checked leaves, so the neighbour found is the exact one.
        index.knnSearch(q, idx, dist, 1, cv::flann::SearchParams(-1));
        // FLANN's default L2 distance is squared, while radius is in pixels.
        const double e = std::sqrt(dist[0]);
        if (e > radius) {
            ++s.unmatched;
            continue;
        }
        const auto i = static_cast<std::size_t>(idx[0]);
        // best starts at radius, so hasMatch is what lets in a first detection at exactly that
        // distance.
        if (!hasMatch[i] || e < best[i]) {
            best[i] = e;
            hasMatch[i] = 1;
            bestDot[i] = d;
        }
    }
    for (std::size_t i = 0; i < truth.size(); ++i)
        if (hasMatch[i]) {
            ++s.matched;
            sum += best[i] * best[i];
            s.meanError += cv::Point2d(bestDot[i].x - truth[i].image.x, bestDot[i].y - truth[i].image.y);
        }
    // Distances 0.3 and 0.4 give sqrt(0.25 / 2), about 0.354.
    s.rms = s.matched ? std::sqrt(sum / s.matched) : 0.0;
    if (s.matched)
        s.meanError /= s.matched;
    return s;
}
