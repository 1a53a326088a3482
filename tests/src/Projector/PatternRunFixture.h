// The projector pattern calibration run on the simulated scanner replaying a
// capture of the calibration world: the capture (recording, board file, DOE
// design, the scanner's calibration with its projector perturbed, the truth),
// the calibration data folders with the run's inputs, the device opened on
// the recording, and the host's questions answered from a script.
#pragma once

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "TamLib/Models.h"
#include "TamLib/SyncMessageBox.h"
#include "sim/calibration/Captures.h"
#include "sim/calibration/Perturbation.h"
#include "src/Base/AttrAccess.h"
#include "src/Base/CalibrationFolders.h"
#include "src/Devices/VgOrvandine.h"
#include "tests/support/ScratchFolder.h"

namespace pattern_test {

namespace fs = std::filesystem;
namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

// The scanner's projector turned by (2, -1.5, 1) mrad and moved by (2, -1.5)
// mm, its beam table shifted by (1.5, -1) px.
inline std::vector<sim::Perturbation> projectorStart()
{
    return {sim::parsePerturbation("projectorPose=0.002,-0.0015,0.001,0.002,-0.0015"),
            sim::parsePerturbation("patternShift=1.5,-1.0")};
}

// Questions answered in order (then No); every box's text is kept.
struct ScriptedBoxes {
    std::deque<int> answers;
    std::vector<std::string> texts;
    ScriptedBoxes()
    {
        Tam::setMessageBoxPresenter([this](const String& text, unsigned, bool decide) {
            texts.push_back(text.stringAnsi());
            if (!decide)
                return Tam::MessageBoxAnswer::Ok;
            if (answers.empty())
                return Tam::MessageBoxAnswer::No;
            const int a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~ScriptedBoxes() { Tam::setMessageBoxPresenter({}); }
    ScriptedBoxes(const ScriptedBoxes&) = delete;
    ScriptedBoxes& operator=(const ScriptedBoxes&) = delete;
    bool saw(const std::string& part) const
    {
        for (const auto& t : texts)
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// The calibration data root of the default configuration (in the scratch
// folder's data folder) and its input folder.
inline fs::path dataRoot() { return fs::path(KyrStartup::calibrationFolders().defaultRoot.stringAnsi()); }
inline fs::path inputFolder() { return dataRoot() / "10 input"; }

// Puts the capture's board file and DOE design where the run reads them.
inline void installInputs(const sim::CaptureFiles& files, bool board = true, bool doe = true)
{
    fs::create_directories(inputFolder());
    if (board)
        fs::copy_file(files.boardFiles.front(), inputFolder() / "calibParams.yml", fs::copy_options::overwrite_existing);
    if (doe)
        for (const auto& f : files.otherFiles)
            if (f.filename() == "doe.yml")
                fs::copy_file(f, inputFolder() / "doe.yml", fs::copy_options::overwrite_existing);
}

// The host log's state, to compare before and after a run.
struct LogState {
    bool on;
    std::string path;
    int level;
    static LogState now() { return {Tam::Models::isLogOn(), Tam::Models::getLastLogFilePath().stringAnsi(), Tam::Models::getLoggingLevel()}; }
    bool operator==(const LogState&) const = default;
};

inline bool logHas(const std::string& part)
{
    for (const auto& l : Tam::Models::logLines())
        if (l.text.stringAnsi().find(part) != std::string::npos)
            return true;
    return false;
}

// The reduced-pattern run's thresholds (the capture's reduced DOE has 1225
// beams, about 100 of them bright).
inline void reducedPatternOptions(Tam::AttrContainer& settings, int minPoints)
{
    setAttrValue<int>(settings, L"ProjectorCalMinBrightBeams", 80);
    setAttrValue<int>(settings, L"MinProjCalibPoints", minPoints);
    setAttrValue<double>(settings, L"ProjectorCalCenterBeamWindowPositionX", 0.0);
    setAttrValue<double>(settings, L"ProjectorCalCenterBeamWindowPositionY", 0.0);
    setAttrValue<bool>(settings, L"ProjectorCalCenterBeamUseWindowCenter", true);
}

} // namespace pattern_test
