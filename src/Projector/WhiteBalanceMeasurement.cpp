/*
 * Measures the colour of the board's white area and turns it into gains for the three colour
 * channels. A detection gives the board's outline as a pixel polygon; the bright, unsaturated
 * pixels inside it are averaged, and the corners also give the device its exposure area. The gain
 * functions are separate and keep no state: the caller passes the averages on together with the
 * gains that were active when the image was taken. The image is both input and output, since a
 * successful measurement draws the outline into it.
 */
#include "src/Projector/WhiteBalanceMeasurement.h"

#include "src/Base/VgLogging.h"
#include "src/Devices/VgOrvandine.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace Kyr::Projector {

// Example: gain 50 gives 0.5 * 2.96 + 1 = 2.48; a gain of 120 is treated as 100 and gives 3.96.
double gainToFactor(int gain) { return std::clamp(gain, 0, 100) * 0.01 * 2.96 + 1.0; }

int factorToGain(double factor)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // up as 1.0.
    if (!(factor >= 1.0))
        factor = 1.0;
    factor = std::min(factor, 3.96);
    // The constant is 1 / 2.96, the inverse of gainToFactor. A factor of 2.0 gives 33.78, which is
    // cut to 33.
    return static_cast<int>((factor - 1.0) * 0.33783783783783783 * 100.0);
}

// Example: red 100, green 150 and blue 120 at gains 0 make green the reference. Red needs the
// factor 1.5 and gets gain 16, blue needs 1.25 and gets 8, green gets 0. A channel that measured 0
// gives an infinite factor, which is clamped to 3.96; if all are 0, the factors are NaN and all
// gains become 0.
bool computeRgbGains(double red, double green, double blue, int currentRed, int currentGreen, int currentBlue,
                     int& newRed, int& newGreen, int& newBlue)
{
    const double raw[3] = {red / gainToFactor(currentRed), green / gainToFactor(currentGreen),
                           blue / gainToFactor(currentBlue)};
    const double reference = std::max({raw[0], raw[1], raw[2]});
    newRed = factorToGain(reference / raw[0]);
    newGreen = factorToGain(reference / raw[1]);
    newBlue = factorToGain(reference / raw[2]);
    return true;
}

