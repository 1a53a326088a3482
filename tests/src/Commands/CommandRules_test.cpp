// The rules of the recording, view and export commands that need no running
// plug-in: when a recording may start, the live layout cycle, the XML file
// names, and the hooks run after a recording.
#include "tests/support/ScratchFolder.h"

#include "src/Commands/ExportCommands.h"
#include "src/Commands/RecordingCommands.h"
#include "src/Commands/ViewCommands.h"
#include "src/DataStructures/Sequence.h"
#include "src/Processing/ProcessingSteps.h"

#include "TamLib/Command.h"
#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

TEST(RecordCommand, ARecordingStartsOnlyWithEveryConditionMet)
{
    RecordConditions ready;
    ready.uiState = true;
    ready.viewerUsable = true;
    // The type decides what state is needed. Type 100 may record in states 2 and 5 but not in 1.
    // Type 300 needs an open capture and then state 3; the capture is checked first, so state 2 is
    // named as the reason only once it is open.
    ready.deviceType = 100;
    ready.deviceState = 2;
    // Every case changes a copy of this set, so a refusal below says something only if the
    // unchanged set is accepted.
    ASSERT_TRUE(ready.allowRecording());

    // Each refusal names the first condition, in the rule's order, that does not hold.
    struct Case {
        const char* what;
        void (*change)(RecordConditions&);
        const char* missing; // empty: a recording may start
    } cases[] = {
        {"no user-interface state", [](RecordConditions& c) { c.uiState = false; }, "the plug-in has not set up its user interface"},
        {"viewer not usable", [](RecordConditions& c) { c.viewerUsable = false; }, "the active view cannot show a recording"},
        {"device state 1", [](RecordConditions& c) { c.deviceState = 1; }, "the device is not ready (device state 1)"},
        {"no device", [](RecordConditions& c) { c.deviceState = -1; }, "no scanner is connected"},
        {"scanner in state 2 without capture", [](RecordConditions& c) { c.deviceType = 300; }, "the scanner's capture is not open"},
        {"scanner in state 3 without capture", [](RecordConditions& c) { c.deviceType = 300; c.deviceState = 3; },
         "the scanner's capture is not open"},
        {"scanner open in state 2", [](RecordConditions& c) { c.deviceType = 300; c.captureOpen = true; },
         "the scanner is not ready (device state 2)"},
        {"scanner open in state 3", [](RecordConditions& c) { c.deviceType = 300; c.deviceState = 3; c.captureOpen = true; }, ""},
        {"calibration on the device", [](RecordConditions& c) { c.deviceCalibrating = true; }, "a calibration runs on the device"},
        {"camera calibration", [](RecordConditions& c) { c.cameraCalibrating = true; }, "the camera calibration runs"},
        {"post-processing pending", [](RecordConditions& c) { c.postProcessing = true; }, "processing is pending"},
        {"calibration management busy", [](RecordConditions& c) { c.managementBusy = true; },
         "a calibration management command runs"},
        {"no user-interface state and processing pending",
         [](RecordConditions& c) { c.uiState = false; c.postProcessing = true; }, "the plug-in has not set up its user interface"},
        {"other device in state 5", [](RecordConditions& c) { c.deviceState = 5; }, ""},
    };
    for (const Case& c : cases) {
        RecordConditions conditions = ready;
        c.change(conditions);
        // The two methods have to agree: a recording is allowed exactly when no missing condition
        // is named.
        EXPECT_EQ(conditions.allowRecording(), std::string(c.missing).empty()) << c.what;
        EXPECT_EQ(conditions.missing(), c.missing) << c.what;
    }
}

TEST(ViewCommands, TheLiveLayoutCyclesTwoDThreeDBoth)
{
    // The cycle is 1, 2, 3 and back to 1. Values outside it, such as 0, 7 or -1, lead to 3.
    const std::pair<int, int> steps[] = {{1, 2}, {2, 3}, {3, 1}, {0, 3}, {7, 3}, {-1, 3}};
    for (const auto& [from, to] : steps) EXPECT_EQ(KyrCmdToggleRecordingViewMode::nextLayout(from), to) << from;
}

