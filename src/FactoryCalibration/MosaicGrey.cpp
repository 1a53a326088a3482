/*
 * Evens out the four colour sites of a raw mosaic so that a neutral scene gives an even grey. A
 * first pass collects the mean of each site, the gains follow from these means, and a second pass
 * multiplies each pixel by the gain of its site. Both passes must number the sites alike, by row
 * and column parity.
 */
#include "src/FactoryCalibration/MosaicGrey.h"

#include <array>

namespace FactoryCalib {

namespace {

// Mean grey of each site (row parity, column parity), in the order
// (0, 0), (0, 1), (1, 0), (1, 1).
std::array<double, 4> siteMeans(const cv::Mat& mosaic)
{
    std::array<double, 4> sum{}, count{};
    for (int y = 0; y < mosaic.rows; ++y) {
        const std::uint8_t* row = mosaic.ptr<std::uint8_t>(y);
        for (int x = 0; x < mosaic.cols; ++x) {
            const int site = 2 * (y % 2) + x % 2;
            sum[site] += row[x];
            count[site] += 1.0;
        }
    }
    std::array<double, 4> mean{};
    for (int s = 0; s < 4; ++s) mean[s] = count[s] > 0.0 ? sum[s] / count[s] : 0.0;
    return mean;
}

} // namespace

cv::Mat balancedMosaicGrey(const cv::Mat& mosaic)
{
    // The returned header shares the input's pixels here, while the normal path returns a new
    // image.
    if (mosaic.empty() || mosaic.type() != CV_8UC1 || mosaic.rows < 2 || mosaic.cols < 2)
        return mosaic;
    const std::array<double, 4> mean = siteMeans(mosaic);
    // The green sites of the BG layout (R G / G B) are (0, 1) and (1, 0).
    const double green = 0.5 * (mean[1] + mean[2]);
    std::array<double, 4> gain{};
    // Green means of 100 and 104 give 102; a site with mean 51 then gets gain 2, and its sample
    // 200 saturates at 255. A zero mean keeps gain 1 and avoids the division.
    for (int s = 0; s < 4; ++s) gain[s] = mean[s] > 0.0 && green > 0.0 ? green / mean[s] : 1.0;
    cv::Mat grey(mosaic.size(), CV_8UC1);
    for (int y = 0; y < mosaic.rows; ++y) {
        const std::uint8_t* in = mosaic.ptr<std::uint8_t>(y);
        std::uint8_t* out = grey.ptr<std::uint8_t>(y);
        for (int x = 0; x < mosaic.cols; ++x)
            out[x] = cv::saturate_cast<std::uint8_t>(in[x] * gain[2 * (y % 2) + x % 2]);
    }
    return grey;
}

} // namespace FactoryCalib
