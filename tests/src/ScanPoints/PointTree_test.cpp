// The exact radius search: every point within the radius (the boundary
// included), nearest first with ties by row, the count beyond the limit —
// checked against a plain scan over all points; the nearest-within search
// gives the same first rows without the rest.
#include "src/ScanPoints/PointTree.h"

#include <gtest/gtest.h>

#include <random>

using Tamv6m2p4i30t0::PointTree;

TEST(PointTree, FindsWhatAPlainScanFinds)
{
    // Clustered points (where the randomised trees' exact mode missed some).
    std::mt19937 rng(3);
    std::normal_distribution<float> spread(0.0f, 0.001f);
    cv::Mat points(3000, 3, CV_32F);
    for (int i = 0; i < points.rows; ++i)
        for (int c = 0; c < 3; ++c) points.at<float>(i, c) = spread(rng) + (i % 3 == 0 ? 0.002f * c : 0.0f);
    points.row(7).copyTo(points.row(8));  // a tie
    for (int i = 15; i <= 20; ++i) points.row(14).copyTo(points.row(i));  // more ties than a small limit keeps
    const PointTree tree(points);
    PointTree::Matches scratch;
    std::vector<int> rows(3000);
    std::vector<float> dists(3000);
    for (const float r : {0.0f, 0.0005f, 0.0015f, 0.004f})
        for (int q = 0; q < 40; ++q) {
            const cv::Vec3f p = points.at<cv::Vec3f>(q * 7);
            std::vector<std::pair<float, int>> plain;
            for (int i = 0; i < points.rows; ++i) {
                const cv::Vec3f d = points.at<cv::Vec3f>(i) - p;
                const float d2 = d.dot(d);
                if (d2 <= r * r) plain.push_back({d2, i});
            }
            std::sort(plain.begin(), plain.end());
            const int limit = 50;
            const int n = tree.radiusSearch(p, r * r, limit, scratch, rows.data(), dists.data());
            ASSERT_EQ(n, static_cast<int>(plain.size())) << "radius " << r << " query " << q;
            for (int j = 0; j < std::min(n, limit); ++j) {
                EXPECT_EQ(rows[j], plain[static_cast<std::size_t>(j)].second);
                EXPECT_FLOAT_EQ(dists[j], plain[static_cast<std::size_t>(j)].first);
            }
            for (const int k : {1, 4, 50}) {
                const int m = tree.nearestWithin(p, r * r, k, rows.data(), dists.data());
                ASSERT_EQ(m, std::min(n, k)) << "radius " << r << " query " << q << " limit " << k;
                for (int j = 0; j < m; ++j) {
                    EXPECT_EQ(rows[j], plain[static_cast<std::size_t>(j)].second) << "limit " << k;
                    EXPECT_FLOAT_EQ(dists[j], plain[static_cast<std::size_t>(j)].first);
                }
            }
        }
    EXPECT_EQ(tree.nearestWithin(points.at<cv::Vec3f>(0), -1.0f, 4, rows.data(), dists.data()), 0);
    EXPECT_EQ(tree.nearestWithin(points.at<cv::Vec3f>(0), 1.0f, 0, rows.data(), dists.data()), 0);
}
