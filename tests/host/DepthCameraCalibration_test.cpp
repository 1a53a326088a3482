// "KyrCmd:Calibrate" and "KyrCmd:VideoCalibrate" from the host program with
// the simulated depth camera connected or no device: what the pattern
// question's answer does. The runs that go on to calibrate are cut short by
// "calib-maxFrames" 0 (no frame is grabbed), so each ends "without result"
// at once; the whole run is the slow test's.
#include "tests/support/HostProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using HostTest::readFile;
using HostTest::runHost;
using HostTest::scratchFolder;

namespace {

const std::string kQuestion = "Print calibration pattern?";
const std::string kStart = "0 of 30 patterns";
const std::string kNoResult = "Calibration stopped without result";
const std::string kA4 = "Cameras/Asymmetric_Circles_Grid_5x3_A4.pdf";
const std::string kLetter = "Cameras/Asymmetric_Circles_Grid_5x3_USLetter.pdf";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DepthCameraFromTheHost, ThePatternQuestionsAnswerDecidesWhatRuns)
{
    const auto dir = scratchFolder("depth-camera");
    const struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::string answered; // the question as printed; empty: not asked
        bool calibrates;      // the interactive run starts
        bool opensPatterns;   // both pattern files are opened (they are not installed here: two errors)
    } cases[] = {
        {"no device, the video calibration", {"--run", "KyrCmd:VideoCalibrate", "--answer", "no"}, 0, "", false, false},
        // Without a scanner the button is disabled: the host refuses it before it runs.
        {"no device, the calibrate button", {"--run", "KyrCmd:Calibrate", "--answer", "no"}, 1, "", false, false},
        {"depth camera, cancel", {"--device", "depth-camera", "--run", "KyrCmd:Calibrate"}, 0,
         "Question (answered Cancel): " + kQuestion, false, false},
        {"depth camera, no", {"--device", "depth-camera", "--answer", "no", "--run", "KyrCmd:Calibrate"}, 0,
         "Question (answered No): " + kQuestion, true, false},
        // The missing pattern files are reported as the plug-in's errors: the run fails after the calibration.
        {"depth camera, yes", {"--device", "depth-camera", "--answer", "yes", "--run", "KyrCmd:Calibrate"}, 1,
         "Question (answered Yes): " + kQuestion, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto log = dir / "host.log";
        std::vector<std::string> args{"--log", log.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--", "-calib-maxFrames=0"});
        const auto result = runHost(args, dir, dir);
        const std::string text = readFile(log);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        if (c.exitCode != 0 && !c.calibrates) {
            EXPECT_TRUE(contains(result.err, "'KyrCmd:Calibrate' is disabled")) << result.err;
        }
        EXPECT_EQ(contains(result.out, kQuestion), !c.answered.empty()) << result.out;
        if (!c.answered.empty()) {
            EXPECT_TRUE(contains(result.out, c.answered)) << result.out;
        }
        EXPECT_EQ(contains(text, kStart), c.calibrates) << text;
        EXPECT_EQ(contains(text, kNoResult), c.calibrates) << text;
        EXPECT_EQ(contains(result.err, kA4) && contains(result.err, kLetter), c.opensPatterns) << result.err;
        if (c.opensPatterns) {
            EXPECT_LT(result.err.find(kA4), result.err.find(kLetter)) << "A4 first: " << result.err;
        }
        // Nothing is saved; with the camera connected the host says so.
        EXPECT_EQ(contains(result.out, "Depth camera: no device calibration was saved"), !c.answered.empty()) << result.out;
    }
}

} // namespace
