// Draws the plug-in's pictures into a folder (the "Kyr" folder beside the
// programs): the in-field start screen, the board picture and the
// viewing-direction symbol of the guidance, and the four icons of the
// distance bar. The icons are light shapes on black, black being their
// transparent colour. Usage: kyr_pictures <folder>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

const cv::Scalar kWhite(255, 255, 255);
const cv::Scalar kBlack(0, 0, 0);

cv::Point at(double x, double y) { return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))}; }

void polygon(cv::Mat& image, const std::vector<cv::Point>& points, const cv::Scalar& colour)
{
    cv::fillPoly(image, std::vector<std::vector<cv::Point>>{points}, colour, cv::LINE_AA);
}

// The hand-held scanner from the side, its head (with the two lenses) at the
// top and the handle below, in a box of `size` pixels at `origin`.
std::vector<cv::Point> scannerOutline(cv::Point2d origin, double size)
{
    const auto p = [&](double x, double y) { return at(origin.x + x * size, origin.y + y * size); };
    return {p(0.10, 0.08), p(0.90, 0.08), p(0.95, 0.14), p(0.95, 0.36), p(0.90, 0.42), p(0.64, 0.42),
            p(0.60, 0.92), p(0.54, 0.97), p(0.44, 0.97), p(0.38, 0.92), p(0.36, 0.42), p(0.10, 0.42),
            p(0.05, 0.36), p(0.05, 0.14)};
}

cv::Mat deviceIcon(bool filled)
{
    cv::Mat icon(128, 128, CV_8UC3, kBlack);
    const std::vector<cv::Point> outline = scannerOutline({0, 0}, 128);
    if (filled) {
        polygon(icon, outline, kWhite);
        return icon;
    }
    cv::polylines(icon, std::vector<std::vector<cv::Point>>{outline}, true, kWhite, 7, cv::LINE_AA);
    for (const double x : {0.27, 0.73})
        cv::circle(icon, at(x * 128, 0.25 * 128), 11, kWhite, 5, cv::LINE_AA);
    cv::line(icon, at(0.50 * 128, 0.55 * 128), at(0.50 * 128, 0.80 * 128), kWhite, 5, cv::LINE_AA);
    return icon;
}

// The far end of the distance bar: a lying eight.
cv::Mat farIcon()
{
    cv::Mat icon(96, 192, CV_8UC3, kBlack);
    std::vector<cv::Point> curve;
    for (int i = 0; i <= 360; ++i) {
        const double t = i * std::numbers::pi / 180.0;
        const double d = 1.0 + std::sin(t) * std::sin(t);
        curve.push_back(at(96 + 80 * std::cos(t) / d, 48 + 80 * std::sin(t) * std::cos(t) / d));
    }
    cv::polylines(icon, std::vector<std::vector<cv::Point>>{curve}, true, kWhite, 14, cv::LINE_AA);
    return icon;
}

// The near end of the distance bar: the close-up flower.
cv::Mat nearIcon()
{
    cv::Mat icon(128, 128, CV_8UC3, kBlack);
    cv::ellipse(icon, at(64, 46), cv::Size(30, 34), 0, 0, 360, kWhite, cv::FILLED, cv::LINE_AA);
    polygon(icon, {at(34, 40), at(34, 14), at(50, 28), at(64, 10), at(78, 28), at(94, 14), at(94, 40)}, kWhite);
    cv::line(icon, at(64, 76), at(64, 120), kWhite, 8, cv::LINE_AA);
    cv::ellipse(icon, at(44, 96), cv::Size(20, 9), 35, 0, 360, kWhite, cv::FILLED, cv::LINE_AA);
    cv::ellipse(icon, at(84, 96), cv::Size(20, 9), -35, 0, 360, kWhite, cv::FILLED, cv::LINE_AA);
    return icon;
}

// The symbol beside "View cone exactly from top:": the cone seen from
// above, rings around its axis with a cross through it.
cv::Mat viewDirectionSymbol()
{
    cv::Mat symbol(128, 128, CV_8UC3, cv::Scalar(48, 48, 48));
    const cv::Scalar light(200, 200, 200), accent(0, 200, 0);
    for (const int r : {56, 38, 20})
        cv::circle(symbol, at(64, 64), r, light, 4, cv::LINE_AA);
    cv::line(symbol, at(64, 2), at(64, 126), light, 2, cv::LINE_AA);
    cv::line(symbol, at(2, 64), at(126, 64), light, 2, cv::LINE_AA);
    cv::circle(symbol, at(64, 64), 8, accent, cv::FILLED, cv::LINE_AA);
    return symbol;
}

// The in-field board as the guidance paints it over the board found in the
// colour image. Its corners are the centres of the board's corner markers
// (8 x 5 markers): a marker at each grid point, the origin, x and y markers
// filled.
cv::Mat boardPicture()
{
    constexpr int kColumns = 8, kRows = 5, kPitch = 100;
    const int width = (kColumns - 1) * kPitch, height = (kRows - 1) * kPitch;
    cv::Mat board(height, width, CV_8UC3, cv::Scalar(225, 245, 225));
    const cv::Scalar ink(40, 90, 40);
    cv::rectangle(board, cv::Rect(0, 0, width, height), ink, 8);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const cv::Point centre(c * kPitch, r * kPitch);
            const bool frame = (r == 0 && c == 0) || (r == 0 && c == kColumns - 1) || (r == kRows - 1 && c == 0);
            if (frame) {
                cv::circle(board, centre, 22, cv::Scalar(0, 140, 230), cv::FILLED, cv::LINE_AA);
            } else {
                cv::circle(board, centre, 24, ink, 5, cv::LINE_AA);
                cv::circle(board, centre, 9, ink, cv::FILLED, cv::LINE_AA);
            }
        }
    // The board's x axis (to the right) and y axis (down) from its origin.
    cv::arrowedLine(board, at(50, 50), at(170, 50), cv::Scalar(0, 140, 230), 6, cv::LINE_AA, 0, 0.2);
    cv::arrowedLine(board, at(50, 50), at(50, 170), cv::Scalar(0, 140, 230), 6, cv::LINE_AA, 0, 0.2);
    return board;
}

