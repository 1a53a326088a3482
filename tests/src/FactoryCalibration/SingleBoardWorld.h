// Single-board factory calibration runs on played-back captures of the
// calibration world (sim/calibration/Captures.h): the scanner holds the
// rig's truth with the "factoryStart" perturbations, the run's board file
// is put where the run's configuration names it, and the run starts through
// the device's calibrate entry as a user's calibration command does. What a
// run leaves (report values, files) is read back from the run folder.
#pragma once

#include "tests/support/OptionsOnly.h"
#include "tests/support/ScannerDeviceFixture.h"

#include "src/Base/CalibrationFolders.h"
#include "src/Base/PluginOption.h"
#include "src/Base/VgCalibrationFileBase.h"
#include "sim/calibration/Captures.h"
#include "sim/calibration/Perturbation.h"
#include "sim/calibration/RigTruth.h"
#include "tests/src/Devices/HostLogText.h"

#include "TamLib/SyncMessageBox.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace singleboard_test {

namespace fs = std::filesystem;
using Vek_1_1::String;
namespace Tam = Tamv6m2p4i30t0;

inline sim::SingleBoardPlan plan(int views, std::uint64_t seed = 1)
{
    sim::SingleBoardPlan p;
    p.views = views;
    p.settings.seed = seed;
    p.settings.perturbations = sim::perturbationPreset("factoryStart");
    p.board.radius = 0.01; // the circle size the calibration's ellipse correction assumes
    return p;
}

class SingleBoardReplay : public ScannerDeviceFixture {
protected:
    void SetUp() override
    {
        ScannerDeviceFixture::SetUp();
        pluginOptions.emplace();
        Tam::setMessageBoxPresenter([this](const String& text, unsigned, bool decide) {
            boxes.push_back(text.stringAnsi());
            if (decide) questions.push_back(text.stringAnsi());
            return decide ? answer : Tam::MessageBoxAnswer::Ok;
        });
    }
    void TearDown() override
    {
        Tam::setMessageBoxPresenter({});
        pluginOptions.reset();
        ScannerDeviceFixture::TearDown();
    }

    // Writes the capture and puts its board file where the run reads it.
    sim::CaptureFiles capture(const sim::SingleBoardPlan& p, bool installBoard = true)
    {
        files = sim::writeSingleBoardCapture(p, fs::path(folder) / "capture");
        if (installBoard) {
            Vek_1_1::SmartPtr<VgCalibrationFileBase> names(new VgCalibrationFileBase());
            const String ident(p.settings.ident().c_str());
            EXPECT_EQ(names->init(ident, KyrStartup::calibrationFolders().configFile, true), 0);
            String board;
            names->getCalibParamsYml(board);
            const fs::path target(board.wstr());
            fs::create_directories(target.parent_path());
            fs::copy_file(files.folder / "calibParams.yml", target, fs::copy_options::overwrite_existing);
        }
        return files;
    }

    // The device on the capture's recording, holding the capture's (perturbed) calibration.
    TestDevice& replay()
    {
        VgCaptureDevice::setCalibrationFolder(String(files.folder.c_str()));
        TestDevice& dev = device();
        EXPECT_TRUE(dev.open(String(files.recording.c_str()), String(L""), options)) << (messages.empty() ? "" : messages.back());
        setOptionByName<String>(*dev.parameters(), String(L"FactoryCalType"), String(L"CalType_0"));
        return dev;
    }

    int run(TestDevice& dev)
    {
        Vek_1_1::SmartPtr<Tam::AttrContainer> output(new Tam::AttrContainer());
        output->init();
        return dev.calibrate(0, nullptr, output);
    }

    // The run folder: where the run wrote its report.
    fs::path runFolder() const
    {
        const char* data = std::getenv("KYR_DATA_HOME");
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(data ? data : folder, ec))
            if (entry.path().filename() == "cameraCalibReport.xml")
                return entry.path().parent_path();
        return {};
    }

    // The report's values by key (as text).
    std::map<std::string, std::string> report() const
    {
        std::ifstream in(runFolder() / "cameraCalibReport.xml");
        std::stringstream text;
        text << in.rdbuf();
        const std::string xml = text.str();
        std::map<std::string, std::string> values;
        // Lines <Value name="KEY" type="TYPE">VALUE</Value>.
        const std::string open = "<Value name=\"";
        for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
            const std::size_t nameEnd = xml.find('"', at + open.size());
            const std::size_t valueStart = xml.find('>', nameEnd);
            const std::size_t valueEnd = xml.find("</Value>", valueStart);
            if (nameEnd == std::string::npos || valueStart == std::string::npos || valueEnd == std::string::npos)
                break;
            values[xml.substr(at + open.size(), nameEnd - at - open.size())] =
                xml.substr(valueStart + 1, valueEnd - valueStart - 1);
        }
        return values;
    }

    static std::string fileText(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::optional<tracking_test::OptionsOnly> pluginOptions;
    sim::CaptureFiles files;
    std::vector<std::string> boxes, questions;
    int answer = Tam::MessageBoxAnswer::Yes;
};

} // namespace singleboard_test
