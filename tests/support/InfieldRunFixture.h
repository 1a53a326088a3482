// In-field calibration runs on played-back captures of the calibration world
// (sim/calibration/Captures.h, kind "infield"): the scanner holds the truth
// with the plan's drift, its board file is handed to the run as a user's
// plate choice does, and the run starts through the device's calibrate
// entry (type 2). The plug-in's services are its options and a command
// dispatcher; message boxes are answered by the test. What a run leaves is
// read from its result container and its run folder.
#pragma once

#include "tests/support/OptionsOnly.h"
#include "tests/support/ScannerDeviceFixture.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/PluginOption.h"
#include "src/Base/PluginServices.h"
#include "sim/calibration/Captures.h"
#include "sim/calibration/Perturbation.h"

#include "TamLib/Attr.h"
#include "TamLib/SyncMessageBox.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace infield_test {

namespace fs = std::filesystem;
using Vek_1_1::String;
namespace Tam = Tamv6m2p4i30t0;

// The options and a command dispatcher of the plug-in.
class RunServices : public tracking_test::OptionsOnly {
public:
    RunServices() : m_dispatcher(new KyrCmdDispatcher()) {}
    Vek_1_1::SmartPtr<KyrCmdDispatcher> dispatcherOf() const { return m_dispatcher; }
    bool withDispatcher = true;

private:
    Vek_1_1::SmartPtr<KyrCmdDispatcher> cmdDispatcher() const override
    {
        return withDispatcher ? m_dispatcher : Vek_1_1::SmartPtr<KyrCmdDispatcher>();
    }
    Vek_1_1::SmartPtr<KyrCmdDispatcher> m_dispatcher;
};

// A capture plan of `targets` distances from 0.25 m, with enough steady
// frames at each for the countdown (five good passes capture a target), on a
// scanner of the family whose in-field plan is 10 distances from 0.25 m in
// 0.02 m steps (its serial number starts with 2).
inline sim::InfieldPlan runPlan(int targets, bool drifted, std::uint64_t seed = 1)
{
    sim::InfieldPlan p = sim::InfieldPlan::full();
    p.targets = targets;
    p.transitFrames = 1;
    p.steadyFrames = 6;
    p.blurredFrames = 0;
    p.settings.seed = seed;
    p.settings.model = "20";
    if (!drifted) p.settings.perturbations.clear();
    return p;
}

class InfieldRunFixture : public ScannerDeviceFixture {
protected:
    void SetUp() override
    {
        ScannerDeviceFixture::SetUp();
        services.emplace();
        setPluginOptionValue<bool>(L"ShowDeveloperOptions", true); // the failed tests' reasons in the message
        Tam::setMessageBoxPresenter([this](const String& text, unsigned, bool decide) {
            boxes.push_back(text.stringAnsi());
            return decide ? answer : Tam::MessageBoxAnswer::Ok;
        });
    }
    void TearDown() override
    {
        if (savedTmp) ::setenv("TMPDIR", savedTmp->c_str(), 1);
        else if (tmpChanged) ::unsetenv("TMPDIR");
        Tam::setMessageBoxPresenter({});
        services.reset();
        ScannerDeviceFixture::TearDown();
    }

    // The device with the laser-dot reconstruction on the capture's recording.
    TestDevice& replay(const sim::CaptureFiles& files, int steps)
    {
        VgCaptureDevice::setCalibrationFolder(String(files.folder.c_str()));
        TestDevice& dev = laserdotDevice();
        EXPECT_TRUE(dev.open(String(files.recording.c_str()), String(L""), options));
        setAttrValue<int>(*dev.parameters(), String(L"OnsiteCalNumSteps"), steps);
        setAttrValue<double>(*dev.parameters(), String(L"OnsiteCalMinDist"), 0.25);
        setAttrValue<double>(*dev.parameters(), String(L"OnsiteCalStepDist"), 0.02);
        return dev;
    }

    // The run's options: the board file of the capture.
    static Vek_1_1::SmartPtr<Tam::AttrContainer> runOptions(const sim::CaptureFiles& files)
    {
        Vek_1_1::SmartPtr<Tam::AttrContainer> o(new Tam::AttrContainer());
        o->init();
        setAttrValue<String>(*o, String(L"InfieldCalibrationBoardFilepath"),
                             String((files.folder / "InfieldBoard.cpd").c_str()));
        return o;
    }

    int run(TestDevice& dev, Vek_1_1::SmartPtr<const Tam::AttrContainer> input)
    {
        results = Vek_1_1::SmartPtr<Tam::AttrContainer>(new Tam::AttrContainer());
        results->init();
        return dev.calibrate(2, std::move(input), results);
    }

    // Reports go under `dir` until the test ends: the saving location is the
    // host's projects location `dir`/"projects" (not a memory card) and the
    // converter's files go to `dir`/"tmp". The folder the reports land in.
    fs::path reportsUnder(const fs::path& dir)
    {
        fs::create_directories(dir / "tmp");
        setOptionByName<bool>(*PluginServices::opts(), L"saveToSDCARD", false);
        setOptionByName<String>(*PluginServices::opts(), L"projectsLocation", String((dir / "projects").c_str()));
        if (!tmpChanged)
            if (const char* tmp = std::getenv("TMPDIR")) savedTmp = tmp;
        tmpChanged = true;
        ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        return dir / "projects" / "CalibrationReports";
    }

    template <class T>
    std::optional<T> value(const wchar_t* name) const
    {
        const auto* a = results ? results->findAttr<Tam::Attr<T>>(String(name)) : nullptr;
        return a ? std::optional<T>(a->value()) : std::nullopt;
    }
    std::vector<std::string> fieldNames() const
    {
        std::vector<std::string> out;
        for (const auto& f : results->fields()) out.push_back(f.name.stringAnsi());
        return out;
    }

    std::optional<RunServices> services;
    Vek_1_1::SmartPtr<Tam::AttrContainer> results;
    std::vector<std::string> boxes;
    int answer = Tam::MessageBoxAnswer::Yes;

private:
    std::optional<std::string> savedTmp;
    bool tmpChanged = false;
};

} // namespace infield_test
