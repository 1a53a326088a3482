/*
 * Copies an OpenCV image into a newly allocated host bitmap, with one branch for each supported
 * element type. The bitmap shares no memory with the image, so either may outlive the other.
 */
#include "src/DataStructures/MatToBitmap.h"

#include <cstring>

using Tamv6m2p4i30t0::BitmapPS;
using Vek_1_1::SmartPtr;

SmartPtr<BitmapPS> matToBitmap(const cv::Mat& image)
{
    constexpr int kEmptyWidth = 320;
    constexpr int kEmptyHeight = 240;
    constexpr std::uint32_t kEmptyColour = 0x888888;

    if (!image.data || image.empty()) {
        SmartPtr<BitmapPS> bitmap(new BitmapPS(kEmptyWidth, kEmptyHeight));
        bitmap->fill(kEmptyColour);
        return bitmap;
    }
    switch (image.type()) {
    case CV_8UC1: {
        SmartPtr<BitmapPS> bitmap(new BitmapPS(image.cols, image.rows));
        for (int y = 0; y < image.rows; ++y) {
            const std::uint8_t* src = image.ptr<std::uint8_t>(y);
            // The factor repeats the grey byte in all three colour bytes: 0x7F becomes 0x7F7F7F.
            for (int x = 0; x < image.cols; ++x) bitmap->setPixel(x, y, src[x] * 0x010101u);
        }
        return bitmap;
    }
    case CV_8UC3: {
        SmartPtr<BitmapPS> bitmap(new BitmapPS(image.cols, image.rows, 24));
        const std::size_t rowBytes = static_cast<std::size_t>(image.cols) * 3;
        // Rows are copied one at a time because either side may pad its rows; only the pixel bytes
        // are taken.
        for (int y = 0; y < image.rows; ++y) std::memcpy(bitmap->line(y), image.ptr(y), rowBytes);
        return bitmap;
    }
    case CV_32FC3: {
        SmartPtr<BitmapPS> bitmap(new BitmapPS(image.cols, image.rows));
        for (int y = 0; y < image.rows; ++y) {
            const cv::Vec3f* src = image.ptr<cv::Vec3f>(y);
            for (int x = 0; x < image.cols; ++x) {
                std::uint32_t bits;
                // Copies the float's bits without converting the value: 1.0f arrives as
                // 0x3F800000.
                std::memcpy(&bits, &src[x][2], sizeof bits);
                bitmap->setPixel(x, y, bits);
            }
        }
        return bitmap;
    }
    default:
        // Callers must be ready for this null pointer.
        return {};
    }
}
