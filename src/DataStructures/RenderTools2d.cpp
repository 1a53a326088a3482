#include "src/DataStructures/RenderTools2d.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cwctype>
#include <vector>

namespace RenderTools {

namespace {

constexpr int kPaletteSize = 1024;

std::array<cv::Scalar, kPaletteSize> makePalette()
{
    std::array<cv::Scalar, kPaletteSize> palette;
    cv::RNG rng(1234567);
    for (int kept = 0; kept < kPaletteSize;) {
        const int red = static_cast<int>(static_cast<unsigned>(rng) & 255u);
        const int green = static_cast<int>(static_cast<unsigned>(rng) & 255u);
        const int blue = static_cast<int>(static_cast<unsigned>(rng) & 255u);
        const int mean = (blue + green + red) / 3;
        if (std::max({std::abs(blue - mean), std::abs(green - mean), std::abs(red - mean)}) < 50) continue;
        palette[static_cast<std::size_t>(kept++)] = cv::Scalar(blue, green, red);
    }
    return palette;
}

struct TextLine {
    std::string drawn;    // what the font draws
    std::string measured; // what is measured
};

std::vector<TextLine> splitLines(const Vek_1_1::String& text)
{
    std::vector<TextLine> lines;
    TextLine current;
    const auto flush = [&] {
        if (!current.drawn.empty()) lines.push_back(current);
        current = {};
    };
    for (const wchar_t c : text.view()) {
        if (c == L'\n') {
            flush();
            continue;
        }
        const bool ascii = c >= 0 && c < 128 && std::iswprint(static_cast<wint_t>(c));
        current.drawn += ascii ? static_cast<char>(c) : '?';
        current.measured += ascii ? static_cast<char>(c) : 'X';
    }
    flush();
    return lines;
}

bool showOpenCv(const Vek_1_1::SmartPtr<Options>& options)
{
    return options && getOptionValue<bool>(*options, Vek_1_1::String(L"ShowOpenCV"), false);
}

cv::Mat displayable(const cv::Mat& image)
{
    cv::Mat out;
    if (image.type() == CV_16SC1) {
        cv::normalize(image, out, 0, 255, cv::NORM_MINMAX, CV_8U);
    } else if (image.type() == CV_32FC2) {
        std::vector<cv::Mat> xy;
        cv::split(image, xy);
        cv::Mat magnitude, bytes;
        cv::magnitude(xy[0], xy[1], magnitude);
        cv::convertScaleAbs(magnitude, bytes);
        cv::normalize(bytes, out, 0, 255, cv::NORM_MINMAX, CV_8U);
    } else {
        out = image;
    }
    return out;
}

} // namespace

cv::Scalar randomColor(int i)
{
    static const std::array<cv::Scalar, kPaletteSize> palette = makePalette();
    int k = i % kPaletteSize;
    if (k < 0) k += kPaletteSize;
    return palette[static_cast<std::size_t>(k)];
}

cv::Size drawText(cv::Mat& image, const Vek_1_1::String& text, cv::Point point, int alignment,
                  const cv::Scalar& colour, double scale, int thickness)
{
    if (image.empty() || text.isEmpty()) return {0, 0};
    const std::vector<TextLine> lines = splitLines(text);
    cv::Size total(0, 0);
    for (const TextLine& line : lines) {
        int baseline = 0;
        const cv::Size s = cv::getTextSize(line.measured, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
        total.width = std::max(total.width, s.width + thickness);
        total.height += s.height + baseline + thickness;
    }
    const int horizontal = alignment & 0x0F;
    const int vertical = alignment & 0xF0;
    int y = point.y;
    for (const TextLine& line : lines) {
        int baseline = 0;
        const cv::Size s = cv::getTextSize(line.measured, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
        const int dx = horizontal == 2 ? -(s.width / 2) : horizontal == 4 ? -total.width : 0;
        const int dy = vertical == 0x10 ? 0 : vertical == 0x20 ? s.height / 2 : s.height;
        cv::putText(image, line.drawn, cv::Point(point.x + dx, y + dy), cv::FONT_HERSHEY_SIMPLEX, scale, colour,
                    thickness, cv::LINE_AA, false);
        y += baseline + s.height;
    }
    return total;
}

cv::Size drawText(cv::Mat& image, const Vek_1_1::String& text, cv::Point point, const cv::Scalar& colour,
                  double scale, int thickness)
{
    return drawText(image, text, point, kAlignLeftBelow, colour, scale, thickness);
}

void showDebugImage(const std::string& windowName, const cv::Mat& image, int waitMs)
{
    if (windowName.empty() || image.empty()) return;
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    if (!showOpenCv(options)) return;
    const int wait = waitMs < 0 ? getOptionValue<int>(*options, Vek_1_1::String(L"ShowOpenCVWait"), 1) : waitMs;
    try {
        cv::namedWindow(windowName, cv::WINDOW_NORMAL);
        cv::imshow(windowName, displayable(image));
        cv::waitKey(wait);
    } catch (const cv::Exception& e) {
        KYR_LOG(3, "Diagnostic window %hs not shown: %hs", windowName.c_str(), e.what());
    }
}

} // namespace RenderTools
