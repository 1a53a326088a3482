// Multi-board factory calibration runs on played-back captures of the
// calibration world (sim/calibration/Captures.h, "multi-board"): five coded
// boards on two walls, per scanner position a frame with the projector off
// and one with every beam. The run reads the capture's board folder (beside
// the recording named by "CameraCalibrationFile") and the default
// calibration of the calibration data's input folder; the scanner holds the
// rig's truth with the "factoryStart" perturbations, the solve starts from
// the nominal camera. Results are scored against the capture's truth.
#pragma once

#include "tests/src/FactoryCalibration/MultiBoardTruth.h"
#include "tests/support/OptionsOnly.h"
#include "tests/support/ScannerDeviceFixture.h"

#include "src/Base/CalibrationFolders.h"
#include "src/Base/PluginOption.h"
#include "src/Base/VgCalibrationFileBase.h"

#include "TamLib/SyncMessageBox.h"

#include <optional>

namespace multiboard_run_test {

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
        EXPECT_EQ(names->init(String(ident().c_str()), KyrStartup::calibrationFolders().configFile, true), 0);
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
        setOptionByName<String>(*dev.parameters(), String(L"FactoryCalType"), String(L"CalType_1"));
        return dev;
    }

    int run(TestDevice& dev, FactoryCalib::MarkerFinder finder = {})
    {
        results = VgCaptureDevice::AttrContainerPtr(new Tam::AttrContainer());
        results->init();
        return resultNumber(
            FactoryCalib::calibrateCamerasMultiBoard(dev, nullptr, dev.parameters(), results, std::move(finder)));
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
