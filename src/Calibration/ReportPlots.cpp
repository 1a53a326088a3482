/*
 * Draws two kinds of report picture into fresh BGR images: residuals of a plane area as arrows
 * over a heat map, and number series on shared axes. Both follow the same course: find the ranges
 * of the data, build a mapping from data to canvas, then paint from the background to the
 * foreground, since later strokes cover earlier ones. Small helpers choose round tick steps,
 * digits and arrow magnifications. Empty input still gives a complete picture with a note in it.
 */
#include "src/Calibration/ReportPlots.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ReportPlots {

namespace {

const cv::Scalar kWhite(255, 255, 255);
const cv::Scalar kInk(40, 40, 40);
const cv::Scalar kGrid(225, 225, 225);
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;

// `at` is the left end of the text's baseline, not its top-left corner, so the letters stand above
// that point.
void text(cv::Mat& image, const std::string& s, cv::Point at, double scale = 0.5, const cv::Scalar& colour = kInk,
          int thickness = 1)
{
    cv::putText(image, s, at, kFont, scale, colour, thickness, cv::LINE_AA);
}

// Measures at thickness 1, the default of text(); bolder text may come out wider. OpenCV requires
// the baseline output, which is not used here.
int textWidth(const std::string& s, double scale = 0.5)
{
    int baseline = 0;
    return cv::getTextSize(s, kFont, scale, 1, &baseline).width;
}

std::string number(double v, int digits)
{
    char buffer[48];
    // snprintf cuts a very long number to the buffer instead of writing past it.
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
    return buffer;
}

// Digits that tell ticks `step` apart.
int digitsFor(double step)
{
    if (!(step > 0) || !std::isfinite(step)) return 2;
    // A step of 0.05 gives -log10 = 1.3, hence 2 digits; a step of 20 gives a negative value,
    // which is clamped to 0.
    return std::clamp(static_cast<int>(std::ceil(-std::log10(step))), 0, 6);
}

// A round tick step giving about `wanted` ticks over [lo, hi].
double tickStep(double lo, double hi, int wanted)
{
    const double raw = (hi - lo) / std::max(1, wanted);
    // Written as a negated comparison so that NaN is caught as well as a zero or reversed range.
    // The callers' loops add this step repeatedly, so it must be positive.
    if (!(raw > 0) || !std::isfinite(raw)) return 1.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // Takes the first round step that is not below the raw one, so there are rarely more ticks
    // than wanted. For [0, 10] and 8 wanted, raw is 1.25 and power 1, which gives a step of 2 and
    // ticks at 0, 2, 4, 6, 8 and 10.
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (raw <= m * power) return m * power;
    return 10.0 * power;
}

// Colour of `t` in [0, 1]: blue, cyan, green, yellow, red (the jet map, as BGR).
cv::Scalar heat(double t)
{
    // OpenCV applies colour maps to whole images, so the value is put into a single 8-bit pixel
    // first. Adding 0.5 rounds: t = 0.5 becomes 128.
    cv::Mat one(1, 1, CV_8UC1, cv::Scalar(static_cast<int>(std::clamp(t, 0.0, 1.0) * 255.0 + 0.5)));
    cv::Mat coloured;
    cv::applyColorMap(one, coloured, cv::COLORMAP_JET);
    const cv::Vec3b c = coloured.at<cv::Vec3b>(0, 0);
    return cv::Scalar(c[0], c[1], c[2]);
}

// A lighter shade of `c` for a heat-map background.
cv::Scalar pale(const cv::Scalar& c) { return cv::Scalar(155 + c[0] * 0.39, 155 + c[1] * 0.39, 155 + c[2] * 0.39); }

} // namespace

cv::Scalar beforeColour() { return cv::Scalar(40, 110, 230); } // orange-red
cv::Scalar afterColour() { return cv::Scalar(170, 90, 20); }   // blue

double magnificationFor(const std::vector<Residual>& residuals, double shown)
{
    double sum = 0.0;
    for (const auto& r : residuals) sum += r.error.x * r.error.x + r.error.y * r.error.y;
    const double rms = residuals.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(residuals.size()));
    // With no residuals, or with all of them zero, there is no length to scale by, and dividing by
    // the RMS would give infinity.
    if (!(rms > 0) || !std::isfinite(rms)) return 1.0;
    const double raw = shown / rms;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // The factor 1.5 lets a raw value round down as well as up. With shown = 25 and an RMS of 0.5,
    // raw is 50 and the result 50; with an RMS of 0.3, raw is 83.3, which is beyond 5 * 10 * 1.5 =
    // 75, so the result is 100.
    for (const double m : {1.0, 2.0, 5.0})
        if (raw <= m * power * 1.5) return m * power;
    return 10.0 * power;
}

