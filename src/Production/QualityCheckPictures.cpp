/*
 * Draws the three report pictures with OpenCV, each into a fresh white BGR image whose size is
 * fixed except that the bar chart grows by one row per pair. The drawing functions first settle
 * the range of their data, then build small lambdas that turn millimetres, frames or plane
 * coordinates into pixels, and draw everything through these, so bars, limits, ticks and points
 * agree. Later drawing covers earlier drawing, which makes the order of the calls matter. The
 * helpers in the unnamed namespace give text, dashed lines, round tick steps and the
 * blue-white-red colours; no state is kept between calls.
 */
#include "src/Production/QualityCheckPictures.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Production {

namespace {

// Channels are in the order blue, green, red: kPass is a green, kFail and kLimit the same red,
// kXLimit an orange.
const cv::Scalar kWhite(255, 255, 255);
const cv::Scalar kBlack(0, 0, 0);
const cv::Scalar kGrid(220, 220, 220);
const cv::Scalar kPass(60, 160, 40);
const cv::Scalar kFail(40, 40, 200);
const cv::Scalar kLimit(40, 40, 200);
const cv::Scalar kXLimit(0, 140, 230);
const cv::Scalar kEmpty(200, 200, 200);
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;

std::string fixed(double value, int digits)
{
    // snprintf cuts the text at 63 characters, so a huge value loses digits instead of overrunning
    // the buffer.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// `at` is the left end of the text's baseline, not its top corner; callers therefore add an offset
// to the top of a row, such as y + 22 in a row of 34.
void label(cv::Mat& image, const std::string& text, cv::Point at, double scale = 0.5, const cv::Scalar& colour = kBlack)
{
    cv::putText(image, text, at, kFont, scale, colour, 1, cv::LINE_AA);
}

int textWidth(const std::string& text, double scale = 0.5)
{
    int baseline = 0;
    return cv::getTextSize(text, kFont, scale, 1, &baseline).width;
}

void dashedLine(cv::Mat& image, cv::Point a, cv::Point b, const cv::Scalar& colour, int thickness)
{
    const double length = std::hypot(double(b.x - a.x), double(b.y - a.y));
    // The line is cut into pieces of about 8 pixels and every second one is drawn: 80 pixels give
    // 10 pieces, of which 0, 2, 4, 6 and 8 appear. A line shorter than 16 pixels becomes one solid
    // piece.
    const int dashes = std::max(1, static_cast<int>(length / 8.0));
    for (int i = 0; i < dashes; i += 2) {
        const double t0 = double(i) / dashes, t1 = double(std::min(i + 1, dashes)) / dashes;
        cv::line(image, a + (b - a) * t0, a + (b - a) * t1, colour, thickness, cv::LINE_AA);
    }
}

// A tick step of 1, 2 or 5 times a power of ten giving about `ticks` steps over `span`.
double niceStep(double span, int ticks)
{
    // The floor of 1e-9 keeps log10 away from zero. Example: a span of 2.5 with 6 ticks gives raw
    // 0.417 and power 0.1; 0.1 and 0.2 are too small, so the step is 0.5.
    const double raw = std::max(span, 1e-9) / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power) return m * power;
    // Reached when raw lies above five powers: 0.7 gives a step of 1.
    return 10.0 * power;
}

// Diverging colour of t in [-1, 1]: blue, white, red.
cv::Vec3b diverging(double t)
{
    // Values beyond the scale take the full end colour: -1 gives (180, 40, 20), a blue, and +1
    // gives (20, 40, 190), a red.
    t = std::clamp(t, -1.0, 1.0);
    const auto mix = [](double a, double b, double s) { return static_cast<unsigned char>(std::lround(a + (b - a) * s)); };
    if (t < 0.0) return {mix(255, 180, -t), mix(255, 40, -t), mix(255, 20, -t)};
    return {mix(255, 20, t), mix(255, 40, t), mix(255, 190, t)};
}

} // namespace

