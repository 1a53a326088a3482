// The conversion of a test recording with the projector calibration on a
// simulated recording of 25 frames: the 1st, 10th and 20th frames are tried,
// every conversion appends a header to the table of the recording and
// device, the option "FQCWithProjectorCalibration" is back to its value
// afterwards; bad inputs.
#include "tests/support/PluginFixture.h"
#include "tests/support/ScratchFolder.h"

#include "sim/calibration/Captures.h"

#include "src/Base/PluginOption.h"
#include "src/Base/VgCalibrationFileBase.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Production/ProjectorConversion.h"

#include "KyrDevice/VgCaptureDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Vek_1_1::String;

namespace {

// Runs the conversion end to end inside a temporary project and checks what it returns, the frames
// it reports as tried and the table it writes. SetUp sends the project's place and name through
// the plugin options, because createProject takes no arguments, so the options and the folder must
// be in place before that call. A failed ASSERT in SetUp skips the test body but not TearDown, so
// closeProject can run with no project created. TearDown runs before the members are destroyed, so
// the project is closed while its folder object still exists.
class ProjectorConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto options = PluginServices::opts();
        ASSERT_TRUE(options);
        options->saveToSDCARD(false);
        options->projectsLocation(String((folder.path() / "projects").wstring()));
        options->projectsBaseName(String(L"Project"));
        fs::create_directories(folder.path() / "projects");
        ASSERT_TRUE(KyrCmdTools::createProject());
    }
    void TearDown() override { KyrCmdTools::closeProject(); }

    PluginTest::PluginRun plugin;
    scratch_test::ScratchFolder folder{"fqc-conversion"};
};

TEST_F(ProjectorConversion, TriesTheFirstAndEveryTenthFrameAndRestoresTheOption)
{
    sim::TestScenePlan plan;
    plan.frames = 25;
    const sim::CaptureFiles files = sim::writeTestSceneCapture(plan, folder.path() / "capture");
    ASSERT_FALSE(files.recording.empty());
    // Set to false beforehand, so that a conversion that left the option switched on would show up
    // in the check below.
    setPluginOptionValue<bool>(L"FQCWithProjectorCalibration", false);

    std::vector<unsigned> tried;
    // The driver reads the recording's device calibration (with the projector) from its folder.
    const String before = VgCaptureDevice::calibrationFolder();
    VgCaptureDevice::setCalibrationFolder(String(files.deviceCalibration.parent_path().wstring()));
    // The calibration folder is driver state that outlives this test. A destructor puts it back
    // because a failing ASSERT returns from the test body at once and would skip a plain call at
    // the end.
    struct Restore {
        String folder;
        ~Restore() { VgCaptureDevice::setCalibrationFolder(folder); }
    } restore{before};
    ASSERT_EQ(Production::convertWithProjectorCalibration(String(files.recording.string()), 10, &tried), 0);
    // With a step of 10 and 25 frames, frame 1 comes first, then the multiples 10 and 20; 30 lies
    // past the end.
    EXPECT_EQ(tried, (std::vector<unsigned>{1, 10, 20}));
    EXPECT_FALSE(getOptionByName<bool>(*PluginServices::opts(), L"FQCWithProjectorCalibration", true)) << "later recordings open as before";

    tried.clear();
    ASSERT_EQ(Production::convertWithProjectorCalibration(String(files.recording.string()), 10, &tried), 0);
    VgCalibrationFileBase calibration;
    ASSERT_EQ(calibration.init(false), 0);
    std::vector<fs::path> tables;
    for (const auto& entry : fs::directory_iterator(calibration.getRootPath().path()))
        if (entry.path().extension() == ".txt" && entry.path().stem().string().rfind("testScene-", 0) == 0)
            tables.push_back(entry.path());
    // An ASSERT rather than an EXPECT, because tables.front() below needs at least one element.
    ASSERT_EQ(tables.size(), 1u) << "one table per recording and device";
    std::ifstream in(tables.front());
    int headers = 0;
    // The comparison is evaluated before the addition, so each line equal to the whole header adds
    // 1.
    for (std::string line; std::getline(in, line);) headers += line == "Frame\tDistance\tMin\tMax\tRange\tMean\tStd.Dev";
    EXPECT_EQ(headers, 2) << "each conversion appends its header";
}

TEST_F(ProjectorConversion, BadInputs)
{
    EXPECT_EQ(Production::convertWithProjectorCalibration(String(L""), 10), 27);
    EXPECT_EQ(Production::convertWithProjectorCalibration(String((folder.path() / "missing.qvr").wstring()), 10), 27);
    const fs::path junk = folder.path() / "junk.qvr";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the conversion opens the file.
    std::ofstream(junk) << "not a recording";
    EXPECT_EQ(Production::convertWithProjectorCalibration(String(junk.wstring()), 10), Production::kCaptureFileFailed);
    KyrCmdTools::closeProject();
    // The same file gave kCaptureFileFailed while a project was open, so the missing project is
    // noticed before the content of the recording matters. TearDown then closes the project a
    // second time.
    EXPECT_EQ(Production::convertWithProjectorCalibration(String(junk.wstring()), 10), 27) << "no project folder";
}

} // namespace
