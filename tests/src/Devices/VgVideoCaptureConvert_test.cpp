// Conversion of a recording into a processed recording: the refused
// arguments, the row count of the point channel, and a simulated recording
// that converts and replays with the same colour images, points and times.
#include "src/Devices/VgVideoCapture.h"

#include "KyrFile/KyrQvr.h"
#include "sim/scanner/SimRecorder.h"

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

namespace fs = std::filesystem;
using Vek_1_1::String;

namespace {

class Conversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("kyr-convert-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "KYR_DATA_HOME", "KYR_REGISTRY_FILE"})
            ::setenv(name, (dir / name).c_str(), 1);
    }
    void TearDown() override
    {
        VgCaptureDevice::setCalibrationFolder(String(L""));
        fs::remove_all(dir);
    }
    static String str(const fs::path& p) { return String(p.wstring()); }

    fs::path dir;
};

struct Replayed {
    std::vector<cv::Mat> colour, points;
    std::vector<double> timeMs;
};

Replayed replay(const fs::path& file)
{
    Replayed r;
    VgVideoCapture capture;
    EXPECT_TRUE(capture.open(String(file.wstring()))) << file;
    cv::Mat colour, points;
    while (capture.grab(true)) {
        EXPECT_TRUE(capture.retrieve(colour, VgCaptureDevice::Color));
        EXPECT_TRUE(capture.retrieve(points, VgCaptureDevice::Sparse3D));
        r.colour.push_back(colour.clone());
        r.points.push_back(points.clone());
        r.timeMs.push_back(capture.get(0));
    }
    capture.release();
    return r;
}

bool same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0.0);
}

// RMS difference in grey levels over all channels; infinite for images of different size or type.
double rmsDifference(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type() || a.empty()) return std::numeric_limits<double>::infinity();
    return cv::norm(a, b, cv::NORM_L2) / std::sqrt(static_cast<double>(a.total() * a.channels()));
}

} // namespace

TEST_F(Conversion, RefusesBadArgumentsAndInputsWithoutPoints)
{
    const fs::path input = dir / "Take.qvr";
    std::ofstream(input) << "not a recording";
    struct Case {
        const char* what;
        String input, output;
        int result;
    };
    const Case cases[] = {
        {"empty input", String(L""), String(L""), 27},
        {"missing input", str(dir / "missing.qvr"), String(L""), 27},
        {"output equal to the input but for case", str(input), str(dir / "take.QVR"), 27},
        {"not a recording", str(input), String(L""), 0x9808},
    };
    for (const Case& c : cases) {
        String output = c.output;
        EXPECT_EQ(VgVideoCapture::convert(c.input, output), c.result) << c.what;
    }
    EXPECT_FALSE(fs::exists(dir / "Take.qvc"));

    // A plain video offers colour but no points.
    const fs::path video = dir / "clip.avi";
    {
        cv::VideoWriter out(video.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(64, 48));
        ASSERT_TRUE(out.isOpened());
        for (int i = 0; i < 3; ++i) out.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(10 * i, 20, 30)));
    }
    String output;
    EXPECT_EQ(VgVideoCapture::convert(str(video), output), 0x9808);
    EXPECT_EQ(output, str(dir / "clip.qvc"));
    EXPECT_FALSE(fs::exists(dir / "clip.qvc"));
}

TEST_F(Conversion, PointsArePaddedToTheRowCountAndNeverExceedIt)
{
    constexpr int rows = VgVideoCapture::kProcessedDotRows;
    struct Case {
        int dots, cols, type;
        bool accepted;
    };
    for (const Case& c : {Case{0, 9, CV_32F, true}, Case{3, 9, CV_32F, true}, Case{rows, 9, CV_32F, true},
                          Case{rows + 1, 9, CV_32F, false}, Case{3, 8, CV_32F, false}, Case{3, 9, CV_64F, false}}) {
        cv::Mat points(c.dots, c.cols, c.type, cv::Scalar(1.5)), padded;
        ASSERT_EQ(VgVideoCapture::padProcessedDots(points, padded), c.accepted) << c.dots << " x " << c.cols;
        if (!c.accepted) continue;
        ASSERT_EQ(padded.rows, rows);
        ASSERT_EQ(padded.cols, 9);
        ASSERT_EQ(padded.type(), CV_32F);
        EXPECT_EQ(cv::countNonZero(padded), c.dots * 9) << c.dots; // the dots kept, zeros after them
        if (c.dots > 0) {
            EXPECT_EQ(padded.at<float>(c.dots - 1, 8), 1.5f);
        }
    }
}

