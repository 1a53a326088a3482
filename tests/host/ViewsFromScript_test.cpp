// The plug-in's views, pages and dialog-driven commands driven from a host
// script as a user drives them: selecting the sequence, opening the editor or
// the splitter, moving the slider and pressing buttons, answering questions,
// choosers and dialogs. What each changes is checked in the project the host
// saved, in the files written and in the settings kept, not in the log.
#include "tests/support/HostProcess.h"
#include "tests/support/SavedProject.h"

#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/ScanPoints/MarkerUpdate.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/Models.h"
#include "TamLib/TreeObjects.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using HostTest::readFile;
using HostTest::runHost;
using HostTest::writeFile;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

using FrameLists = std::vector<std::vector<unsigned>>;

struct SavedSequence {
    String name;
    std::vector<unsigned> frames;
    std::uint32_t processState = 0;
    int scanColor = 0;
    double x = 0.0;  // the translation of its transform
};

// The sequences of a project file's scans folder, in child order, read in a
// model context of their own.
std::vector<SavedSequence> sequencesOf(const std::filesystem::path& projectFile)
{
    Tam::Models& models = Tam::Models::instance();
    const int previous = models.context()->id();
    models.setCurrentContext(models.addContext());
    std::vector<SavedSequence> out;
    {
        SmartPtr<Tam::RootObject> root(new Tam::RootObject());
        std::string message;
        EXPECT_EQ(KyrFile::read(*root, String(projectFile.string()), &message), 0) << message;
        for (const SmartPtr<Tam::Object>& child : root->inqDefaultScansFolder()->children())
            if (auto* s = dynamic_cast<Tam::Sequence*>(child.get())) {
                SavedSequence saved{s->getDisplayName(), {}, s->processState(), s->scanColor(), s->getTrafoOut()(0, 3)};
                for (const auto& f : s->frames()->fields([](Tam::Frame*) { return true; }))
                    saved.frames.push_back(f->index());
                out.push_back(saved);
            }
    }
    models.setCurrentContext(previous);
    return out;
}

FrameLists framesOf(const std::vector<SavedSequence>& sequences)
{
    FrameLists out;
    for (const SavedSequence& s : sequences) out.push_back(s.frames);
    return out;
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The "scan ..." lines of --list-scans, none of them an error.
std::size_t scanLines(const std::string& out)
{
    std::istringstream lines(out);
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("scan ", 0) == 0 && line.find(" error ") == std::string::npos) ++n;
    return n;
}

// A saved project of one three-frame sequence "Scan-01" (frames 1 to 3,
// replayed); `extra` adds to the sequence before the project is written again.
struct Project {
    explicit Project(const std::string& name, const std::function<void(Tam::Sequence&)>& extra = {})
        : dir(HostTest::scratchFolder(name)), folder(dir / "project")
    {
        HostTest::SavedProject project(folder, false);
        EXPECT_EQ(project.saved, 3u);
        EXPECT_EQ(project.written, 0);
        if (!extra) return;
        extra(*project.sequence);
        std::string message;
        EXPECT_EQ(KyrFile::write(*Tam::Models::instance().theRoot(), String((folder / "project.kyrp").string()),
                                 Tam::ModelFormat::Tagged, false, &message),
                  0)
            << message;
    }
    HostTest::Result run(const std::string& script, std::vector<std::string> more = {}) const
    {
        writeFile(dir / "script.txt", script);
        std::vector<std::string> args = {"--project", folder.string(), "--log", (dir / "host.log").string(),
                                         "--script", (dir / "script.txt").string()};
        args.insert(args.end(), more.begin(), more.end());
        return runHost(args, dir, dir);
    }
    std::vector<SavedSequence> saved() const { return sequencesOf(folder / "project.kyrp"); }
    std::string log() const { return readFile(dir / "host.log"); }

    std::filesystem::path dir;
    std::filesystem::path folder;
};

const std::string kSelect = "select Scans/Scan-01\n";
// The editor's and the splitter's frame slider.
const std::string kSlider = "36998";