cv::Mat drawDistanceErrors(const std::vector<DistanceBar>& pairs, double limitMm, double xLimitMm)
{
    constexpr int kRow = 34, kTop = 64, kLeft = 320, kRight = 40, kWidth = 900;
    // At least one row, so that the note for an empty list has room.
    const int rows = std::max<int>(1, static_cast<int>(pairs.size()));
    cv::Mat image(kTop + rows * kRow + 50, kWidth, CV_8UC3, kWhite);
    // The axis reaches a quarter past the larger limit and grows for larger errors, leaving 5 % of
    // room: limits up to 0.2 and an error of 0.5 give 0.525.
    double top = std::max(limitMm, xLimitMm) * 1.25;
    for (const DistanceBar& p : pairs)
        if (p.measured && std::isfinite(p.errorMm)) top = std::max(top, p.errorMm * 1.05);
    // Written as a negated comparison so that NaN is replaced too; x() divides by this value.
    if (!(top > 0.0)) top = 1.0;
    const int plotWidth = kWidth - kLeft - kRight;
    const auto x = [&](double mm) { return kLeft + static_cast<int>(std::lround(std::clamp(mm / top, 0.0, 1.0) * plotWidth)); };
    const int bottom = kTop + rows * kRow;
    const double step = niceStep(top, 6);
    // The small addition keeps the last tick when the repeated sums end slightly above `top`.
    for (double v = 0.0; v <= top + 1e-12; v += step) {
        cv::line(image, {x(v), kTop}, {x(v), bottom}, kGrid, 1);
        const std::string t = fixed(v, step < 0.1 ? 2 : 1);
        label(image, t, {x(v) - textWidth(t, 0.45) / 2, bottom + 20}, 0.45);
    }
    label(image, "Distance error (mm)", {kLeft + plotWidth / 2 - 80, bottom + 42}, 0.5);
    label(image, "Marker-distance errors against the tolerance", {10, 24}, 0.6);
    if (pairs.empty()) label(image, "No marker pairs were checked.", {kLeft + 10, kTop + 22});
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const DistanceBar& p = pairs[i];
        const int y = kTop + static_cast<int>(i) * kRow;
        label(image, p.label, {10, y + 22}, 0.45);
        // A row without a usable number keeps its label and gets the note; the loop above left the
        // same rows out of the axis range.
        if (!p.measured || !std::isfinite(p.errorMm)) {
            label(image, "not measured", {kLeft + 8, y + 22}, 0.5, kFail);
            continue;
        }
        // An error equal to the limit still passes.
        const bool within = p.errorMm <= limitMm;
        // The bar is kept at least a pixel wide, so that an error of 0 still shows its colour.
        cv::rectangle(image, cv::Point(kLeft, y + 7), cv::Point(std::max(x(p.errorMm), kLeft + 1), y + kRow - 7),
                      within ? kPass : kFail, cv::FILLED);
        const std::string value = fixed(p.errorMm, 3);
        const int after = x(p.errorMm) + 6;
        // The value stands right of the bar; where it would run past the image it moves inside the
        // bar's end and turns white to stay readable.
        label(image, value, {after + textWidth(value, 0.45) > kWidth - 2 ? x(p.errorMm) - textWidth(value, 0.45) - 6 : after, y + 22},
              0.45, after + textWidth(value, 0.45) > kWidth - 2 ? kWhite : kBlack);
    }
    cv::line(image, {kLeft, kTop}, {kLeft, bottom}, kBlack, 1);
    // Drawn after the bars, so that a long bar does not hide the limit.
    dashedLine(image, {x(limitMm), kTop - 6}, {x(limitMm), bottom}, kLimit, 2);
    label(image, "limit " + fixed(limitMm, 3), {x(limitMm) - 44, kTop - 8}, 0.45, kLimit);
    if (xLimitMm > 0.0) {
        dashedLine(image, {x(xLimitMm), kTop - 6}, {x(xLimitMm), bottom}, kXLimit, 2);
        // Sits 16 pixels above the other limit's text, so the two do not collide when the limits
        // are close.
        label(image, "X limit " + fixed(xLimitMm, 3), {x(xLimitMm) - 50, kTop - 24}, 0.45, kXLimit);
    }
    return image;
}