TEST_F(Conversion, ASimulatedRecordingConvertsAndReplaysTheSame)
{
    KyrSim::RecordingPlan plan;
    plan.path.frames = 5;
    plan.path.seed = 3;
    plan.path.swingDeg = 0.0;
    const KyrSim::RecordingFiles files = KyrSim::writeRecording(plan, dir / "recording", "take");
    VgCaptureDevice::setCalibrationFolder(str(dir / "recording"));

    String output;
    ASSERT_EQ(VgVideoCapture::convert(str(files.recording), output), 0);
    const fs::path processed = dir / "recording" / "take.qvc";
    EXPECT_EQ(output, str(processed));

    // The container: two channels of the declared sizes, the serial number, one record per frame.
    KyrQvr reader;
    ASSERT_TRUE(reader.open(processed.string()));
    EXPECT_EQ(reader.frameCount(), 5u);
    EXPECT_EQ(reader.serialNumber(), "02123456");
    EXPECT_EQ(reader.width(VgCaptureDevice::Sparse3D), 9);
    EXPECT_EQ(reader.height(VgCaptureDevice::Sparse3D), VgVideoCapture::kProcessedDotRows);
    ASSERT_TRUE(reader.grab());
    cv::Mat stored;
    ASSERT_TRUE(reader.retrieveChannelImg(VgCaptureDevice::Sparse3D, stored));
    EXPECT_EQ(stored.rows, VgVideoCapture::kProcessedDotRows);
    reader.close(false);

    // Replayed, the processed file gives the stored points (no dot detection
    // runs), up to the first zero row, and the recording's colour and times.
    const Replayed original = replay(files.recording);
    const Replayed converted = replay(processed);
    ASSERT_EQ(original.colour.size(), 5u);
    ASSERT_EQ(converted.colour.size(), original.colour.size());
    ASSERT_TRUE(reader.open(processed.string()));
    for (std::size_t i = 0; i < original.colour.size(); ++i) {
        ASSERT_TRUE(reader.grab());
        ASSERT_TRUE(reader.retrieveChannelImg(VgCaptureDevice::Sparse3D, stored));
        int dots = 0;
        while (dots < stored.rows && cv::countNonZero(stored.row(dots)) > 0) ++dots;
        EXPECT_EQ(cv::countNonZero(stored.rowRange(dots, stored.rows)), 0) << "zeros after the dots, frame " << i;
        EXPECT_TRUE(same(converted.points[i], stored.rowRange(0, dots))) << "points of frame " << i;
        // The dot detection of two runs over the same recording may differ by a dot or two.
        EXPECT_GT(dots, 1000) << "frame " << i;
        EXPECT_NEAR(dots, original.points[i].rows, 0.005 * dots) << "frame " << i;
        // The colour is stored as JPEG at quality 97, its colour difference
        // planes at half resolution: about 2 grey levels RMS on the demosaicked
        // sensor image (against some 20 between a scan's colours and the truth).
        const double colourDifference = rmsDifference(converted.colour[i], original.colour[i]);
        EXPECT_LT(colourDifference, 3.0) << "colour of frame " << i;
        EXPECT_DOUBLE_EQ(converted.timeMs[i], original.timeMs[i]) << "time of frame " << i;
        std::printf("frame %zu: %d dots stored, %d in a replay of the recording, colour RMS difference %.2f\n", i,
                    dots, original.points[i].rows, colourDifference);
    }
    reader.close(false);

    // Converting the processed file again is refused as its own output.
    String again = str(processed);
    EXPECT_EQ(VgVideoCapture::convert(str(processed), again), 27);
}

TEST_F(Conversion, AnOutputThatCannotBeWrittenLeavesNoFile)
{
    KyrSim::RecordingPlan plan;
    plan.path.frames = 2;
    plan.path.swingDeg = 0.0;
    const KyrSim::RecordingFiles files = KyrSim::writeRecording(plan, dir / "recording", "take");
    VgCaptureDevice::setCalibrationFolder(str(dir / "recording"));
    String output = str(dir / "no-such-folder" / "take.qvc");
    EXPECT_EQ(VgVideoCapture::convert(str(files.recording), output), 0x9802);
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
}
