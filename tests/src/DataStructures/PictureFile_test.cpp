// The plug-in's picture files: a readable picture comes back as it was
// written; a missing or broken one is empty, named once in the log as an
// error, and nothing reaches the standard error (no reader warning).
#include "src/DataStructures/PictureFile.h"

#include "tests/support/ScratchFolder.h"

#include "TamLib/Models.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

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
        const cv::Mat picture = readPictureFile(path);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(picture.empty()) << path;
        EXPECT_EQ(logged("The picture '" + path + "' " + c.message, 1), 1) << path;
        EXPECT_EQ(Tamv6m2p4i30t0::Models::logLines().size(), 1u) << path;
        EXPECT_EQ(err, "") << path;
    }

    Tamv6m2p4i30t0::Models::clearLog();
    const cv::Mat picture = readPictureFile((folder / "grey.png").string());
    ASSERT_EQ(picture.type(), CV_8UC3);
    ASSERT_EQ(picture.size(), grey.size());
    cv::Mat channels[3];
    cv::split(picture, channels);
    for (const cv::Mat& channel : channels) EXPECT_EQ(cv::norm(channel, grey, cv::NORM_INF), 0.0);
    EXPECT_TRUE(Tamv6m2p4i30t0::Models::logLines().empty());
}