cv::Mat drawFrameWiseErrors(const std::vector<FrameSeries>& series, double limitMm)
{
    constexpr int kWidth = 900, kHeight = 420, kLeft = 70, kRight = 250, kTop = 40, kBottom = 50;
    cv::Mat image(kHeight, kWidth, CV_8UC3, kWhite);
    label(image, "Frame-wise marker-distance errors", {10, 24}, 0.6);
    // Starting at 1 keeps px() from dividing by zero when there are no frames or only frame 0.
    int lastFrame = 1;
    double span = limitMm * 1.25;
    for (const FrameSeries& s : series)
        for (const auto& [frame, e] : s.errorsMm) {
            lastFrame = std::max(lastFrame, frame);
            if (std::isfinite(e)) span = std::max(span, std::abs(e) * 1.05);
        }
    if (!(span > 0.0)) span = 1.0;
    // A few wild frames would flatten the rest: beyond five limits the axis
    // stops and those points sit on its edge.
    const bool clipped = limitMm > 0.0 && span > 5.0 * limitMm;
    // With a limit of 0.2 and an error of 3.0 the span was 3.15 and becomes 1.0.
    if (clipped) span = 5.0 * limitMm;
    const int plotW = kWidth - kLeft - kRight, plotH = kHeight - kTop - kBottom;
    const auto px = [&](int frame) { return kLeft + static_cast<int>(std::lround(double(frame) / lastFrame * plotW)); };
    const auto py = [&](double e) {
        // The axis is symmetric and image rows count downwards: +span lands on kTop, 0 in the
        // middle at row 205, -span on the lower edge.
        return kTop + static_cast<int>(std::lround((1.0 - (std::clamp(e, -span, span) + span) / (2.0 * span)) * plotH));
    };
    // Filled first, so that grid, limits and points stay visible on the band.
    cv::rectangle(image, cv::Point(kLeft, py(limitMm)), cv::Point(kLeft + plotW, py(-limitMm)), cv::Scalar(225, 245, 225), cv::FILLED);
    const double step = niceStep(2.0 * span, 8);
    // Starts at a whole multiple of the step so that 0 gets a tick: a span of 0.25 has step 0.1
    // and ticks from -0.2 to 0.2.
    for (double v = -std::floor(span / step) * step; v <= span + 1e-12; v += step) {
        cv::line(image, {kLeft, py(v)}, {kLeft + plotW, py(v)}, kGrid, 1);
        const std::string t = fixed(v, step < 0.1 ? 2 : 1);
        label(image, t, {kLeft - 8 - textWidth(t, 0.45), py(v) + 5}, 0.45);
    }
    // Frames are whole numbers, so the step is never below 1; three frames would otherwise give
    // 0.5.
    const double frameStep = std::max(1.0, niceStep(lastFrame, 8));
    for (double f = 0.0; f <= lastFrame + 1e-9; f += frameStep) {
        const std::string t = fixed(f, 0);
        label(image, t, {px(static_cast<int>(f)) - textWidth(t, 0.45) / 2, kTop + plotH + 20}, 0.45);
    }
    label(image, "Frame", {kLeft + plotW / 2 - 20, kHeight - 10}, 0.5);
    label(image, "mm", {8, kTop + 12}, 0.45);
    dashedLine(image, {kLeft, py(limitMm)}, {kLeft + plotW, py(limitMm)}, kLimit, 1);
    dashedLine(image, {kLeft, py(-limitMm)}, {kLeft + plotW, py(-limitMm)}, kLimit, 1);
    cv::rectangle(image, cv::Point(kLeft, kTop), cv::Point(kLeft + plotW, kTop + plotH), kBlack, 1);
    if (series.empty()) label(image, "No marker pairs were checked.", {kLeft + 10, kTop + 24});
    if (clipped) label(image, "points beyond +-" + fixed(span, 1) + " mm on the edges", {kLeft + plotW - 300, kTop - 8}, 0.45, kLimit);
    for (std::size_t i = 0; i < series.size(); ++i) {
        // Spreads the hues evenly over OpenCV's 8-bit hue range of 0 to 179: three series get 0,
        // 60 and 120.
        cv::Mat hue(1, 1, CV_8UC3, cv::Scalar(static_cast<double>(i * 180 / std::max<std::size_t>(series.size(), 1)), 220, 190));
        cv::cvtColor(hue, hue, cv::COLOR_HSV2BGR);
        const cv::Vec3b c = hue.at<cv::Vec3b>(0, 0);
        const cv::Scalar colour(c[0], c[1], c[2]);
        const FrameSeries& s = series[i];
        for (std::size_t k = 0; k < s.errorsMm.size(); ++k) {
            const cv::Point p(px(s.errorsMm[k].first), py(s.errorsMm[k].second));
            cv::circle(image, p, 2, colour, cv::FILLED, cv::LINE_AA);
            // Only neighbouring frames are joined, so a gap stays visible: frames 4, 5 and 8 give
            // a line from 4 to 5 and a lone point at 8. This relies on the errors being stored in
            // ascending frame order.
            if (k > 0 && s.errorsMm[k].first == s.errorsMm[k - 1].first + 1)
                cv::line(image, cv::Point(px(s.errorsMm[k - 1].first), py(s.errorsMm[k - 1].second)), p, colour, 1, cv::LINE_AA);
        }
        const int ly = kTop + 14 + static_cast<int>(i) * 20;
        cv::line(image, {kWidth - kRight + 12, ly - 4}, {kWidth - kRight + 32, ly - 4}, colour, 2);
        label(image, s.label + (s.errorsMm.empty() ? " (no frame)" : ""), {kWidth - kRight + 38, ly}, 0.38);
    }
    return image;
}