cv::Mat residualField(const cv::Size& imageSize, const std::vector<Residual>& residuals, double magnification,
                      const std::string& title, const std::string& unit)
{
    return residualField(cv::Rect2d(0, 0, imageSize.width, imageSize.height), residuals, magnification, title, unit);
}

cv::Mat residualField(const cv::Rect2d& area, const std::vector<Residual>& residuals, double magnification,
                      const std::string& title, const std::string& unit)
{
    // The lower bound keeps an area without width or height from causing a division by zero below.
    const cv::Size2d imageSize(std::max(area.width, 1e-9), std::max(area.height, 1e-9));
    // The image at a printable size, with room for the title, the legend and the colour scale.
    const double fit = std::min(900.0 / imageSize.width, 620.0 / imageSize.height);
    // One factor serves both directions, so the proportions are kept. An area of 1920 by 1080 has
    // fit = 0.46875 and is shown as 900 by 506 pixels, which makes 18 by 10 cells.
    const cv::Size shown(std::max(1, static_cast<int>(imageSize.width * fit)), std::max(1, static_cast<int>(imageSize.height * fit)));
    const cv::Point origin(20, 50);
    cv::Mat canvas(shown.height + origin.y + 70, shown.width + 150, CV_8UC3, kWhite);
    text(canvas, title, cv::Point(20, 30), 0.7, kInk, 2);

    // Heat map: the mean residual length in cells of about 50 shown pixels.
    const int columns = std::max(1, shown.width / 50), rows = std::max(1, shown.height / 50);
    const std::size_t cells = static_cast<std::size_t>(columns * rows);
    std::vector<double> sum(cells, 0.0);
    std::vector<cv::Point2d> at(cells), mean(cells);
    std::vector<int> count(cells, 0);
    for (const Residual& r : residuals) {
        // The clamp puts points on the right or lower border, and points outside the area, into
        // the nearest edge cell, so the index stays within the vectors.
        const int c = std::clamp(static_cast<int>((r.at.x - area.x) / imageSize.width * columns), 0, columns - 1);
        const int w = std::clamp(static_cast<int>((r.at.y - area.y) / imageSize.height * rows), 0, rows - 1);
        const std::size_t i = static_cast<std::size_t>(w * columns + c);
        // Two averages are gathered per cell. The mean length colours the background, the mean
        // vector becomes the arrow: errors of +1 and -1 cancel in the arrow but still count as 1
        // in the colour.
        sum[i] += std::hypot(r.error.x, r.error.y);
        at[i] += r.at;
        mean[i] += r.error;
        ++count[i];
    }
    double top = 0.0;
    for (std::size_t i = 0; i < cells; ++i)
        if (count[i] > 0) {
            top = std::max(top, sum[i] / count[i]);
            // From here on `at` and `mean` hold averages, while `sum` stays a total that is
            // divided again where it is used.
            at[i] *= 1.0 / count[i];
            mean[i] *= 1.0 / count[i];
        }
    for (int w = 0; w < rows; ++w)
        for (int c = 0; c < columns; ++c) {
            const std::size_t i = static_cast<std::size_t>(w * columns + c);
            if (count[i] == 0) continue;
            // Multiplying before the integer division makes neighbouring cells share their edge
            // and the last one end exactly at the frame.
            const cv::Point a(origin.x + c * shown.width / columns, origin.y + w * shown.height / rows);
            const cv::Point b(origin.x + (c + 1) * shown.width / columns, origin.y + (w + 1) * shown.height / rows);
            cv::rectangle(canvas, a, b, pale(heat(top > 0 ? sum[i] / count[i] / top : 0.0)), cv::FILLED);
        }
    cv::rectangle(canvas, origin, origin + cv::Point(shown.width, shown.height), kInk, 1);
    const auto place = [&](const cv::Point2d& p) {
        return cv::Point2d(origin.x + (p.x - area.x) * fit, origin.y + (p.y - area.y) * fit);
    };

    // Where residuals were measured, then the arrows: each residual when
    // there are few, else each cell's mean residual (what stays systematic).
    for (const Residual& r : residuals) cv::circle(canvas, place(r.at), 1, cv::Scalar(120, 120, 120), cv::FILLED);
    const bool perCell = residuals.size() > 300;
    std::vector<Residual> arrows;
    if (perCell) {
        for (std::size_t i = 0; i < cells; ++i)
            if (count[i] > 0) arrows.push_back({at[i], mean[i]});
    } else {
        arrows = residuals;
    }
    // Arrows are drawn at error * magnification * fit, so dividing the wanted length by fit makes
    // them typically about 20 or 12 canvas pixels long. The choice is based on the arrows, not on
    // all residuals, because cell means can be much shorter than single residuals.
    if (!(magnification > 0)) magnification = magnificationFor(arrows, perCell ? 20.0 / fit : 12.0 / fit);
    for (const Residual& r : arrows) {
        const cv::Point2d from = place(r.at);
        cv::arrowedLine(canvas, from, from + r.error * magnification * fit, cv::Scalar(20, 20, 20), perCell ? 2 : 1,
                        cv::LINE_AA, 0, 0.3);
    }
    if (residuals.empty())
        text(canvas, "no residuals recorded", origin + cv::Point(shown.width / 2 - 110, shown.height / 2), 0.7);

    // Colour scale.
    const int barX = origin.x + shown.width + 30, barTop = origin.y, barHeight = shown.height;
    // The top row has the value 1, which is the largest cell mean, and the bottom row 0. The inner
    // max avoids dividing by zero when the bar is one row high.
    for (int y = 0; y < barHeight; ++y)
        cv::line(canvas, cv::Point(barX, barTop + y), cv::Point(barX + 20, barTop + y),
                 pale(heat(1.0 - static_cast<double>(y) / std::max(1, barHeight - 1))));
    cv::rectangle(canvas, cv::Point(barX, barTop), cv::Point(barX + 20, barTop + barHeight), kInk, 1);
    // One digit more than quarter steps of the scale need: a top of 2.0 gives digitsFor(0.5) = 1,
    // so it is printed as 2.00.
    const int digits = top > 0 ? digitsFor(top / 4.0) + 1 : 3;
    text(canvas, number(top, digits) + " " + unit, cv::Point(barX - 4, barTop - 6), 0.45);
    text(canvas, number(0.0, digits) + " " + unit, cv::Point(barX - 4, barTop + barHeight + 18), 0.45);
    text(canvas, "mean", cv::Point(barX + 26, barTop + barHeight / 2), 0.45);

    // Scale of the arrows and the count.
    char legend[160];
    std::snprintf(legend, sizeof legend, "%zu residuals; arrows: %s x%g; background: mean length per cell",
                  residuals.size(), perCell ? "mean per cell" : "each", magnification);
    text(canvas, legend, cv::Point(20, origin.y + shown.height + 28), 0.5);
    return canvas;
}

