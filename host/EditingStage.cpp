#include "EditingStage.h"

#include "CommandScript.h"
#include "EditingFigures.h"
#include "NewestFile.h"
#include "ObjectPaths.h"
#include "ProcessingWait.h"
#include "ScriptSession.h"

#include "TamLib/CommandInterf.h"
#include "TamLib/Models.h"
#include "TamLib/UIDispatcher.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace KyrHost {

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

// The editor's and the splitter's frame slider.
constexpr const char* kSlider = "36998";
// Frames a scan needs for the stage: two in the first part, three in the
// second (its first, one deleted, one more).
constexpr std::size_t kFewestFrames = 5;

std::string quoted(const std::string& text) { return '"' + text + '"'; }

// The script lines of one step, run through one session of the host's verbs.
class StageScript {
public:
    StageScript(const PluginLibrary& library, const std::function<void()>& pump, int questionAnswer, std::ostream& out)
        : m_library(library), m_pump(pump), m_questionAnswer(questionAnswer), m_out(out)
    {
    }

    // False when a line was refused or failed; why() says so.
    bool run(const std::string& step, const std::vector<std::string>& lines)
    {
        std::vector<ScriptCommand> commands;
        try {
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (auto command = parseScriptLine(lines[i], "editing stage, " + step + ":" + std::to_string(i + 1)))
                    commands.push_back(std::move(*command));
        } catch (const std::exception& e) {
            m_why = e.what();
            return false;
        }
        std::ostringstream err;
        ScriptSession session(services(err), m_questionAnswer, m_out, err);
        const bool ran = session.run(commands);
        m_why = err.str();
        while (!m_why.empty() && m_why.back() == '\n') m_why.pop_back();
        if (!ran && m_why.empty()) m_why = step + " failed";
        m_out << err.str();
        return ran;
    }
    const std::string& why() const { return m_why; }

private:
    ScriptSession::Services services(std::ostream& err)
    {
        ScriptSession::Services s;
        s.pump = m_pump;
        s.execute = [this, &err](const ScriptCommand& line, const std::string& token, Tam::StateContext& context) {
            Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(String(token));
            const int result = command ? command->execute(context) : Tam::CommandResult::NotAvailable;
            // The next line comes once what this one queued has run.
            waitForProcessing(m_library, m_pump);
            if (result == Tam::CommandResult::Done) return true;
            err << line.origin << ": command '" << token << "' failed with result " << result << '\n';
            return false;
        };
        s.projectOpen = [] { return true; };
        return s;
    }

    const PluginLibrary& m_library;
    const std::function<void()>& m_pump;
    const int m_questionAnswer;
    std::ostream& m_out;
    std::string m_why;
};

// One editing run: the steps in order, then the figures.
class EditingRun {
public:
    EditingRun(const PluginLibrary& library, const EditingStageSettings& settings, const std::string& scan,
               const std::function<void()>& pump, std::ostream& out)
        : m_settings(settings), m_scan(scan), m_script(library, pump, settings.questionAnswer, out),
          m_since(fileClockNow(settings.folder))
    {
    }

    bool run(sim::ReportSection& section, std::vector<std::string>& files)
    {
        section.title = "Editing the saved scan (splitter, editor, processing, exports)";
        const std::vector<KyrJobFrame> frames = scanFrames();
        if (frames.size() < kFewestFrames) {
            // Too short to split and still delete a frame of a part: nothing is edited.
            section.note = "not run: the scan's sequence holds " + std::to_string(frames.size()) + " frames, fewer than " +
                           std::to_string(kFewestFrames);
            return true;
        }
        const bool done = split(frames) && deleteFrames() && processAgain() && exportXml() && mesh() && virtualScans();
        EditingFigures figures = measure();
        section.rows = editingRows(figures, m_parts);
        files = figures.files;
        section.note = done ? "every step by the host's script verbs on the saved project" : m_failed;
        return done && figures.deletedGone;
    }

private:
    bool fail(const std::string& step)
    {
        m_failed = step + ": " + m_script.why();
        return false;
    }

    // The object of the scan (or part) named `name` in the scans folder, with its path; empty when none.
    static std::string pathOf(const std::string& name)
    {
        std::string why;
        Tam::Object* object = findObjectByPath(*Tam::Models::instance().theRoot(), "Scans/" + name, why);
        return object ? objectPath(*object) : std::string();
    }

    // The sequence of a part as the editor takes it: the part itself, or the sequence its point cloud holds.
    static std::string sequencePathOf(const std::string& name)
    {
        std::string why;
        Tam::Object* object = findObjectByPath(*Tam::Models::instance().theRoot(), "Scans/" + name, why);
        if (!object) return {};
        const std::string path = objectPath(*object);
        return dynamic_cast<Tam::PtSetObject*>(object) ? path + "/" + name : path;
    }