cv::Mat drawWallResiduals(const WallPoints& wall, const std::string& title, double scaleMm)
{
    constexpr int kMapSize = 460, kBar = 110, kTop = 40, kMargin = 20;
    cv::Mat image(kTop + kMapSize + kMargin, kMargin + kMapSize + kBar, CV_8UC3, kWhite);
    label(image, title, {10, 26}, 0.6);
    // The negated comparison also catches a NaN normal; a zero one could not be normalised below.
    if (wall.points.size() < 3 || !(cv::norm(wall.normal) > 0.0)) {
        label(image, "Too few points on this wall for a map.", {kMargin, kTop + 40});
        return image;
    }
    // In-plane axes: the first polygon edge (or any direction across the normal) and normal x u.
    const cv::Vec3d n = cv::normalize(wall.normal);
    cv::Vec3d u = wall.corners.size() >= 2 ? cv::Vec3d(wall.corners[1] - wall.corners[0]) : cv::Vec3d(1, 0, 0);
    // Removes the part of the edge along the normal, since the corners need not lie exactly in the
    // fitted plane.
    u -= n * n.dot(u);
    // Taken when the edge has no length in the plane, as with two equal corners. The x axis serves
    // unless the normal nearly follows it, then the y axis; either leaves a vector long enough to
    // normalise.
    if (cv::norm(u) < 1e-9) u = std::abs(n[0]) < 0.9 ? cv::Vec3d(1, 0, 0) - n * n[0] : cv::Vec3d(0, 1, 0) - n * n[1];
    u = cv::normalize(u);
    const cv::Vec3d v = n.cross(u);
    const auto inPlane = [&](const cv::Point3d& p) {
        const cv::Vec3d d(p - wall.position);
        return cv::Point2d(d.dot(u), d.dot(v));
    };
    cv::Rect2d box(inPlane(wall.points.front()), cv::Size2d(0, 0));
    // OpenCV's union ignores empty rectangles, so each point enters as a tiny square instead of
    // one of size 0.
    const auto grow = [&](cv::Point2d q) { box |= cv::Rect2d(q, cv::Size2d(1e-9, 1e-9)); };
    for (const cv::Point3d& p : wall.points) grow(inPlane(p));
    for (const cv::Point3d& c : wall.corners) grow(inPlane(c));
    // The lower bound keeps `pixel` above zero when the points coincide in the plane.
    const double extent = std::max({box.width, box.height, 1e-6});
    constexpr int kPad = 16;
    // One scale for both axes keeps the wall's proportions: an extent of 4.28 m over 428 pixels
    // gives 0.01 m per pixel.
    const double pixel = extent / (kMapSize - 2 * kPad);  // metres per map pixel
    const cv::Point2d offset((kMapSize - box.width / pixel) / 2.0, (kMapSize - box.height / pixel) / 2.0);
    constexpr int kCell = 6;                 // map pixels per averaging cell
    // 460 / 6 is 76 whole cells; the extra one covers the last 4 pixels, and OpenCV clips what
    // reaches past the map.
    const int cols = kMapSize / kCell + 1, rows = kMapSize / kCell + 1;
    cv::Mat sum(rows, cols, CV_64F, cv::Scalar(0)), count(rows, cols, CV_32S, cv::Scalar(0));
    const auto toMap = [&](cv::Point2d q) {
        return cv::Point2d(offset.x + (q.x - box.x) / pixel, offset.y + (box.y + box.height - q.y) / pixel);  // v upwards
    };
    for (const cv::Point3d& p : wall.points) {
        const cv::Point2d m = toMap(inPlane(p));
        const int cx = std::clamp(static_cast<int>(m.x / kCell), 0, cols - 1);
        const int cy = std::clamp(static_cast<int>(m.y / kCell), 0, rows - 1);
        // Metres to millimetres; positive on the side the normal points to, so flipping the normal
        // swaps red and blue.
        sum.at<double>(cy, cx) += cv::Vec3d(p - wall.position).dot(n) * 1000.0;
        ++count.at<int>(cy, cx);
    }
    const double scale = scaleMm > 0.0 ? scaleMm : 1.0;
    // `map` shares the pixels of `image`: drawing into it changes the returned picture, with
    // coordinates counted from the map's own corner.
    cv::Mat map(image, cv::Rect(kMargin, kTop, kMapSize, kMapSize));
    map.setTo(cv::Scalar(245, 245, 245));
    for (int cy = 0; cy < rows; ++cy)
        for (int cx = 0; cx < cols; ++cx) {
            const int k = count.at<int>(cy, cx);
            // Leaves the grey ground and avoids dividing by a count of zero.
            if (k == 0) continue;
            // Two points summing to 3 mm have a mean of 1.5 mm; at a scale of 2 mm that is 0.75 of
            // the way to full red.
            const cv::Vec3b c = diverging(sum.at<double>(cy, cx) / k / scale);
            cv::rectangle(map, cv::Rect(cx * kCell, cy * kCell, kCell, kCell), cv::Scalar(c[0], c[1], c[2]), cv::FILLED);
        }
    std::vector<cv::Point> polygon;
    // Uses the same mapping as the points, so the outline lies in register with the cells.
    for (const cv::Point3d& c : wall.corners) polygon.push_back(toMap(inPlane(c)));
    if (polygon.size() >= 2) cv::polylines(map, polygon, true, kBlack, 1, cv::LINE_AA);
    for (const cv::Point& c : polygon) cv::circle(map, c, 5, kBlack, 2, cv::LINE_AA);
    cv::rectangle(map, cv::Rect(0, 0, kMapSize, kMapSize), kEmpty, 1);
    // Colour bar, top +scale, bottom -scale.
    const int barX = kMargin + kMapSize + 20, barW = 22;
    for (int y = 0; y < kMapSize; ++y) {
        // Runs from exactly +1 in the first row to -1 in the last, through the same colour
        // function as the cells.
        const cv::Vec3b c = diverging(1.0 - 2.0 * y / (kMapSize - 1));
        cv::line(image, {barX, kTop + y}, {barX + barW, kTop + y}, cv::Scalar(c[0], c[1], c[2]), 1);
    }
    cv::rectangle(image, cv::Rect(barX, kTop, barW, kMapSize), kBlack, 1);
    label(image, "+" + fixed(scale, 1), {barX + barW + 4, kTop + 12}, 0.45);
    label(image, "0", {barX + barW + 4, kTop + kMapSize / 2 + 5}, 0.45);
    label(image, "-" + fixed(scale, 1), {barX + barW + 4, kTop + kMapSize - 2}, 0.45);
    label(image, "mm", {barX, kTop + kMapSize + 16}, 0.45);
    // The scale of the wall: a bar of a round length in the corner.
    const double metres = niceStep(extent, 4);
    // An extent of 4.28 m gives a step of 2 m, drawn as 200 pixels and labelled "200 cm".
    const int length = static_cast<int>(std::lround(metres / pixel));
    cv::line(map, {10, kMapSize - 12}, {10 + length, kMapSize - 12}, kBlack, 2);
    label(map, fixed(metres * 100.0, 0) + " cm", {14, kMapSize - 18}, 0.45);
    return image;
}

} // namespace Production
