// Shared set-up of the colouriser tests: a host with an application
// interface, a sequence in a scratch folder of the model (so that its
// offscreen view finds the model's layers), and frames with a pose, a colour
// image and a scan of points in the frame's camera coordinates.
#pragma once

#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/ScanPoints/ColorizerSingleSequenceSource.h"
#include "tests/support/RenderScene.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/UiThreadHelpers.h"

#include "TamLib/AppInterface.h"
#include "TamLib/Models.h"
#include "VekCamCal/CameraSensor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace colorizer_test {

namespace Tam = Tamv6m2p4i30t0;
using render_test::Pose;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

// The virtual camera of the colour sources; with it as the colour camera
// (no distortion) a source pixel is the recorded pixel.
inline cv::Matx33d virtualCamera() { return {1000, 0, 640, 0, 1000, 512, 0, 0, 1}; }

// A recorded colour image of one colour (blue, green, red) at the virtual camera's size.
inline cv::Mat colourImage(cv::Vec3b bgr) { return cv::Mat(1024, 1280, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2])); }

// The sequence's colour camera: a pinhole `K` with the lens distortion.
inline void setColourSensor(Tam::Sequence& sequence, const cv::Matx33d& K, const std::vector<double>& distortion)
{
    sequence.cameraSensor(Tam::Sequence::SensorPtr(
        new Tam::SequenceCameraSensor(std::make_shared<Tam::CameraSensorSimpleCV>(cv::Mat(K), cv::Mat(distortion)))));
}

// A frame of `sequence` with the pose (world to camera), its colour image
// (may be empty) and a scan of `points` given in world coordinates, stored
// in the frame's camera coordinates with colour `initial` (red, green, blue).
inline SmartPtr<Tam::Frame> addColourFrame(Tam::Sequence& sequence, const Pose& pose, const cv::Mat& colour,
                                           const std::vector<cv::Vec3d>& points, cv::Vec3b initial = {0, 0, 255})
{
    SmartPtr<Tam::Frame> frame(new Tam::Frame());
    frame->init();
    frame->index(static_cast<std::uint32_t>(sequence.frames()->size() + 1));
    frame->setTrafoOut(render_test::framePose(pose));
    frame->colorData()->colorImg() = colour;
    if (!points.empty()) {
        const SmartPtr<Tam::PtSetObject> scan = render_test::scanObject(
            static_cast<int>(points.size()), 1, [&](int r, int) { return pose.toCamera(points[static_cast<std::size_t>(r)]); },
            [&](int, int) { return initial; });
        frame->setPointSet(scan->getPointSet());
    }
    Tam::Videogrammetry::setLayer(frame, 0u);
    EXPECT_TRUE(sequence.add(frame));
    return frame;
}

class ColorizerFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        m_scratch = std::make_unique<scratch_test::ScratchFolder>("kyr-colorizer");
        m_app = SmartPtr<Tam::AppInterface>(new Tam::AppInterface());
        m_app->init();
        Tam::Models::instance().setAppInterface(m_app);
        Tam::Models::clearLog();
        folder = SmartPtr<Tam::Object>(new Tam::Container());
        folder->init();
        folder->setName(String(L"ColorizerScratch"));
        Tam::Models::instance().theRoot()->addChild(folder, Tam::ChildFlag::Quiet);
        sequence = SmartPtr<Tam::Sequence>(new Tam::Sequence());
        sequence->init();
        // The sequence's coordinates are the world's unless a test moves it.
        sequence->setTrafoOut(m_defaultPose);
        folder->addChild(sequence, Tam::ChildFlag::Quiet);
        setSensor(virtualCamera(), {0, 0, 0, 0, 0});
    }

    void TearDown() override
    {
        sequence.reset();
        Tam::Models::instance().theRoot()->rmChild(folder.get(), Tam::ChildFlag::Quiet);
        folder.reset();
        Tam::Models::instance().setAppInterface(nullptr);
        m_scratch.reset();
    }

    // The test's own folder.
    const std::filesystem::path& scratchDir() const { return m_scratch->path(); }

    void setSensor(const cv::Matx33d& K, const std::vector<double>& distortion)
    {
        setColourSensor(*sequence, K, distortion);
    }

    // A frame with the pose (world to camera), its colour image (may be
    // empty) and a scan of `points` given in world coordinates, stored in the
    // frame's camera coordinates with colour `initial` (red, green, blue).
    SmartPtr<Tam::Frame> addFrame(const Pose& pose, const cv::Mat& colour, const std::vector<cv::Vec3d>& points,
                                  cv::Vec3b initial = {0, 0, 255})
    {
        return addColourFrame(*sequence, pose, colour, points, initial);
    }

    // Host log lines containing `text`.
    static int logged(const std::wstring& text) { return ui_test::loggedLines(text); }

    SmartPtr<Tam::Object> folder;
    SmartPtr<Tam::Sequence> sequence;
    const Vek_1_1::Mat4d<double> m_defaultPose = Vek_1_1::Mat4d<double>::identity();

private:
    std::unique_ptr<scratch_test::ScratchFolder> m_scratch;
    SmartPtr<Tam::AppInterface> m_app;
};

// The records of a scan, row by row.
inline std::vector<Tam::ScanPoint> records(const Tam::PtSetObject& scan)
{
    std::vector<Tam::ScanPoint> out;
    const SmartPtr<Tam::ScanDataInterf> data = scan.getScanDataInterf();
    for (int r = 0; data && r < data->rows(); ++r)
        for (int c = 0; c < data->cols(); ++c) {
            Tam::ScanPoint p;
            data->readPoint(c, r, p);
            out.push_back(p);
        }
    return out;
}

} // namespace colorizer_test