cv::Mat seriesPlot(const std::vector<Series>& series, const std::string& title, const std::string& xLabel,
                   const std::string& yLabel, const cv::Size& size)
{
    cv::Mat canvas(size, CV_8UC3, kWhite);
    text(canvas, title, cv::Point(20, 30), 0.7, kInk, 2);
    // The margins hold the title, the tick labels and the legend, so `size` must exceed 120 by
    // 140. The default of 1000 by 560 leaves a plot of 880 by 420.
    const cv::Rect plot(90, 55, size.width - 120, size.height - 140);

    // The limits start inverted, so the first finite point sets all four. If there is none, xLo
    // stays infinite, which is what `any` tests.
    double xLo = std::numeric_limits<double>::infinity(), xHi = -xLo, yLo = xLo, yHi = -xLo;
    for (const Series& s : series)
        for (const cv::Point2d& p : s.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            xLo = std::min(xLo, p.x), xHi = std::max(xHi, p.x), yLo = std::min(yLo, p.y), yHi = std::max(yHi, p.y);
        }
    const bool any = std::isfinite(xLo);
    if (!any) xLo = 0, xHi = 1, yLo = 0, yHi = 1;
    if (xHi - xLo < 1e-12) xLo -= 0.5, xHi += 0.5;
    // A flat series would otherwise have no height and divide by zero in px. Values that are all
    // 10 get the range 9 to 11; values that are all 0 get -0.5 to 0.5.
    if (yHi - yLo < 1e-12) yLo -= std::max(0.5, std::abs(yLo) * 0.1), yHi += std::max(0.5, std::abs(yHi) * 0.1);
    const double xPad = (xHi - xLo) * 0.05, yPad = (yHi - yLo) * 0.08;
    xLo -= xPad, xHi += xPad, yLo -= yPad, yHi += yPad;
    // Image rows grow downwards, so y is measured from the lower edge of the plot. The lambda
    // reads the limits by reference and must be used after they have been widened.
    const auto px = [&](const cv::Point2d& p) {
        return cv::Point2d(plot.x + (p.x - xLo) / (xHi - xLo) * plot.width, plot.y + plot.height - (p.y - yLo) / (yHi - yLo) * plot.height);
    };

    // Grid and ticks.
    const double xStep = tickStep(xLo, xHi, 8), yStep = tickStep(yLo, yHi, 6);
    for (double x = std::ceil(xLo / xStep) * xStep; x <= xHi; x += xStep) {
        const cv::Point2d a = px({x, yLo});
        cv::line(canvas, cv::Point2d(a.x, plot.y), cv::Point2d(a.x, plot.y + plot.height), kGrid);
        // Repeated adding can leave a tiny remainder where zero is meant; it is set to 0 so that
        // the label does not read "-0.0".
        const std::string t = number(std::abs(x) < xStep * 1e-6 ? 0.0 : x, digitsFor(xStep));
        text(canvas, t, cv::Point(static_cast<int>(a.x) - textWidth(t, 0.45) / 2, plot.y + plot.height + 20), 0.45);
    }
    for (double y = std::ceil(yLo / yStep) * yStep; y <= yHi; y += yStep) {
        const cv::Point2d a = px({xLo, y});
        cv::line(canvas, cv::Point2d(plot.x, a.y), cv::Point2d(plot.x + plot.width, a.y), kGrid);
        const std::string t = number(std::abs(y) < yStep * 1e-6 ? 0.0 : y, digitsFor(yStep));
        text(canvas, t, cv::Point(plot.x - 8 - textWidth(t, 0.45), static_cast<int>(a.y) + 5), 0.45);
    }
    if (yLo < 0 && yHi > 0) {
        const cv::Point2d z = px({xLo, 0.0});
        cv::line(canvas, cv::Point2d(plot.x, z.y), cv::Point2d(plot.x + plot.width, z.y), cv::Scalar(150, 150, 150), 1);
    }
    cv::rectangle(canvas, plot, kInk, 1);
    text(canvas, xLabel, cv::Point(plot.x + plot.width / 2 - textWidth(xLabel) / 2, plot.y + plot.height + 45));
    text(canvas, yLabel, cv::Point(10, plot.y - 12));

    // The series and the legend.
    int legendX = plot.x;
    for (const Series& s : series) {
        std::vector<cv::Point> shown;
        // Points that are not finite are dropped here as they were for the ranges; a joined line
        // then runs straight from the point before the gap to the one after it.
        for (const cv::Point2d& p : s.points)
            if (std::isfinite(p.x) && std::isfinite(p.y)) shown.push_back(px(p));
        if (s.joined && shown.size() > 1) cv::polylines(canvas, shown, false, s.colour, 2, cv::LINE_AA);
        for (const cv::Point& p : shown) cv::circle(canvas, p, 4, s.colour, cv::FILLED, cv::LINE_AA);
        const std::string name = shown.empty() ? s.name + " (no values)" : s.name;
        const int y = size.height - 25;
        cv::circle(canvas, cv::Point(legendX + 6, y - 5), 6, s.colour, cv::FILLED, cv::LINE_AA);
        text(canvas, name, cv::Point(legendX + 18, y));
        // The legend is a single row: 18 pixels for the dot, the name's width and a gap of 22
        // before the next entry.
        legendX += 40 + textWidth(name);
    }
    if (!any) text(canvas, "no values recorded", cv::Point(plot.x + plot.width / 2 - 90, plot.y + plot.height / 2), 0.7);
    return canvas;
}

} // namespace ReportPlots