TEST(ExportXML, NamesStayInTheFolderAndNeverReplaceAFile)
{
    const scratch_test::ScratchFolder temp("kyr-export-xml");
    const auto folder = temp.path();
    // Separators and the colon become underscores and leading dots are dropped. "../../etc/passwd"
    // first turns into ".._.._etc_passwd" and then into "_.._etc_passwd"; dots further inside are
    // harmless once no separator is left. A name with nothing remaining, such as "..", gives an
    // empty path.
    struct Case {
        const wchar_t* name;
        const char* file;
    } cases[] = {
        {L"Scan-01", "Scan-01.xml"},
        {L"../../etc/passwd", "_.._etc_passwd.xml"},
        {L"/abs/path", "_abs_path.xml"},
        {L"C:\\Windows\\x", "C__Windows_x.xml"},
        {L"..", ""},
        {L"", ""},
        {L"...hidden", "hidden.xml"},
    };
    for (const Case& c : cases) {
        const auto path = xmlExportPath(folder, String(c.name));
        if (*c.file == '\0') {
            EXPECT_TRUE(path.empty()) << path;
            continue;
        }
        EXPECT_EQ(path, folder / c.file);
        // Checked besides the name, because a separator that survived would put the file into
        // another folder.
        EXPECT_EQ(path.parent_path(), folder);
    }
    // In the loop above the plain name was still free, since xmlExportPath only returns a path and
    // creates no file. With the plain name and "_2" both taken, the next free number is 3.
    std::ofstream(folder / "Scan-01.xml") << "kept";
    std::ofstream(folder / "Scan-01_2.xml") << "kept";
    EXPECT_EQ(xmlExportPath(folder, String(L"Scan-01")), folder / "Scan-01_3.xml");
}

namespace {

class HookCommand : public Tam::Command {
public:
    // Creating the object is enough to make it known under its token; the test below never passes
    // its hooks to the notifier.
    HookCommand(const wchar_t* token, bool enabled) : Command(String(token), nullptr), m_enabled(enabled) {}
    // The notifier has to ask this before it executes a hook, which is how a disabled one is left
    // out.
    bool evaluate(Tam::StateContext&) override { return m_enabled; }
    int execute(Tam::StateContext&) override
    {
        ++runs;
        return 0;
    }
    int runs = 0;

private:
    bool m_enabled;
};

} // namespace

TEST(NotifyAboutNewSequence, EveryEnabledHookRunsOnceAndADisabledOneBlocksNoneAfterIt)
{
    // A hook is chosen by its token: "Apps:" at the start and the event name at the end. The part
    // between may be empty, as in the last one. D has another event and E another prefix, so both
    // stay at zero runs.
    HookCommand first(L"Apps:A:OnOrvandineSequenceComplete", true);
    HookCommand disabled(L"Apps:B:OnOrvandineSequenceComplete", false);
    HookCommand later(L"Apps:C:OnOrvandineSequenceComplete", true);
    HookCommand otherEvent(L"Apps:D:OnOtherEvent", true);
    HookCommand otherPrefix(L"Tools:E:OnOrvandineSequenceComplete", true);
    HookCommand bare(L"Apps::OnOrvandineSequenceComplete", true);

    // Stops the test here if there is no context, since hooks that did not run would otherwise
    // look like a fault in the choice of tokens.
    ASSERT_NE(Tam::Models::instance().context(-1), nullptr);
    const Vek_1_1::SmartPtr<Tam::NotifyAboutNewSequence> notify(new Tam::NotifyAboutNewSequence());
    notify->call();
    EXPECT_EQ(first.runs, 1);
    EXPECT_EQ(disabled.runs, 0);
    // This hook was created after the disabled one, so its run shows that the notifier skips a
    // disabled hook and carries on.
    EXPECT_EQ(later.runs, 1);
    EXPECT_EQ(otherEvent.runs, 0);
    EXPECT_EQ(otherPrefix.runs, 0);
    EXPECT_EQ(bare.runs, 1);
}
