/*
 * Checks the two functions that join four images into one labelled colour picture. Both layouts
 * run through the same steps by way of a table of function pointers, and plain-coloured inputs let
 * a single pixel tell which image landed in a tile. The checks also cover label placement, reuse
 * of the output memory, a missing fourth image, and equal results for grey and colour input.
 */
#include "tests/support/ScannerDeviceFixture.h"

#include <opencv2/imgproc.hpp>

namespace {

// Takes x before y, whereas cv::Mat::at wants the row first; the swap is made here once.
cv::Vec3b at(const cv::Mat& image, int x, int y)
{
    return image.at<cv::Vec3b>(y, x);
}

// White label pixels inside the band right of and above a label's origin.
int whitePixels(const cv::Mat& image, cv::Point origin)
{
    // The band runs from 40 rows above the origin to 5 below and must lie inside the image, or
    // OpenCV throws. With the origin at (15, 50) it covers columns 15 to 714, inside even the 800
    // wide tiles.
    const cv::Rect band(origin.x, origin.y - 40, 700, 45);
    cv::Mat white;
    cv::inRange(image(band), cv::Scalar(255, 255, 255), cv::Scalar(255, 255, 255), white);
    return cv::countNonZero(white);
}

struct Layout {
    const char* name;
    void (*make)(cv::Mat&, cv::Mat, cv::Mat, cv::Mat, const cv::Mat*);
    cv::Size size;
    // In the order of the image arguments, not of their position: in the first layout the second
    // image lies at the lower right.
    cv::Rect tiles[4];
};

} // namespace

TEST(VgOrvandineCollage, TilesAndLabelsOfBothLayouts)
{
    const Layout layouts[] = {
        {"four tiles", &TestDevice::createCollageImage, {3200, 2400},
         {{0, 0, 1600, 1200}, {1600, 1200, 1600, 1200}, {0, 1200, 1600, 1200}, {1600, 0, 1600, 1200}}},
        {"three and one", &TestDevice::createCollageImage3And1, {3200, 1800},
         {{0, 0, 800, 600}, {0, 600, 800, 600}, {0, 1200, 800, 600}, {800, 0, 2400, 1800}}},
    };
    const cv::Mat a(1024, 1280, CV_8UC3, cv::Scalar(10, 20, 30));
    const cv::Mat b(1024, 1280, CV_8UC1, cv::Scalar(100));
    const cv::Mat c(1024, 1280, CV_8UC1, cv::Scalar(150));
    const cv::Mat d(480, 640, CV_8UC3, cv::Scalar(1, 2, 3));
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        cv::Mat out;
        l.make(out, a, b, c, &d);
        ASSERT_EQ(out.size(), l.size);
        ASSERT_EQ(out.type(), CV_8UC3);
        const cv::Vec3b expected[4] = {{10, 20, 30}, {100, 100, 100}, {150, 150, 150}, {1, 2, 3}};
        for (int t = 0; t < 4; ++t) {
            const cv::Rect& r = l.tiles[t];
            // Corners and the lower middle of each tile (clear of the labels).
            EXPECT_EQ(at(out, r.x, r.y + r.height - 1), expected[t]) << t;
            EXPECT_EQ(at(out, r.x + r.width - 1, r.y + r.height - 1), expected[t]) << t;
            EXPECT_EQ(at(out, r.x + r.width / 2, r.y + r.height * 3 / 4), expected[t]) << t;
        }
        // Only a lower bound, since the exact number of white pixels depends on how the text is
        // drawn. The first tile carries no label.
        EXPECT_GT(whitePixels(out, l.tiles[1].tl() + cv::Point(15, 50)), 100);
        EXPECT_GT(whitePixels(out, l.tiles[2].tl() + cv::Point(15, 50)), 100);
        EXPECT_EQ(whitePixels(out, l.tiles[0].tl() + cv::Point(15, 50)), 0);

        // Again without d: the same memory, and the fourth tile keeps the earlier image.
        const uchar* memory = out.data;
        // The images change places, so the first tile must turn from a's colour to 100, which
        // proves it was redrawn. The buffer survives because size and type stay the same.
        l.make(out, b, c, b, nullptr);
        EXPECT_EQ(out.data, memory);
        const cv::Rect& r = l.tiles[3];
        EXPECT_EQ(at(out, r.x + r.width / 2, r.y + r.height * 3 / 4), expected[3]);
        EXPECT_EQ(at(out, l.tiles[0].x + 5, l.tiles[0].y + 5), cv::Vec3b(100, 100, 100));
    }
}

TEST(VgOrvandineCollage, GreyAndColourViewsGiveTheSameTile)
{
    cv::Mat grey(1024, 1280, CV_8UC1);
    // Random pixels make the comparison strict: with a tolerance of zero, one value rounded
    // differently in the three-channel path would fail.
    cv::randu(grey, 0, 256);
    cv::Mat colour;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    cv::Mat fromGrey, fromColour;
    TestDevice::createCollageImage(fromGrey, grey, grey, grey, &grey);
    TestDevice::createCollageImage(fromColour, colour, colour, colour, &colour);
    EXPECT_EQ(cv::norm(fromGrey, fromColour, cv::NORM_INF), 0.0);
}
