/*
 * Checks the distance bar drawn over a calibration picture at three depths: the arithmetic that
 * places slots and distances, the pasting of a single icon, and the whole drawn bar. The drawing
 * tests share one plain 1280 x 1024 background, so a pixel still holding the background colour
 * proves that nothing was drawn there. Icons come either from a temporary folder filled with
 * simple shapes, which the golden picture relies on, or from the folder beside the program. Step
 * state is set on the overlay before the bar is drawn, since the drawn slots and the arrow depend
 * on it.
 */
#include "src/LiveLoop/ProgressOverlayCV.h"

#include "src/DataStructures/PictureFile.h"

#include "tests/src/LiveLoop/DrawingScene.h"
#include "tests/src/LiveLoop/GoldenPicture.h"

#include "TamLib/HostSystem.h"
#include "TamLib/Models.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <filesystem>
#include <string>

using drawing_test::expectMatchesGolden;

namespace {

// The four icons, white shapes on black, in a temporary "Kyr" folder.
class IconFolder {
public:
    IconFolder()
    {
        // mkdtemp replaces the six X in place, so the path must be a writable string and not a
        // literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "kyr-overlay-icons-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder for the icons");
        dir = pattern;
        std::filesystem::create_directories(dir / "Kyr");
        cv::Mat device(40, 60, CV_8UC3, cv::Scalar::all(0));
        cv::rectangle(device, cv::Rect(4, 8, 52, 24), cv::Scalar::all(255), cv::FILLED);
        cv::circle(device, cv::Point(30, 20), 8, cv::Scalar(0, 0, 0), cv::FILLED);
        cv::imwrite((dir / "Kyr/orvandine_1.png").string(), device);
        // Filling the same rectangle again closes the round hole, so the two device icons differ
        // in that disc alone. The margin around the rectangle stays black and therefore
        // transparent.
        cv::rectangle(device, cv::Rect(4, 8, 52, 24), cv::Scalar::all(255), cv::FILLED);
        cv::imwrite((dir / "Kyr/orvandine_1_filled.png").string(), device);
        cv::Mat far(32, 32, CV_8UC3, cv::Scalar::all(0));
        // Two overlapping rings stand for the far end and, below, one full disc for the near end,
        // so that the two can be told apart in the golden picture.
        cv::circle(far, cv::Point(10, 16), 7, cv::Scalar::all(255), 3);
        cv::circle(far, cv::Point(22, 16), 7, cv::Scalar::all(255), 3);
        cv::imwrite((dir / "Kyr/infinit.png").string(), far);
        cv::Mat near(32, 32, CV_8UC3, cv::Scalar::all(0));
        cv::circle(near, cv::Point(16, 16), 12, cv::Scalar::all(255), cv::FILLED);
        cv::imwrite((dir / "Kyr/makro.png").string(), near);
    }
    ~IconFolder() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

cv::Mat calibrationImage() { return cv::Mat(1024, 1280, CV_8UC3, cv::Scalar(90, 110, 100)); }

} // namespace

TEST(ProgressOverlayCV, LayoutOfSlotsAndDistances)
{
    // Positions need no icons: the overlay must be constructible on a folder that does not exist.
    ProgressOverlayCV overlay(0.3, 0.8, 5, "/nonexistent");
    const cv::Mat image = calibrationImage();
    // Step 0 sits lowest and each further step 184 rows higher, all on column 96.
    const int rows[] = {880, 696, 512, 328, 144};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(overlay.stepSlotCentre(k, image), cv::Point(96, rows[k])) << k;
    struct Case {
        double distance;
        int row;
    };
    // The range 0.3 to 0.8 m spans rows 972 up to 51, nearer being lower. 0.4 m lies a fifth of
    // the way: 972 - 921 / 5 is about 788. Distances outside the range are clamped to the first or
    // last row, 0 or 1023.
    for (const Case& c : {Case{0.4, 788}, Case{0.8, 51}, Case{0.3, 972}, Case{0.9, 0}, Case{0.2, 1023}})
        EXPECT_EQ(overlay.distanceToY(c.distance, image), c.row) << c.distance;
}

TEST(ProgressOverlayCV, PastedIconsAreClippedTintedAndTransparentWhereBlack)
{
    cv::Mat icon(10, 10, CV_8UC3, cv::Scalar(0, 200, 50));
    // Black left half, coloured right half: an unclipped paste changes 5 x 10 = 50 pixels.
    icon(cv::Rect(0, 0, 5, 10)).setTo(cv::Scalar::all(0));
    const cv::Scalar tint(9, 8, 7);
    struct Case {
        cv::Point centre;
        int visible;
        const char* what;
    };
    // The 10 x 10 icon starts 5 pixels left of and above its centre. At (2, 20) it covers columns
    // -3 to 6, and its coloured half, columns 2 to 6, stays whole. At (39, 39) it starts at 34, so
    // the coloured half begins at column 39, the last one, with 6 rows left.
    for (const Case& c : {Case{{20, 20}, 50, "inside"}, Case{{2, 20}, 50, "three black columns cut off on the left"},
                          Case{{39, 39}, 6, "a 6x6 corner inside, one coloured column"}, Case{{60, 60}, 0, "outside"}}) {
        cv::Mat image(40, 40, CV_8UC3, cv::Scalar(1, 2, 3));
        // Height 0 keeps the icon's own size.
        ProgressOverlayCV::pasteIcon(icon, image, c.centre, 0, &tint);
        cv::Mat changed;
        // Equal bounds match one exact colour, the smaller of icon and tint in each channel: (0,
        // 200, 50) with (9, 8, 7) gives (0, 8, 7). The background (1, 2, 3) cannot match it.
        cv::inRange(image, cv::Scalar(0, 8, 7), cv::Scalar(0, 8, 7), changed);
        EXPECT_EQ(cv::countNonZero(changed), c.visible) << c.what << ": the blue channel of the icon is 0, so the tint's is";
    }
    cv::Mat image(40, 40, CV_8UC3, cv::Scalar::all(0));
    ProgressOverlayCV::pasteIcon(icon, image, {20, 20}, 20);
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    // Scaled to 20 rows (bilinear: the black edge column blends in), the right half visible.
    EXPECT_EQ(cv::boundingRect(grey), cv::Rect(19, 10, 11, 20));
    cv::Mat untouched(40, 40, CV_8UC3, cv::Scalar::all(0));
    ProgressOverlayCV::pasteIcon(cv::Mat(), untouched, {20, 20}, 10);
    EXPECT_EQ(cv::countNonZero(untouched.reshape(1)), 0) << "an icon that could not be read";
}

// 0.4 m on the range 0.3 to 0.8 m with 5 steps, the first two done and the third current.
TEST(ProgressOverlayCV, DistanceBarMatchesItsGolden)
{
    // Declared before the overlay, so the folder is removed only after the overlay is gone.
    const IconFolder icons;
    ProgressOverlayCV overlay(0.3, 0.8, 5, icons.dir.string());
    overlay.markStepDone(0);
    overlay.markStepDone(1);
    overlay.setCurrentStep(2, 0.55f);
    cv::Mat image = calibrationImage();
    overlay.drawDistanceBar(image, 0.4);
    EXPECT_EQ(image.at<cv::Vec3b>(10, 70), cv::Vec3b(128, 128, 128)) << "the bar";
    EXPECT_EQ(image.at<cv::Vec3b>(10, 128), cv::Vec3b(90, 110, 100)) << "right of the bar";
    EXPECT_EQ(image.at<cv::Vec3b>(880, 96), cv::Vec3b(20, 128, 20)) << "step 0 done";
    EXPECT_EQ(image.at<cv::Vec3b>(328, 96), cv::Vec3b(20, 20, 128)) << "step 3 open";
    // The box covers rows 770 to 805 around the device's row and starts right of the bar, so the
    // bar's own grey, the same as the text's, is not counted.
    cv::Mat label = image(cv::Rect(130, 770, 150, 36)).clone();
    cv::Mat ink;
    cv::inRange(label, cv::Scalar(128, 128, 128), cv::Scalar(128, 128, 128), ink);
    EXPECT_GT(cv::countNonZero(ink), 50) << "\"0.40 m\" right of the bar at row 788";
    expectMatchesGolden(image, "calibration_overlay_1280x1024.png");

    // The current step done: no arrow. Unknown distance: no device icon and no label.
    overlay.markStepDone(2);
    // A fresh picture, because the arrow and label of the first drawing would still be in the old
    // one.
    cv::Mat noArrow = calibrationImage();
    overlay.drawDistanceBar(noArrow, 0.0);
    EXPECT_EQ(noArrow.at<cv::Vec3b>(512, 140), cv::Vec3b(90, 110, 100));
    EXPECT_EQ(noArrow.at<cv::Vec3b>(788, 160), cv::Vec3b(90, 110, 100));
}

TEST(ProgressOverlayCV, TheEndsOfTheRangeReadTooFarAndTooClose)
{
    const IconFolder icons;
    ProgressOverlayCV overlay(0.3, 0.8, 5, icons.dir.string());
    overlay.markStepDone(0);
    struct Case {
        double distance;
        int row;
    };
    // The text does not sit at the clamped rows 0 and 1023 but 40 rows inside the picture, at 40
    // and 1024 - 40 = 984, where it fits whole.
    for (const Case& c : {Case{0.9, 40}, Case{0.2, 984}}) {
        cv::Mat image = calibrationImage();
        overlay.drawDistanceBar(image, c.distance);
        cv::Mat ink;
        cv::inRange(image(cv::Rect(130, c.row - 15, 200, 30)), cv::Scalar(128, 128, 128), cv::Scalar(128, 128, 128), ink);
        EXPECT_GT(cv::countNonZero(ink), 80) << c.distance;
    }
}

// The icons built beside the program: light shapes on black (their
// transparent colour), which the bar draws tinted at its ends and at the
// device's distance.
TEST(ProgressOverlayCV, TheIconsBesideTheProgramAreShapesOnATransparentGround)
{
    namespace Tam = Tamv6m2p4i30t0;
    const std::string folder = Tam::getDirectory(Tam::getApplicationFilePath()).stringAnsi();
    for (const char* name : {"orvandine_1.png", "orvandine_1_filled.png", "infinit.png", "makro.png"}) {
        const cv::Mat icon = RenderTools::readPictureFile(folder + "/Kyr/" + name);
        // Three channels means no alpha, so black alone can mark what is transparent.
        ASSERT_EQ(icon.type(), CV_8UC3) << name;
        cv::Mat grey;
        cv::cvtColor(icon, grey, cv::COLOR_BGR2GRAY);
        for (const cv::Point corner : {cv::Point(0, 0), cv::Point(grey.cols - 1, 0), cv::Point(0, grey.rows - 1),
                                       cv::Point(grey.cols - 1, grey.rows - 1)})
            EXPECT_EQ(grey.at<unsigned char>(corner), 0) << name;
        const double shape = static_cast<double>(cv::countNonZero(grey)) / static_cast<double>(grey.total());
        // The bounds reject an empty picture as well as one that is nearly all shape.
        EXPECT_GT(shape, 0.05) << name;
        EXPECT_LT(shape, 0.8) << name;
    }

    // Cleared first, so that each line found after the constructor was logged by it and counts as
    // a failure.
    Tam::Models::clearLog();
    ProgressOverlayCV overlay(0.3, 0.8, 5, folder);
    for (const auto& line : Tam::Models::logLines()) ADD_FAILURE() << line.text.stringAnsi();
    cv::Mat image = calibrationImage();
    overlay.drawDistanceBar(image, 0.4);
    const auto countColour = [&](const cv::Rect& area, const cv::Scalar& colour) {
        cv::Mat mask;
        cv::inRange(image(area), colour, colour, mask);
        return cv::countNonZero(mask);
    };
    // W5 = 64, the bar's centre column 96; the far and near icons 32 rows high
    // at rows 40 and 984, the device icon 60 rows high at 0.4 m (row 788).
    EXPECT_GT(countColour(cv::Rect(64, 24, 64, 32), cv::Scalar(72, 72, 72)), 50);
    EXPECT_GT(countColour(cv::Rect(64, 968, 64, 32), cv::Scalar(72, 72, 72)), 50);
    EXPECT_GT(countColour(cv::Rect(60, 758, 72, 60), cv::Scalar(1, 1, 1)), 100);
}
