// The 3-D view as a user drives it from the host's script: open a view of a
// project, press the view buttons, pick in the view, and read the result
// from what the host shows (the camera, the measured distance, the rotation
// point) and from the saved project (the balanced colours).
#include "tests/support/HostProcess.h"
#include "tests/support/RenderScene.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"
#include "TamLib/TreeObjects.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using HostTest::runHost;
using HostTest::scratchFolder;
using HostTest::writeFile;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

// The card of the scene: n x n points on the plane z = 2.5 (project
// coordinates), 2 cm apart about (0, 0, 2.5), the left half warm white, the
// right half a darker grey under the same light.
constexpr int kCard = 30;
cv::Vec3d cardPoint(int r, int c) { return {(c - kCard / 2) * 0.02, (r - kCard / 2) * 0.02, 2.5}; }
cv::Vec3b cardColour(int c) { return c < kCard / 2 ? cv::Vec3b(220, 200, 160) : cv::Vec3b(110, 100, 80); }

// A project of one scan, "Card", saved as the host saves one, in a model
// context of its own.
void saveCardProject(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    Tam::Models& models = Tam::Models::instance();
    const int previous = models.context()->id();
    models.setCurrentContext(models.addContext());
    models.context()->setScanRepository(std::make_unique<Tam::ScanDataRepository>(folder));
    const SmartPtr<Tam::PtSetObject> card =
        render_test::scanObject(kCard, kCard, cardPoint, [](int, int c) { return cardColour(c); });
    card->setName(String(L"Card"));
    card->getPointSet()->setUuid(Tam::Uuid::generate());
    models.theRoot()->inqDefaultScansFolder()->addChild(card);
    Tam::FileDataObject::FileInfo info;
    info.dataPath = card->getFileName(String(folder.string()), Tam::ScanDataRepository::ForWriting);
    info.metaPath = card->getFileNameOfMetaData(String(folder.string()), Tam::ScanDataRepository::ForWriting);
    ASSERT_EQ(card->save(&info), 0);
    std::string message;
    ASSERT_EQ(KyrFile::write(*models.theRoot(), String((folder / "project.kyrp").string()), Tam::ModelFormat::Tagged,
                             false, &message),
              0)
        << message;
    models.context()->setScanRepository(nullptr);
    card->getParent()->rmChild(card.get(), 0);
    models.setCurrentContext(previous);
}

// The three numbers after `label` in the last line of `text` that has it.
cv::Vec3d lastTriple(const std::string& text, const std::string& label)
{
    const std::size_t at = text.rfind(label);
    cv::Vec3d v(NAN, NAN, NAN);
    if (at != std::string::npos)
        std::sscanf(text.c_str() + at + label.size(), "%lf %lf %lf", &v[0], &v[1], &v[2]);
    return v;
}

class ViewScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = scratchFolder("view-script");
        project = dir / "project";
        saveCardProject(project);
    }
    HostTest::Result run(const std::string& script)
    {
        writeFile(dir / "view.txt", script);
        return runHost({"--project", project.string(), "--script", (dir / "view.txt").string()}, dir);
    }
    static std::string pick(const cv::Vec3d& x)
    {
        char line[120];
        std::snprintf(line, sizeof line, "pick %.6f %.6f %.6f\n", x[0], x[1], x[2]);
        return line;
    }

    std::filesystem::path dir, project;
};

TEST_F(ViewScript, ViewAllFramesTheCardAndTheCameraTypeSwitchesTheProjection)
{
    const auto result = run("open-view\ncamera\nKyrCmd:ViewAll\ncamera\nview-picture \"" + (dir / "all.png").string() + "\"\n"
                            "KyrCmd:CameraType\ncamera\nKyrCmd:CameraType\ncamera\n");
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    // Framed: the card's centre is the rotation point, and the camera looks at it from in front.
    const cv::Vec3d centre = lastTriple(result.out, "rotation point ");
    EXPECT_LT(cv::norm(centre - cv::Vec3d(-0.01, -0.01, 2.5)), 1e-3) << result.out;
    const std::size_t framed = result.out.find("Camera:", result.out.find("Camera:") + 1);
    ASSERT_NE(framed, std::string::npos);
    EXPECT_EQ(result.out.compare(framed, 21, "Camera: perspective, "), 0) << result.out;
    EXPECT_NE(result.out.find("Camera: orthographic, "), std::string::npos) << result.out;
    EXPECT_EQ(result.out.rfind("Camera: perspective, "), result.out.rfind("Camera:")) << "switched back";

    // The picture shows all of the card, each point on its own pixels.
    const cv::Mat picture = cv::imread((dir / "all.png").string());
    ASSERT_FALSE(picture.empty());
    cv::Mat drawn;
    cv::inRange(picture, cv::Scalar(1, 1, 1), cv::Scalar(255, 255, 255), drawn);
    const cv::Rect box = cv::boundingRect(drawn);
    EXPECT_GT(box.x, 0);
    EXPECT_GT(box.y, 0);
    EXPECT_LT(box.br().x, picture.cols);
    EXPECT_LT(box.br().y, picture.rows);
    EXPECT_GT(box.width, picture.cols / 4) << "fills the view";
}

