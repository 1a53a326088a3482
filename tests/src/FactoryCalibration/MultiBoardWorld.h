// Multi-board factory calibration runs on played-back captures of the
// calibration world (sim/calibration/Captures.h, "multi-board"): five coded
// boards on two walls, per scanner position a frame with the projector off
// and one with every beam. The run reads the capture's board folder (beside
// the recording named by "CameraCalibrationFile") and the default
// calibration of the calibration data's input folder; the scanner holds the
// rig's truth with the "factoryStart" perturbations, the solve starts from
// the nominal camera. Results are scored against the capture's truth.
//
// TruthMarkers is the observation level of the world: the marker lists a
// perfect detector hands out (every mark's true image ellipse through the
// true lens, so its centre carries the perspective bias of a real image)
// with Gaussian noise of a chosen sigma per axis on every centre.
#pragma once

#include "tests/support/OptionsOnly.h"
#include "tests/support/ScannerDeviceFixture.h"

#include "src/Base/CalibrationFolders.h"
#include "src/Base/PluginOption.h"
#include "src/Base/VgCalibrationFileBase.h"
#include "src/FactoryCalibration/FactoryDefaultSensor.h"
#include "src/FactoryCalibration/MultiBoardCalibration.h"
#include "sim/calibration/CaptureTruth.h"
#include "sim/calibration/Captures.h"
#include "sim/calibration/Perturbation.h"
#include "sim/calibration/PlanarRenderer.h"
#include "sim/calibration/PoseTools.h"
#include "sim/calibration/RigTruth.h"

#include "KyrDevice/VgCaptureCalibration.h"
#include "TamLib/SyncMessageBox.h"
#include "VekCamCal/EllipseDetectionDistortionCorrection.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace multiboard_run_test {

namespace fs = std::filesystem;
using Vek_1_1::String;
namespace Tam = Tamv6m2p4i30t0;

inline constexpr int kChannels[3] = {10, 20, 21};

inline sim::MultiBoardPlan plan(int positions, std::uint64_t seed = 1)
{
    sim::MultiBoardPlan p;
    p.positions = positions;
    p.settings.seed = seed;
    p.settings.perturbations = sim::perturbationPreset("factoryStart");
    return p;
}

inline std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The marker lists of the capture's positions (its "off" frames, in order).
class TruthMarkers {
public:
    TruthMarkers(const sim::CaptureFiles& files, double sigma, std::uint64_t seed = 11)
        : m_truth(sim::makeRigTruth()), m_layouts(sim::multiBoardLayouts()), m_sigma(sigma), m_seed(seed)
    {
        for (sim::FrameTruth& frame : sim::readCaptureTruth(files.truth.string()).frames)
            if (frame.label == "off")
                m_positions.push_back(std::move(frame));
    }

    void operator()(int position, int channel, const cv::Mat&, std::vector<Tam::CircularMarker>& markers) const
    {
        markers.clear();
        if (position < 0 || position >= static_cast<int>(m_positions.size()))
            return;
        const sim::FrameTruth& frame = m_positions[static_cast<std::size_t>(position)];
        const auto camera = m_truth.rig.sensor(channel);
        std::mt19937_64 random(m_seed * 1000003u + static_cast<std::uint64_t>(position) * 101u +
                               static_cast<std::uint64_t>(channel));
        std::normal_distribution<double> noise(0.0, m_sigma);
        using Role = sim::BoardMark::Role;
        for (const auto& [id, boardToWorld] : frame.boards) {
            const auto layout = std::find_if(m_layouts.begin(), m_layouts.end(),
                                             [id = id](const sim::BoardLayout& l) { return l.id == id; });
            if (layout == m_layouts.end())
                continue;
            const sim::Pose rigFromBoard = sim::compose(frame.worldToRig, boardToWorld);
            const Tam::EllipseDetectionDistortionCorrection lens(cv::Mat(rigFromBoard.R), cv::Mat(rigFromBoard.t), camera);
            for (const sim::MarkImage& m : sim::observeMarks(*camera, {&*layout, boardToWorld}, frame.worldToRig)) {
                if (!m.seen || m.role == Role::Frame)
                    continue;
                const sim::BoardMark* mark = layout->find(m.role, m.id);
                Tam::EllipseDetectionDistortionCorrection::Circle circle;
                circle.centre = {mark->centre.x, mark->centre.y, 0.0};
                circle.radius = static_cast<float>(mark->radius);
                std::vector<cv::RotatedRect> ellipses;
                lens.getCorrections({circle}, &ellipses, nullptr);
                Tam::CircularMarker marker;
                marker.ellipse = ellipses[0];
                marker.ellipse.center += cv::Point2f(static_cast<float>(noise(random)), static_cast<float>(noise(random)));
                marker.id = m.role == Role::Coded || m.role == Role::Grid ? m.id : 1;
                markers.push_back(marker);
            }
        }
    }

