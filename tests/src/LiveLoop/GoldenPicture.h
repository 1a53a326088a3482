// Golden pictures of the live drawing, kept in tests/data/LiveLoop.
#pragma once

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <string>

namespace drawing_test {

// Compares with tests/data/LiveLoop/<name>. Anti-aliased edges may differ by
// a level or two between OpenCV builds: at most 0.2 % of the pixels may
// differ by more than 48 in a channel, and the mean difference stays below 0.5.
// A missing or different golden leaves the picture drawn in the temporary folder.
inline void expectMatchesGolden(const cv::Mat& actual, const std::string& name)
{
    const std::string golden = std::string(KYR_SOURCE_DIR) + "/tests/data/LiveLoop/" + name;
    const cv::Mat expected = cv::imread(golden, cv::IMREAD_COLOR);
    const auto keep = [&] {
        const auto dir = std::filesystem::temp_directory_path() / "kyr-drawing-golden";
        std::filesystem::create_directories(dir);
        cv::imwrite((dir / name).string(), actual);
        return (dir / name).string();
    };
    if (expected.empty()) {
        ADD_FAILURE() << "no golden " << golden << "; drawn: " << keep();
        return;
    }
    ASSERT_EQ(expected.size(), actual.size()) << name;
    cv::Mat diff, worst;
    cv::absdiff(expected, actual, diff);
    cv::Mat channels[3];
    cv::split(diff, channels);
    worst = cv::max(cv::max(channels[0], channels[1]), channels[2]);
    const double bad = cv::countNonZero(worst > 48) / static_cast<double>(worst.total());
    const cv::Scalar mean = cv::mean(diff);
    if (bad > 0.002 || (mean[0] + mean[1] + mean[2]) / 3 > 0.5)
        ADD_FAILURE() << name << ": " << bad * 100 << " % of the pixels differ; drawn: " << keep();
}

} // namespace drawing_test
