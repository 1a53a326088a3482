// A picture saved into a folder as an image file: the formats it knows, the
// bitmap's rows and colours as they come back, and what it refuses.
#include "TamLib/TreeObjects.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

// A bitmap whose pixel (x, y) has the colour 0xRRGGBB of red 40x, green 60y, blue 200.
SmartPtr<Tam::BitmapPS> gradient(int bitsPerPixel)
{
    SmartPtr<Tam::BitmapPS> bitmap(new Tam::BitmapPS(5, 3, bitsPerPixel));
    // Each channel stays below 256, so none carries into its neighbour: the largest, pixel (4, 2),
    // is red 160, green 120, blue 200, or 0xA078C8.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) bitmap->setPixel(x, y, (40u * x) << 16 | (60u * y) << 8 | 200u);
    return bitmap;
}

// Each call gives a separate picture, initialised but with no bitmap set, so cases share no state.
SmartPtr<Tam::Picture> picture()
{
    SmartPtr<Tam::Picture> p(new Tam::Picture());
    p->init();
    return p;
}

TEST(PictureSave, WritesTheBitmapInTheFormatAsked)
{
    const scratch_test::ScratchFolder scratch("kyr-picture-save");
    const String dir(scratch.path().wstring());
    struct Case {
        int bitsPerPixel;
        const wchar_t* format;
        const char* file;
        bool exact;
    };
    // The format is passed in both cases while the expected extension is lower case; JPG is lossy,
    // so it is not compared exactly.
    for (const Case& c : {Case{24, L"PNG", "p24.png", true}, Case{32, L"png", "p32.png", true},
                          Case{24, L"BMP", "p24.bmp", true}, Case{24, L"JPG", "p24.jpg", false}}) {
        SCOPED_TRACE(c.file);
        const SmartPtr<Tam::Picture> p = picture();
        p->exchangeBitmap(gradient(c.bitsPerPixel));
        // saveAs gets only the stem, "p24" for "p24.png", so finding c.file afterwards shows that
        // it added the extension itself. Widening char by char is enough for these ASCII names.
        const std::string stem = std::filesystem::path(c.file).stem().string();
        ASSERT_TRUE(p->saveAs(dir, String(std::wstring(stem.begin(), stem.end())), String(c.format)));
        const cv::Mat back = cv::imread((scratch.path() / c.file).string(), cv::IMREAD_COLOR);
        // imread returns an empty Mat when it cannot read the file; stopping here keeps at() below
        // within the image.
        ASSERT_EQ(back.size(), cv::Size(5, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const cv::Vec3b bgr = back.at<cv::Vec3b>(y, x);
                // OpenCV stores blue first, so pixel (4, 2) is expected as (200, 120, 160).
                const cv::Vec3b want(200, static_cast<std::uint8_t>(60 * y), static_cast<std::uint8_t>(40 * x));
                // The lossy branch converts to doubles because byte subtraction would saturate at
                // 0 and hide negative differences. An error of 20 in all three channels gives
                // about 34.6 and passes.
                if (c.exact)
                    EXPECT_EQ(bgr, want) << x << ", " << y;
                else
                    EXPECT_LT(cv::norm(cv::Vec3d(bgr) - cv::Vec3d(want)), 40.0) << x << ", " << y;
            }
    }
}

TEST(PictureSave, TheDataServesWhenThereIsNoBitmap)
{
    const scratch_test::ScratchFolder scratch("kyr-picture-save");
    const SmartPtr<Tam::Picture> p = picture();
    // The bitmap goes only through createDataFromBitmap, never exchangeBitmap.
    ASSERT_TRUE(p->createDataFromBitmap(gradient(24)));
    ASSERT_TRUE(p->saveAs(String(scratch.path().wstring()), String(L"data"), String(L"png")));
    EXPECT_EQ(cv::imread((scratch.path() / "data.png").string()).size(), cv::Size(5, 3));
}

TEST(PictureSave, RefusesWhatItCannotWrite)
{
    const scratch_test::ScratchFolder scratch("kyr-picture-save");
    const String dir(scratch.path().wstring());
    const SmartPtr<Tam::Picture> empty = picture(), full = picture();
    // With a bitmap in place, the refusals of full below come from the arguments alone.
    full->exchangeBitmap(gradient(24));
    EXPECT_FALSE(empty->saveAs(dir, String(L"none"), String(L"JPG")));  // nothing to write
    EXPECT_FALSE(full->saveAs(dir, String(L"odd"), String(L"GIF")));    // a format it does not know
    EXPECT_FALSE(full->saveAs(dir, String(L""), String(L"JPG")));       // no name
    EXPECT_FALSE(full->saveAs(dir + String(L"/missing"), String(L"x"), String(L"PNG")));  // no such folder
    // A refused save must also leave no file behind, not even a partial one.
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

} // namespace