    FactoryCalib::MarkerFinder finder() const
    {
        auto self = std::make_shared<const TruthMarkers>(*this);
        return [self](int position, int channel, const cv::Mat& image, std::vector<Tam::CircularMarker>& markers) {
            (*self)(position, channel, image, markers);
        };
    }

private:
    sim::RigTruth m_truth;
    std::vector<sim::BoardLayout> m_layouts;
    std::vector<sim::FrameTruth> m_positions;
    double m_sigma;
    std::uint64_t m_seed;
};

// Image points on a regular grid of `cols` x `rows` cells' centres over an image.
inline std::vector<cv::Point2f> imageGrid(cv::Size image, int cols = 20, int rows = 16)
{
    std::vector<cv::Point2f> points;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i)
            points.emplace_back(static_cast<float>((i + 0.5) * image.width / cols),
                                static_cast<float>((j + 0.5) * image.height / rows));
    return points;
}

// The largest projection difference (pixels) of a solved camera against the true one on the 20 x 16 grid.
inline double largestProjectionDifference(const VgCaptureCalibration& solved, const VgCaptureCalibration& truth,
                                          int channel)
{
    const auto s = solved.calibration(channel), t = truth.calibration(channel);
    if (!s || !t)
        return std::numeric_limits<double>::infinity();
    double largest = 0.0;
    for (const cv::Point2f& d : FactoryCalibrationHelpers::getProjectionDifferences(imageGrid(t->imageSize()), s, t))
        largest = std::max(largest, std::hypot(static_cast<double>(d.x), static_cast<double>(d.y)));
    return largest;
}

class MultiBoardReplay : public ScannerDeviceFixture {
protected:
    void SetUp() override
    {
        ScannerDeviceFixture::SetUp();
        pluginOptions.emplace();
        Tam::setMessageBoxPresenter([this](const String& text, unsigned, bool decide) {
            boxes.push_back(text.stringAnsi());
            return decide ? answer : Tam::MessageBoxAnswer::Ok;
        });
    }
    void TearDown() override
    {
        Tam::setMessageBoxPresenter({});
        pluginOptions.reset();
        ScannerDeviceFixture::TearDown();
    }

    // Makes the capture's boards and a default calibration (the scanner's) what
    // the run reads; the scanner's calibration file is a copy in the test's folder.
    void install(const sim::CaptureFiles& capture)
    {
        files = capture;
        setPluginOptionValue<String>(L"CameraCalibrationFile", String(capture.recording.c_str()));
        Vek_1_1::SmartPtr<VgCalibrationFileBase> names(new VgCalibrationFileBase());
        names->init(String(ident().c_str()), KyrStartup::calibrationFolders().configFile, true);
        String defaultFile;
        names->getCameraCalibDefaultCalib(defaultFile);
        const fs::path target(defaultFile.wstr());
        fs::create_directories(target.parent_path());
        fs::copy_file(capture.deviceCalibration, target, fs::copy_options::overwrite_existing);
        deviceFolder = fs::path(folder) / "device";
        fs::create_directories(deviceFolder);
        fs::copy_file(capture.deviceCalibration, deviceFolder / capture.deviceCalibration.filename(),
                      fs::copy_options::overwrite_existing);
    }

    TestDevice& replay()
    {
        VgCaptureDevice::setCalibrationFolder(String(deviceFolder.c_str()));
        TestDevice& dev = device();
        EXPECT_TRUE(dev.open(String(files.recording.c_str()), String(L""), options));
        setOptionValue<String>(*dev.parameters(), String(L"FactoryCalType"), String(L"CalType_1"));
        return dev;
    }

    int run(TestDevice& dev, FactoryCalib::MarkerFinder finder = {})
    {
        results = VgCaptureDevice::AttrContainerPtr(new Tam::AttrContainer());
        results->init();
        return FactoryCalib::calibrateCamerasMultiBoard(dev, nullptr, dev.parameters(), results, std::move(finder));
    }

    std::string ident() const { return plan(1).settings.ident(); }
    fs::path runFolder() const
    {
        const auto* pdf = results ? results->findAttr<Tam::Attr<String>>(String(L"PDFReportFileName")) : nullptr;
        return pdf ? fs::path(pdf->value().wstr()).parent_path() : fs::path();
    }
    double value(const wchar_t* key) const
    {
        const auto* a = results->findAttr<Tam::Attr<double>>(String(key));
        return a ? a->value() : std::numeric_limits<double>::quiet_NaN();
    }
    bool verdict() const
    {
        const auto* a = results->findAttr<Tam::Attr<bool>>(String(L"FactoryCalibrationSuccesful"));
        return a && a->value();
    }
    // The error images of one camera, by name.
    std::vector<std::string> errorImages(int channel) const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(runFolder() / std::to_string(channel), ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path deviceFile() const { return deviceFolder / files.deviceCalibration.filename(); }
    fs::path runCalibration() const { return runFolder() / (ident() + "_CameraCalibration.xml"); }

    std::optional<tracking_test::OptionsOnly> pluginOptions;
    sim::CaptureFiles files;
    fs::path deviceFolder;
    VgCaptureDevice::AttrContainerPtr results;
    std::vector<std::string> boxes;
    int answer = Tam::MessageBoxAnswer::Yes;
};

} // namespace multiboard_run_test