// The start screen: the scanner above the board, its view cone on the
// board and the distances to cover beside it. The run writes its two lines
// of text above and below (dark blue on this light ground).
cv::Mat startScreen()
{
    cv::Mat screen(1024, 1280, CV_8UC3, cv::Scalar(245, 245, 245));
    const cv::Point2d apex(640, 300);
    const std::vector<cv::Point> boardQuad = {at(330, 820), at(950, 820), at(1060, 900), at(220, 900)};
    // Board.
    polygon(screen, boardQuad, cv::Scalar(225, 245, 225));
    cv::polylines(screen, std::vector<std::vector<cv::Point>>{boardQuad}, true, cv::Scalar(40, 90, 40), 4, cv::LINE_AA);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) {
            const double v = (r + 0.5) / 4.0;
            const double left = 330 - 110 * v, right = 950 + 110 * v;
            const double u = (c + 0.5) / 8.0;
            cv::ellipse(screen, at(left + u * (right - left), 820 + 80 * v), cv::Size(14, 5), 0, 0, 360,
                        cv::Scalar(40, 90, 40), cv::FILLED, cv::LINE_AA);
        }
    // View cone from the scanner's lenses down to its footprint on the board.
    const cv::Point footprint(640, 860);
    const cv::Size footprintAxes(300, 34);
    cv::Mat cone = screen.clone();
    polygon(cone,
            {at(apex.x - 40, apex.y), at(apex.x + 40, apex.y), at(footprint.x + footprintAxes.width, footprint.y),
             at(footprint.x - footprintAxes.width, footprint.y)},
            cv::Scalar(235, 200, 150));
    cv::ellipse(cone, footprint, footprintAxes, 0, 0, 360, cv::Scalar(235, 200, 150), cv::FILLED, cv::LINE_AA);
    cv::addWeighted(cone, 0.55, screen, 0.45, 0, screen);
    const cv::Scalar coneEdge(200, 130, 60);
    cv::line(screen, at(apex.x - 40, apex.y), at(footprint.x - footprintAxes.width, footprint.y), coneEdge, 3,
             cv::LINE_AA);
    cv::line(screen, at(apex.x + 40, apex.y), at(footprint.x + footprintAxes.width, footprint.y), coneEdge, 3,
             cv::LINE_AA);
    cv::ellipse(screen, footprint, footprintAxes, 0, 0, 360, coneEdge, 3, cv::LINE_AA);
    cv::line(screen, at(apex.x, apex.y), footprint, coneEdge, 2, cv::LINE_AA);
    // The scanner, head down over the board.
    std::vector<cv::Point> scanner = scannerOutline({apex.x - 90, apex.y - 170}, 180);
    for (cv::Point& p : scanner)
        p.y = static_cast<int>(2 * (apex.y - 170) + 180 - p.y);
    polygon(screen, scanner, cv::Scalar(70, 70, 70));
    // Distances to cover: a scale beside the cone, from near to far.
    const int x = 1130;
    const cv::Scalar scale(128, 96, 0);
    cv::arrowedLine(screen, at(x, 570), at(x, 300), scale, 4, cv::LINE_AA, 0, 0.1);
    cv::arrowedLine(screen, at(x, 570), at(x, 840), scale, 4, cv::LINE_AA, 0, 0.1);
    for (int k = 0; k < 10; ++k) {
        const int y = 370 + k * 45;
        cv::line(screen, at(x - 22, y), at(x + 22, y), scale, 3, cv::LINE_AA);
    }
    return screen;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: kyr_pictures <folder>\n";
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::cerr << "kyr_pictures: cannot create " << folder << ": " << ec.message() << '\n';
        return 1;
    }
    const std::vector<std::pair<const char*, std::function<cv::Mat()>>> pictures = {
        {"target.png", startScreen},
        {"OVboardImgOhne.png", boardPicture},
        {"target_small.png", viewDirectionSymbol},
        {"orvandine_1.png", [] { return deviceIcon(false); }},
        {"orvandine_1_filled.png", [] { return deviceIcon(true); }},
        {"infinit.png", farIcon},
        {"makro.png", nearIcon},
    };
    for (const auto& [name, draw] : pictures) {
        const std::filesystem::path path = folder / name;
        const std::filesystem::path temporary = folder / (std::string(name) + ".part.png");
        if (!cv::imwrite(temporary.string(), draw())) {
            std::cerr << "kyr_pictures: cannot write " << temporary << '\n';
            return 1;
        }
        std::filesystem::rename(temporary, path, ec);
        if (ec) {
            std::cerr << "kyr_pictures: cannot write " << path << ": " << ec.message() << '\n';
            return 1;
        }
    }
    return 0;
}
