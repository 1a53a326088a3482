#include "src/DataStructures/PictureFile.h"

#include "tests/support/ScratchFolder.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>

namespace fs = std::filesystem;

// A picture is written in the format of its extension and read back by OpenCV
// as it was (PNG) or close to it (JPEG); what cannot be encoded or written is
// refused, and the old picture stays.
TEST(PictureFile, WrittenInTheFormatOfItsNameOrRefused)
{
    scratch_test::ScratchFolder scratch("picturefile");
    cv::Mat picture(120, 160, CV_8UC3, cv::Scalar(30, 60, 90));
    cv::circle(picture, {80, 60}, 40, cv::Scalar(0, 0, 255), -1);

    const fs::path png = scratch.path() / "residuals_0.png";
    ASSERT_TRUE(RenderTools::writePicture(png, picture, {cv::IMWRITE_PNG_COMPRESSION, 3}));
    EXPECT_EQ(cv::norm(cv::imread(png.string()), picture, cv::NORM_INF), 0.0);
    const fs::path jpg = scratch.path() / "DoubleMode LsrPwr40.jpg";
    ASSERT_TRUE(RenderTools::writePicture(jpg, picture));
    const cv::Mat back = cv::imread(jpg.string());
    ASSERT_EQ(back.size(), picture.size());
    EXPECT_LT(cv::norm(back, picture, cv::NORM_L1) / static_cast<double>(picture.total() * 3), 3.0);

    const auto before = fs::file_size(png);
    EXPECT_FALSE(RenderTools::writePicture(png, cv::Mat()));
    EXPECT_FALSE(RenderTools::writePicture(scratch.path() / "picture.unknown", picture));
    EXPECT_FALSE(RenderTools::writePicture(scratch.path() / "picture", picture));
    EXPECT_FALSE(RenderTools::writePicture(scratch.path() / "missing" / "picture.png", picture));
    EXPECT_EQ(fs::file_size(png), before);
    EXPECT_FALSE(fs::exists(scratch.path() / "picture.unknown"));
    EXPECT_TRUE(KyrTestSupport::temporaryFilesBelow(scratch.path()).empty());
}