TEST(ViewsFromScript, TheEditorDeletesAndCutsTheFramesTheUserMarks)
{
    struct Case {
        const char* name;
        std::string actions;
        FrameLists expected;  // the edited sequence first, then the new ones
        std::size_t scans;    // the scans the project still holds
    };
    const Case cases[] = {
        {"delete frames 2 and 3",
         "dialog DlgSequenceEditor slide " + kSlider + " 1\ndialog DlgSequenceEditor click \"|___|\"\n"
         "dialog DlgSequenceEditor slide " + kSlider + " 2\nanswer yes\ndialog DlgSequenceEditor click x\n",
         {{1}}, 1},
        // With two objects selected the editor opens for the first.
        {"cut frame 2 off",
         "select Scans/Scan-01 Scans\nSequence:OpenEditor\n"
         "dialog DlgSequenceEditor slide " + kSlider + " 1\ndialog DlgSequenceEditor click \"|___|\"\nanswer yes\ndialog DlgSequenceEditor click C\n",
         {{1, 3}, {2}}, 3},
        {"cut frame 2 off in splitting mode",
         "dialog DlgSequenceEditor check \"Splitting Mode\" on\ndialog DlgSequenceEditor slide " + kSlider + " 1\n"
         "dialog DlgSequenceEditor click \"|___|\"\nanswer yes\ndialog DlgSequenceEditor click C\n",
         {{1}, {2}, {3}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Project project("editor");
        const bool selects = c.actions.rfind("select", 0) == 0;
        const auto result = project.run(selects ? c.actions : kSelect + "Sequence:OpenEditor\n" + c.actions);
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(framesOf(project.saved()), c.expected);
        // What the project refers to still loads in a fresh host.
        const auto reopened = runHost({"--project", project.folder.string(), "--list-scans"}, project.dir);
        EXPECT_EQ(reopened.exitCode, 0) << reopened.err;
        EXPECT_EQ(scanLines(reopened.out), c.scans) << reopened.out;
    }
}

TEST(ViewsFromScript, TheSplitterSplitsTheSequenceAtTheSlidersFrameAndDeletesParts)
{
    // Opened by the command, split at frame 3, closed by the command again.
    const std::string split = kSelect + "Sequence:OpenSplitter\n"
                                        "dialog DlgSequenceSplitter slide " + kSlider + " 2\n"
                                        "dialog DlgSequenceSplitter click C\n";
    const struct {
        const char* name;
        std::string script;
        FrameLists expected;
    } cases[] = {
        {"split", split + "Sequence:OpenSplitter\n", {{1, 2}, {3}}},
        // The second part's delete button (under its share of the slider) deletes it from the project.
        {"split and delete the second part", split + "dialog DlgSequenceSplitter click 10001\nSequence:OpenSplitter\n",
         {{1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Project project("splitter");
        const auto result = project.run(c.script);
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(framesOf(project.saved()), c.expected);
    }
}

TEST(ViewsFromScript, ThePropertyPagesWriteBackIntoTheSequence)
{
    // The capture settings can be changed while the recording is there.
    const Project project("properties", [](Tam::Sequence& sequence) {
        sequence.inQUARN();
        const auto recording = Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(&sequence));
        ASSERT_TRUE(recording);
        const auto file = std::filesystem::path(HostTest::testFolder()) / "properties" / "take.qvr";
        writeFile(file, "a recording\n");
        recording->setFilePath(String(file.string()));
    });
    const int colour = project.saved().at(0).scanColor;
    // Colour scanning switched over on the capture page, the place moved on the transformation page.
    const auto result = project.run("properties Scans/Scan-01\n"
                                    "dialog SequencePropsPage click 37186\n"
                                    "dialog DlgTransform type 30104 0.5\n"
                                    "dialog PropertyContainer ok\n");
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const auto saved = project.saved();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved[0].scanColor, colour);
    EXPECT_EQ(saved[0].processState & 0x0FFF0000u, 0x10000u) << "processing starts again from the capture";
    EXPECT_DOUBLE_EQ(saved[0].x, 0.5);
}

TEST(ViewsFromScript, TheFqcReportTabulatesTheChosenFolder)
{
    const Project project("fqc");
    const auto folder = project.dir / "station";
    std::filesystem::create_directories(folder);
    const auto result = project.run("answer-folder " + folder.string() + "\nKyrCmd:FQCReport\n");
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "FQCReport.txt"));
}

// Two ring markers 0.3 m apart in the sequence's markers folder "Marker".
void addTwoMarkers(Tam::Sequence& sequence)
{
    for (int number : {1, 2}) {
        SmartPtr<Tam::Target> target(new Tam::Target());
        target->init(Tam::CreateType::Default, nullptr);
        target->id(Tam::markerUuid(number));
        target->flags(Tam::TargetFlag::RingMarker | Tam::TargetFlag::Valid);
        sequence.add(target);
        const SmartPtr<Tam::Marker> marker = Tam::markerObject(&sequence, *target, true);
        marker->position({0.3 * (number - 1), 0.0, 1.0});
        marker->measurements(4);
    }
}

TEST(ViewsFromScript, TheMarkersPageWritesTheMarkerFilesAndTellsABadRowItReads)
{
    const Project project("markers", addTwoMarkers);
    const auto written = project.dir / "wall.mdf";
    const auto bad = project.dir / "bad.mdf";
    writeFile(bad, "# Marker definition file\nMarker_1;Marker_2\n");
    const auto result = project.run("properties Scans/Scan-01/Marker\n"
                                    "answer-file " + written.string() + "\n"
                                    "dialog MarkersPage click Write\n"
                                    "answer-file " + bad.string() + "\n"
                                    "dialog MarkersPage click Read\n",
                                    {"--", "-ShowDeveloperOptions"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    // The distance file holds the one pair 0.3 m apart; its two siblings are beside it.
    const std::string distances = readFile(written);
    EXPECT_EQ(count(distances, "\n"), 5u) << distances;
    EXPECT_NE(distances.find(";0.00000;0.30000\n"), std::string::npos) << distances;
    EXPECT_EQ(count(readFile(project.dir / "wall.mrf"), "\n"), 6u);
    EXPECT_EQ(count(readFile(project.dir / "wall.csv"), "\n"), 6u);
    EXPECT_NE(project.log().find(bad.string() + " line 2 skipped"), std::string::npos) << project.log();
}

// The in-field calibration and the white balance take the plate the user
// types into the plate dialog: its file is brought into the plate folder
// from the file delivered with the plate, the number is kept, and the
// calibration goes on to look for the scanner.
TEST(ViewsFromScript, TheCalibrationsTakeThePlateTypedIntoThePlateDialog)
{
    const Project project("plate");
    const auto delivered = project.dir / "delivered.cpd";
    writeFile(delivered, "plate 7\n");
    const auto result = project.run("answer-dialog DlgCalibration 37200=7 ok\n"
                                    "answer ok\n"
                                    "answer-file " + delivered.string() + "\n"
                                    "Kyr:CalibrateMode2\n"
                                    "answer-dialog DlgCalibration ok\n"
                                    "Kyr:WhiteBalanceHardware\n",
                                    {"--", "-DonotShowCalibManualDialog"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(readFile(project.dir / "data" / "CalibrationPlates" / "00000007.cpd"), "plate 7\n");
    EXPECT_EQ(count(result.out, "Message: No scan device found."), 2u) << result.out;
    EXPECT_NE(readFile(project.dir / "config" / "kyr" / "registry.ini").find("calibrationPlateNumber=7"),
              std::string::npos);
}

// The virtual-scan dialog's number and base name make that many scans along the sequence's path.
TEST(ViewsFromScript, TheVirtualScanDialogsAnswerMakesTheScans)
{
    const Project project("virtual", [](Tam::Sequence& sequence) { sequence.updateScanPath(); });
    const auto result = project.run(kSelect + "answer-dialog DlgVirtualScansCreation \"Number of Scans\"=2 "
                                              "Basename=Station ok\n"
                                              "KyrCmd:CreateVirtualScans\n");
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const auto reopened = runHost({"--project", project.folder.string(), "--list-scans"}, project.dir);
    EXPECT_EQ(reopened.exitCode, 0) << reopened.err;
    EXPECT_EQ(scanLines(reopened.out), 5u) << reopened.out;
    EXPECT_EQ(count(reopened.out, "scan Station."), 2u) << reopened.out;
}

} // namespace
