#include "sim/world/DotPattern.h"

#include <cmath>
#include <random>

#include <opencv2/core/persistence.hpp>

namespace sim {

double PatternState::wavelengthScale(double temperature, double s0, double t0)
{
    return s0 * (810.0 + 0.3 * (temperature - t0)) / 810.0;
}

DotPattern makeDotPattern(const DotPatternConfig& config)
{
    const double cells = std::max(1.0, config.approximateBeamCount / 4.0);
    const int ny = std::max(1, static_cast<int>(std::lround(std::sqrt(cells / config.aspect))));
    const int nx = std::max(1, static_cast<int>(std::lround(ny * config.aspect)));
    const int count = (2 * nx + 1) * (2 * ny + 1);

    std::mt19937_64 rng(config.seed);
    std::uniform_real_distribution<double> jitter(-config.jitter, config.jitter);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    DotPattern pattern;
    pattern.beams.create(count, 3, CV_64F);
    auto put = [&](int row, double brightness, double x, double y) {
        pattern.beams.at<double>(row, 0) = brightness;
        pattern.beams.at<double>(row, 1) = x;
        pattern.beams.at<double>(row, 2) = y;
    };
    put(0, config.brightBrightness, 0.0, 0.0);
    int row = 1;
    for (int j = -ny; j <= ny; ++j) {
        for (int i = -nx; i <= nx; ++i) {
            if (i == 0 && j == 0)
                continue;
            const bool onCross = i == 0 || j == 0;
            double x = i * config.pitch, y = j * config.pitch;
            // Draw both numbers for every beam so the sequence does not depend on the cross.
            const double jx = jitter(rng), jy = jitter(rng);
            const bool bright = onCross || unit(rng) < config.brightFraction;
            if (!onCross) {
                x += jx;
                y += jy;
            }
            put(row++, bright ? config.brightBrightness : config.normalBrightness, x, y);
        }
    }
    return pattern;
}

std::vector<cv::Point2d> DotPattern::effectiveCoordinates(const PatternState& state) const
{
    std::vector<cv::Point2d> out(static_cast<std::size_t>(size()));
    if (out.empty())
        return out;
    const cv::Point2d c = coordinate(0);
    const double cs = std::cos(state.rotation), sn = std::sin(state.rotation);
    for (int i = 0; i < size(); ++i) {
        const cv::Point2d d = coordinate(i) - c;
        const double r = std::hypot(d.x, d.y) / 1000.0;
        double k = 1.0;
        if (r > 5e-6) {
            const double s = state.scale * std::sin(std::atan(r));
            k = std::abs(s) < 1.0 ? std::tan(std::asin(s)) / r : std::numeric_limits<double>::quiet_NaN();
        }
        const cv::Point2d rotated(cs * d.x - sn * d.y, sn * d.x + cs * d.y);
        out[static_cast<std::size_t>(i)] = c + cv::Point2d(state.shift[0], state.shift[1]) + rotated * k;
    }
    return out;
}

bool DotPattern::writeDoe(const std::string& path) const
{
    cv::Mat doe(size(), 4, CV_64F);
    for (int i = 0; i < size(); ++i) {
        doe.at<double>(i, 0) = isBright(i) ? 1.0 : 0.0;
        doe.at<double>(i, 1) = beams.at<double>(i, 1) / 1000.0;
        doe.at<double>(i, 2) = -beams.at<double>(i, 2) / 1000.0;
        doe.at<double>(i, 3) = 1.0;
    }
    try {
        cv::FileStorage fs(path, cv::FileStorage::WRITE);
        if (!fs.isOpened())
            return false;
        fs << "doe" << doe;
        return true;
    } catch (const cv::Exception&) {
        return false;
    }
}

} // namespace sim
