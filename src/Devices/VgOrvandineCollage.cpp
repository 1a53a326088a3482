// The scanner's camera images side by side in one display image: four equal
// tiles, or three small tiles beside one large one.
#include "src/Devices/VgOrvandine.h"

#include <opencv2/imgproc.hpp>

#include <array>

namespace {

// The tiles are kept in argument order a, b, c, d, not in reading order, so a label or image must
// be addressed by its argument and not by its place on screen.
struct CollageLayout {
    cv::Size size;
    std::array<cv::Rect, 4> tiles; // a, b, c, d
};

// Argument b lands bottom right and d top right; a and c fill the left column.
const CollageLayout kFourTiles{{3200, 2400},
                               {cv::Rect(0, 0, 1600, 1200), cv::Rect(1600, 1200, 1600, 1200),
                                cv::Rect(0, 1200, 1600, 1200), cv::Rect(1600, 0, 1600, 1200)}};
const CollageLayout kThreeAndOne{{3200, 1800},
                                 {cv::Rect(0, 0, 800, 600), cv::Rect(0, 600, 800, 600), cv::Rect(0, 1200, 800, 600),
                                  cv::Rect(800, 0, 2400, 1800)}};

// The tile is a view into out, and the scaling writes through it because size and type already
// match. An empty image leaves the tile's earlier pixels in place.
void placeTile(const cv::Mat& image, cv::Mat& out, const cv::Rect& tile)
{
    if (image.empty())
        return;
    cv::Mat target = out(tile);
    if (image.channels() == 3) {
        cv::resize(image, target, tile.size(), 0, 0, cv::INTER_LINEAR);
    } else {
        // Grey input is scaled while it still has one channel and only then widened to the three
        // channels of out.
        cv::Mat grey;
        cv::resize(image, grey, tile.size(), 0, 0, cv::INTER_LINEAR);
        cv::cvtColor(grey, target, cv::COLOR_GRAY2BGR);
    }
}

void label(cv::Mat& out, const cv::Rect& tile, const char* text)
{
    cv::putText(out, text, tile.tl() + cv::Point(15, 50), cv::FONT_HERSHEY_SIMPLEX, 1.5, cv::Scalar(255, 255, 255), 2);
}

void createCollage(const CollageLayout& layout, cv::Mat& out, const cv::Mat& a, const cv::Mat& b, const cv::Mat& c,
                   const cv::Mat* d)
{
    out.create(layout.size, CV_8UC3); // an out of this size and type is kept as it is
    placeTile(a, out, layout.tiles[0]);
    placeTile(b, out, layout.tiles[1]);
    placeTile(c, out, layout.tiles[2]);
    // Labels are drawn after the images, which would otherwise cover them.
    label(out, layout.tiles[1], "IR0/Right in OV view direction");
    label(out, layout.tiles[2], "IR1/Left in OV view direction");
    // Without d the fourth tile is not written.
    if (d)
        placeTile(*d, out, layout.tiles[3]);
}

} // namespace

void VgOrvandine::createCollageImage(cv::Mat& out, cv::Mat a, cv::Mat b, cv::Mat c, const cv::Mat* d)
{
    createCollage(kFourTiles, out, a, b, c, d);
}

void VgOrvandine::createCollageImage3And1(cv::Mat& out, cv::Mat a, cv::Mat b, cv::Mat c, const cv::Mat* d)
{
    createCollage(kThreeAndOne, out, a, b, c, d);
}