TEST_F(ViewScript, MeasureAndRotationPointTakeTheirPicks)
{
    const cv::Vec3d a = cardPoint(2, 3), b = cardPoint(25, 27), c = cardPoint(14, 9);
    const auto result = run("open-view\nKyrCmd:ViewAll\nKyrCmd:MeasureBetweenPoints\n" + pick(a) + pick(b) +
                            "KyrCmd:MeasureBetweenPoints\nKyrCmd:SetRotationPoint\n" + pick(c) + "camera\n");
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    double distance = 0;
    const std::size_t said = result.out.find("Distance: ");
    ASSERT_NE(said, std::string::npos) << result.out;
    std::sscanf(result.out.c_str() + said, "Distance: %lf", &distance);
    EXPECT_NEAR(distance, cv::norm(a - b), 1e-4);
    EXPECT_LT(cv::norm(lastTriple(result.out, "rotation point ") - c), 1e-4) << result.out;
}

TEST_F(ViewScript, WhiteBalanceIsSavedWithTheProject)
{
    const auto result = run("open-view\nKyrCmd:ViewAll\nKyrCmd:ManualWhiteBalancing\n" + pick(cardPoint(15, 6)));
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("White balance of Card"), std::string::npos) << result.out;
    // The saved colours, read back as the host reads the project: the card shows grey on both halves.
    const auto after = run("open-view\nKyrCmd:ViewAll\nview-picture \"" + (dir / "balanced.png").string() + "\"\n");
    ASSERT_EQ(after.exitCode, 0) << after.out << after.err;
    const cv::Mat picture = cv::imread((dir / "balanced.png").string());
    ASSERT_FALSE(picture.empty());
    int drawn = 0, grey = 0;
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x) {
            const cv::Vec3b p = picture.at<cv::Vec3b>(y, x);
            if (p == cv::Vec3b(0, 0, 0)) continue;
            ++drawn;
            grey += std::abs(p[0] - p[2]) <= 1 && std::abs(p[1] - p[2]) <= 1;
        }
    EXPECT_GE(drawn, kCard * kCard);
    EXPECT_EQ(grey, drawn);
}

TEST_F(ViewScript, ViewLinesWithoutAViewOrAToolAreRefused)
{
    struct Case {
        const char* what;
        std::string script;
        int exitCode;
        const char* said;
    };
    const Case cases[] = {
        {"a pick without a view", pick(cardPoint(1, 1)), 1, "no 3-D view is active"},
        {"a pick without a tool", "open-view\nKyrCmd:ViewAll\n" + pick(cardPoint(1, 1)), 1, "no view tool is active"},
        {"a pick beside the picture", "open-view\nKyrCmd:ViewAll\nKyrCmd:SetRotationPoint\npick 40 0 2.5\n", 1,
         "is not in the view's picture"},
        {"a pixel of background", "open-view\nKyrCmd:ViewAll\nKyrCmd:SetRotationPoint\npick-pixel 2 2\n", 1,
         "shows nothing at pixel (2, 2)"},
        {"a pick that is no number", "open-view\npick 1 two 3\n", 2, "'two' is no number"},
        {"a pixel that is no whole number", "open-view\npick-pixel 1.5 3\n", 2, "no pixel number"},
        {"a tool button without a view", "KyrCmd:MeasureBetweenPoints\n", 1, "is disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = run(c.script);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.out << result.err;
    }
}

} // namespace
