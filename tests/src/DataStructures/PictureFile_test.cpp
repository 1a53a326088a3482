// The plug-in's picture files: a readable picture comes back as it was
// written; a missing or broken one is empty, named once in the log as an
// error, and nothing reaches the standard error (no reader warning). A
// picture is written in the format of its name, or refused and the old one
// kept.
#include "src/DataStructures/PictureFile.h"

#include "tests/support/ScratchFolder.h"
#include "tests/support/TemporaryFiles.h"

#include "TamLib/Models.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Log lines of `level` that hold `text`.
int logged(const std::string& text, int level)
{
    int n = 0;
    for (const auto& line : Tamv6m2p4i30t0::Models::logLines())
        n += line.level == level && line.text.stringAnsi().find(text) != std::string::npos;
    return n;
}

} // namespace

TEST(PictureFile, ReadsAPictureInColourAndNamesAMissingOrBrokenOneOnce)
{
    scratch_test::ScratchFolder folder("picture_file");
    cv::Mat grey(20, 30, CV_8UC1, cv::Scalar(0));
    grey(cv::Rect(5, 5, 10, 10)).setTo(200);
    ASSERT_TRUE(cv::imwrite((folder / "grey.png").string(), grey));
    std::ofstream((folder / "broken.png").string()) << "not a picture";
    std::ofstream((folder / "empty.png").string());

    struct Case {
        std::string name, message;
    };
    for (const Case& c : {Case{"missing.png", "is missing"}, Case{"broken.png", "cannot be read"},
                          Case{"empty.png", "cannot be read"}, Case{"", "is missing"}}) {
        const std::string path = (folder / c.name).string(); // "" names the folder itself
        Tamv6m2p4i30t0::Models::clearLog();
        testing::internal::CaptureStderr();
        const cv::Mat picture = RenderTools::readPictureFile(path);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(picture.empty()) << path;
        EXPECT_EQ(logged("The picture '" + path + "' " + c.message, 1), 1) << path;
        EXPECT_EQ(Tamv6m2p4i30t0::Models::logLines().size(), 1u) << path;
        EXPECT_EQ(err, "") << path;
    }

    Tamv6m2p4i30t0::Models::clearLog();
    const cv::Mat picture = RenderTools::readPictureFile((folder / "grey.png").string());
    ASSERT_EQ(picture.type(), CV_8UC3);
    ASSERT_EQ(picture.size(), grey.size());
    cv::Mat channels[3];
    cv::split(picture, channels);
    for (const cv::Mat& channel : channels) EXPECT_EQ(cv::norm(channel, grey, cv::NORM_INF), 0.0);
    EXPECT_TRUE(Tamv6m2p4i30t0::Models::logLines().empty());
}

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