WhiteArea measureWhiteArea(const cv::Mat& bgr, const std::vector<cv::Point>& polygon)
{
    WhiteArea area;
    if (bgr.empty() || bgr.type() != CV_8UC3 || polygon.empty())
        return area;
    cv::Mat board = cv::Mat::zeros(bgr.size(), CV_8UC1);
    cv::drawContours(board, std::vector<std::vector<cv::Point>>{polygon}, 0, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    cv::Mat grey, bright;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    // The polygon limits both the search for minimum and maximum and the stretch. With greys from
    // 40 to 200 inside, a pixel of 100 becomes about 96 and passes the threshold, while one of 90
    // becomes about 80 and fails.
    cv::normalize(grey, grey, 0, 255, cv::NORM_MINMAX, -1, board);
    cv::threshold(grey, bright, 90, 255, cv::THRESH_BINARY);
    cv::erode(bright, bright, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    // Both masks hold only 0 or 255, so the minimum acts as a logical AND. It also removes bright
    // pixels outside the polygon, which the threshold does not exclude.
    cv::Mat white = cv::min(board, bright);
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < bgr.rows; ++y) {
        const auto* mask = white.ptr<unsigned char>(y);
        const auto* px = bgr.ptr<cv::Vec3b>(y);
        for (int x = 0; x < bgr.cols; ++x) {
            // Tests the original values, not the stretched grey: a channel close to saturation
            // would distort the ratio between the colours.
            if (!mask[x] || px[x][0] >= 230 || px[x][1] >= 230 || px[x][2] >= 230)
                continue;
            ++area.goodPixels;
            for (int c = 0; c < 3; ++c)
                sum[c] += px[x][c];
        }
    }
    if (area.goodPixels > 0) {
        area.blue = sum[0] / area.goodPixels;
        area.green = sum[1] / area.goodPixels;
        area.red = sum[2] / area.goodPixels;
    }
    return area;
}

bool measureBoardPolygon(cv::Mat& bgr, const std::vector<cv::Point>& polygon, WhiteArea& area)
{
    // Measured before the outline is drawn, so that the red line does not enter the averages. The
    // area is filled in even when the result is false.
    area = measureWhiteArea(bgr, polygon);
    if (area.goodPixels <= 1000)
        return false;
    cv::drawContours(bgr, std::vector<std::vector<cv::Point>>{polygon}, 0, cv::Scalar(30, 30, 220), 8, cv::LINE_8);
    return true;
}

std::optional<cv::Rect> exposureArea(const std::vector<cv::Point>& polygon, cv::Size image)
{
    double best = 10000.0;
    int nearest = -1;
    for (int i = 0; i < static_cast<int>(polygon.size()); ++i) {
        const double d = std::hypot(static_cast<double>(polygon[i].x), static_cast<double>(polygon[i].y));
        // Less-or-equal lets the later of two equally near corners win. Corners farther than 10000
        // pixels from the origin are never chosen.
        if (d <= best) {
            best = d;
            nearest = i;
        }
    }
    if (nearest < 0)
        return std::nullopt;
    cv::Point p = polygon[static_cast<std::size_t>(nearest)];
    // Wraps around the polygon: with four corners and the nearest at index 3, (3 + 2) % 4 = 1 is
    // the opposite corner.
    cv::Point q = polygon[static_cast<std::size_t>(nearest + 2) % polygon.size()];
    p.x = std::max(p.x, 0);
    p.y = std::max(p.y, 0);
    // Example for a 640 x 480 image: corners (-5, 10) and (700, 500) become (0, 10) and (639,
    // 479), giving a width of 639 and a height of 469.
    q.x = std::min(q.x, image.width - 1);
    q.y = std::min(q.y, image.height - 1);
    return cv::Rect(p.x, p.y, std::abs(q.x - p.x), std::abs(q.y - p.y));
}

WhiteBalancingFromInfieldBoard::WhiteBalancingFromInfieldBoard(ProjectorBoard::ConstCamera colourSensor,
                                                               const Vek_1_1::String& boardFile, VgOrvandine* device)
    : m_sensor(std::move(colourSensor)), m_device(device)
{
    if (m_board.readFile(boardFile) < 0)
        KYR_LOG(1, L"Could not load board file.");
}

bool WhiteBalancingFromInfieldBoard::outline(const cv::Mat& image, std::vector<cv::Point2f>& contour,
                                             std::vector<cv::Point>& polygon)
{
    // The null test comes first so that detect is never called without a camera. On failure both
    // output vectors keep their previous contents.
    if (!m_sensor || m_board.detect(image, m_sensor) < 4 || !m_board.planeValid()) {
        KYR_LOG(1000, L" Error calculating position.");
        return false;
    }
    contour.clear();
    m_sensor->projectPoints(m_board.outline(), contour, true, false);
    polygon.clear();
    for (const auto& c : contour)
        polygon.emplace_back(static_cast<int>(c.x), static_cast<int>(c.y));
    return true;
}

bool WhiteBalancingFromInfieldBoard::calculateWhiteBalancingFromImg(cv::Mat& image, double& red, double& green,
                                                                    double& blue, std::vector<cv::Point2f>& contour)
{
    std::vector<cv::Point> polygon;
    if (!outline(image, contour, polygon))
        return false;
    WhiteArea area;
    const bool good = measureBoardPolygon(image, polygon, area);
    red = area.red;
    green = area.green;
    blue = area.blue;
    KYR_LOG(1000, L"RGB Color calculation NumGoodPixels=%d", area.goodPixels);
    // Independent of the pixel count, so a board too bright or too dark to be measured still
    // directs the exposure for later frames.
    if (const auto aoi = exposureArea(polygon, image.size()); aoi && m_device)
        m_device->setAutoExposureColorAOI(aoi->x, aoi->y, aoi->width, aoi->height);
    return good;
}

// Runs a detection of its own on the given image and neither measures colour nor touches the
// device.
bool WhiteBalancingFromInfieldBoard::drawCalibBoardContour(cv::Mat& image, const cv::Scalar& colour, int thickness)
{
    std::vector<cv::Point2f> contour;
    std::vector<cv::Point> polygon;
    if (!outline(image, contour, polygon))
        return false;
    cv::drawContours(image, std::vector<std::vector<cv::Point>>{polygon}, 0, colour, thickness, cv::LINE_8);
    return true;
}

} // namespace Kyr::Projector