    // The frames of the scan's sequence before the stage, in slider order.
    std::vector<KyrJobFrame> scanFrames() const
    {
        std::map<int, std::vector<KyrJobFrame>> bySequence;
        for (const KyrJobFrame& f : m_settings.frames()) bySequence[f.sequence].push_back(f);
        std::vector<KyrJobFrame> largest;
        for (auto& [sequence, frames] : bySequence)
            if (frames.size() > largest.size()) largest = std::move(frames);
        return largest;
    }

    // 1. The splitter, opened on the point cloud, split at the middle frame and closed again.
    bool split(const std::vector<KyrJobFrame>& frames)
    {
        const std::string path = pathOf(m_scan);
        if (path.empty()) {
            m_failed = "split: the project holds no scan " + m_scan;
            return false;
        }
        m_parts.splitAt = static_cast<int>(frames.size() / 2);
        for (std::size_t i = 0; i < frames.size(); ++i)
            (static_cast<int>(i) < m_parts.splitAt ? m_parts.first : m_parts.second).push_back(frames[i].index);
        if (!m_script.run("split", {"select " + quoted(path), "Sequence:OpenSplitter",
                                    std::string("dialog DlgSequenceSplitter slide ") + kSlider + " " +
                                        std::to_string(m_parts.splitAt),
                                    "dialog DlgSequenceSplitter click C", "Sequence:OpenSplitter"}))
            return fail("split");
        m_parts.secondName = newPartName();
        if (m_parts.secondName.empty()) {
            m_failed = "split: the splitter made no second part";
            return false;
        }
        return true;
    }

    // The part the split added beside the scan: the first object of the scans folder named after it.
    std::string newPartName() const
    {
        Tam::PtSetFolder* scans = Tam::Models::instance().theRoot()->inqDefaultScansFolder();
        if (!scans) return {};
        for (const auto& child : scans->children()) {
            const std::string name = child->getDisplayName().stringAnsi();
            if (name != m_scan && name.rfind(m_scan + ".", 0) == 0) return name;
        }
        return {};
    }

    // 2. Frames 1 to 3 of the second part (fewer when it is short) marked and deleted in the editor.
    bool deleteFrames()
    {
        // The second part keeps its first frame and at least one more.
        const int n = static_cast<int>(m_parts.second.size());
        const int last = std::min(3, n - 2);
        m_parts.deletedFrom = 1;
        m_parts.deletedTo = last;
        const std::string slide = std::string("dialog DlgSequenceEditor slide ") + kSlider + " ";
        if (!m_script.run("delete", {"select " + quoted(sequencePathOf(m_parts.secondName)), "Sequence:OpenEditor",
                                     slide + "1", "dialog DlgSequenceEditor click \"|___|\"", slide + std::to_string(last),
                                     "answer yes", "dialog DlgSequenceEditor click x"}))
            return fail("delete");
        return true;
    }

    // 3. The first part selected and processed again.
    bool processAgain()
    {
        return m_script.run("process", {"select " + quoted(pathOf(m_scan)), "KyrCmd:ProcessScan"}) || fail("process");
    }

    // 4. Its XML export.
    bool exportXml()
    {
        return m_script.run("XML export", {"select " + quoted(pathOf(m_scan)), "KyrCmd:ExportXML"}) ||
               fail("XML export");
    }

    // 6. Virtual scans along its scan path (after the mesh: their points would
    // lie in the box twice over, on the scans' own).
    bool virtualScans()
    {
        return m_script.run("virtual scans",
                            {"select " + quoted(pathOf(m_scan)),
                             "answer-dialog DlgVirtualScansCreation \"Number of Scans\"=" +
                                 std::to_string(kVirtualScans) + " Basename=" + kVirtualScanBase + " ok",
                             "KyrCmd:CreateVirtualScans"}) ||
               fail("virtual scans");
    }

    // 5. A 3-D view of it, a clipping box there and the mesh of what the box holds.
    bool mesh()
    {
        return m_script.run("mesh", {"open-view " + quoted(pathOf(m_scan)), "press KyrCmd:CreateClippingBox",
                                     "KyrCmd:CreateMesh"}) ||
               fail("mesh");
    }

    EditingFigures measure() const
    {
        EditingFigures figures = measureEditing(m_settings.folder, m_since, m_parts, m_settings.frames(), m_scan);
        if (!figures.firstFrames.empty()) figures.firstTrajectory = m_settings.score(figures.firstFrames);
        return figures;
    }

    const EditingStageSettings& m_settings;
    const std::string m_scan;
    StageScript m_script;
    const std::filesystem::file_time_type m_since;
    EditedParts m_parts;
    std::string m_failed;
};

} // namespace

bool runEditingStage(const PluginLibrary& library, const EditingStageSettings& settings, const std::string& scan,
                     const std::function<void()>& pump, sim::ReportSection& section, std::vector<std::string>& files,
                     std::ostream& out)
{
    return EditingRun(library, settings, scan, pump, out).run(section, files);
}

} // namespace KyrHost
