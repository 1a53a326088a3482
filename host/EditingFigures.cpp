/*
 * Measures what an editing run left in the project and its folder, and lays the result out as
 * report rows. measureEditing draws on three sources: the frame list, the object tree below the
 * root and the newest export files. editingRows only formats those figures next to the values
 * expected from EditedParts. measureEditing does not set firstTrajectory, so it has to be filled
 * in before editingRows if the accuracy rows are to appear.
 */
#include "EditingFigures.h"

#include "EditingStage.h"
#include "NewestFile.h"
#include "ObjectPaths.h"

#include "TamLib/ClippingBox.h"
#include "TamLib/IOMessages.h"
#include "TamLib/Models.h"
#include "TamLib/ScanPoints.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace KyrHost {

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

// Counts points with at least one coordinate other than zero: (0, 0, 1.5) counts, (0, 0, 0) does
// not.
class PointCount : public Tam::ScanPtVisitor {
public:
    PointCount() : ScanPtVisitor(0, -1) {}
    int visit(const Tam::ScanPoint& p) override
    {
        if (p.x != 0.0f || p.y != 0.0f || p.z != 0.0f) ++count;
        return 0;
    }
    std::size_t count = 0;
};

// The points of the scans at and below `top` (scans not in memory are loaded and let go again).
std::size_t pointsBelow(const Tam::Object& top)
{
    std::size_t points = 0;
    for (const SmartPtr<Tam::PtSetObject>& scan : Tam::collectScanObjects(top)) {
        const bool wasLoaded = scan->hasValidData();
        // A scan that fails to load is left out, so the total covers just the scans that could be
        // read.
        if (!wasLoaded && scan->loadData(-1) != Tam::IOMessages::Ok) continue;
        const SmartPtr<Tam::ScanDataInterf> data = scan->getScanDataInterf();
        if (!data) continue;
        PointCount count;
        {
            // The lock must end before unload below; without it nothing is visited and the scan
            // adds zero.
            const Tam::PtDataReadLock lock(&data->ptDataAccess());
            if (lock.isLocked()) data->runScanPtVisitor(count, Tam::ScanDataInterf::AllPoints);
        }
        if (!wasLoaded && data->hasStoredPoints()) data->unload();
        points += count.count;
    }
    return points;
}

// No value means that the object was not found, whereas 0 means that it exists but yielded no
// points.
std::optional<std::size_t> pointsOf(const std::string& name)
{
    std::string why;
    const Tam::Object* object = findObjectByPath(*Tam::Models::instance().theRoot(), "Scans/" + name, why);
    if (!object) return std::nullopt;
    return pointsBelow(*object);
}

// The sequences' frames, grouped by sequence.
std::map<int, std::vector<KyrJobFrame>> bySequence(const std::vector<KyrJobFrame>& frames)
{
    std::map<int, std::vector<KyrJobFrame>> groups;
    // Frames keep their incoming order within a group, and the map orders the groups by sequence
    // number.
    for (const KyrJobFrame& f : frames) groups[f.sequence].push_back(f);
    return groups;
}

// The group whose every frame is one of `part`; empty when none.
std::optional<std::vector<KyrJobFrame>> groupOf(const std::map<int, std::vector<KyrJobFrame>>& groups,
                                                const std::vector<unsigned>& part)
{
    const std::set<unsigned> wanted(part.begin(), part.end());
    // The group may be smaller than the part, so a part is still found after frames were deleted
    // from it. For a part of frames 10 to 19 with 15 and 16 deleted, the remaining eight match; a
    // single frame from outside the part rules the group out.
    for (const auto& [sequence, frames] : groups)
        if (std::all_of(frames.begin(), frames.end(), [&](const KyrJobFrame& f) { return wanted.count(f.index) > 0; }))
            return frames;
    return std::nullopt;
}

// The project's virtual scans of the stage: point sets named "Station.N".
std::vector<std::pair<std::string, std::size_t>> virtualScansOf(const Tam::Object& root)
{
    // The dot belongs to the prefix, so an object named with the base alone is not counted.
    const std::string prefix = std::string(kVirtualScanBase) + ".";
    std::vector<std::pair<std::string, std::size_t>> scans;
    root.classTypeVisitor(
        [&](Tam::Object& o) {
            const std::string name = o.getDisplayName().stringAnsi();
            if (name.rfind(prefix, 0) == 0 && dynamic_cast<Tam::PtSetObject*>(&o)) scans.emplace_back(name, pointsBelow(o));
            return true;
        },
        nullptr, false);
    // Names sort as text, which puts a number 10 before a number 2.
    std::sort(scans.begin(), scans.end());
    return scans;
}

std::filesystem::path newestWith(const std::filesystem::path& folder, const char* extension,
                                 std::filesystem::file_time_type since)
{
    std::error_code ec;
    // A missing folder gives an empty path, the same answer callers handle for no matching file.
    if (!std::filesystem::is_directory(folder, ec)) return {};
    // The extension is compared exactly, including its case.
    return newestFileWhere(folder, [extension](const std::filesystem::path& p) { return p.extension() == extension; },
                           since);
}

// Shows only the first and last entries: {4, 5, 6} reads "4 to 6", and a gap in between would not
// be visible.
std::string frameList(const std::vector<unsigned>& frames)
{
    if (frames.empty()) return "none";
    return frames.size() == 1 ? std::to_string(frames.front())
                              : std::to_string(frames.front()) + " to " + std::to_string(frames.back());
}

// Three decimals of a millimetre: 0.01234 m gives "12.340".
std::string millimetres(double metres)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", metres * 1000.0);
    return text;
}

std::string optionalCount(const std::optional<std::size_t>& n, const char* none)
{
    // A count of zero prints as "0"; the substitute text appears only when there is no count at
    // all.
    return n ? std::to_string(*n) : std::string(none);
}

} // namespace

// deletedFrom and deletedTo are positions within `second`, both included, and not frame numbers.
// With second = {50, 51, 52, 53} and positions 1 to 2 the result is {51, 52}. A negative
// deletedFrom gives an empty list, and positions past the end are cut off.
std::vector<unsigned> EditedParts::deleted() const
{
    std::vector<unsigned> frames;
    for (int i = std::max(deletedFrom, 0); deletedFrom >= 0 && i <= deletedTo && i < static_cast<int>(second.size()); ++i)
        frames.push_back(second[static_cast<std::size_t>(i)]);
    return frames;
}

// Reads the text header only and stops at end_header, so the mesh data after it is never parsed. A
// file that cannot be opened or does not begin with "ply" gives an empty list.
std::vector<std::pair<std::string, std::size_t>> plyElements(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line.rfind("ply", 0) != 0) return {};
    std::vector<std::pair<std::string, std::size_t>> elements;
    while (std::getline(in, line) && line.rfind("end_header", 0) != 0) {
        std::istringstream words(line);
        std::string word, name;
        std::size_t count = 0;
        // "element vertex 1200" yields ("vertex", 1200). A line such as "property float x" fails
        // at the number and is passed over.
        if (words >> word >> name >> count && word == "element") elements.emplace_back(name, count);
    }
    return elements;
}

EditingFigures measureEditing(const std::filesystem::path& folder, std::filesystem::file_time_type since,
                              const EditedParts& parts, const std::vector<KyrJobFrame>& frames, const std::string& scan)
{
    EditingFigures figures;
    const auto groups = bySequence(frames);
    // If no sequence fits the part, the count stays unset and the report says "part gone".
    if (const auto first = groupOf(groups, parts.first)) {
        figures.firstCount = first->size();
        figures.firstFrames = *first;
    }
    // Because groupOf accepts a reduced group, this is the number of frames left after the
    // deletion.
    if (const auto second = groupOf(groups, parts.second)) figures.secondCount = second->size();
    const std::vector<unsigned> deleted = parts.deleted();
    // The frames of all sequences are searched, so a deleted frame that moved to another sequence
    // still counts as present. With nothing deleted the result is true.
    figures.deletedGone = std::none_of(frames.begin(), frames.end(), [&](const KyrJobFrame& f) {
        return std::find(deleted.begin(), deleted.end(), f.index) != deleted.end();
    });
    figures.firstPoints = pointsOf(scan);
    // Without a name the lookup would ask for the bare path "Scans/", so the points stay unset
    // instead.
    if (!parts.secondName.empty()) figures.secondPoints = pointsOf(parts.secondName);
    figures.virtualScans = virtualScansOf(*Tam::Models::instance().theRoot());

    std::error_code ec;
    figures.xml = newestWith(folder / "XML", ".xml", since);
    // An empty path means that no fitting file was found; its size and its entry in the file list
    // are then left out.
    if (!figures.xml.empty()) {
        figures.xmlBytes = std::filesystem::file_size(figures.xml, ec);
        figures.files.push_back(std::filesystem::relative(figures.xml, folder).string());
    }
    figures.mesh = newestWith(folder / "Meshes", ".ply", since);
    if (!figures.mesh.empty()) {
        // The counts come from the header's declarations, and elements other than vertices and
        // faces are ignored.
        for (const auto& [name, count] : plyElements(figures.mesh)) {
            if (name == "vertex") figures.meshVertices = count;
            if (name == "face") figures.meshFaces = count;
        }
        figures.files.push_back(std::filesystem::relative(figures.mesh, folder).string());
    }
    return figures;
}

// Each row holds a label, the measured value and the expected one; the last is empty where the row
// has nothing to compare with.
std::vector<sim::ReportRow> editingRows(const EditingFigures& f, const EditedParts& parts)
{
    std::vector<sim::ReportRow> rows;
    // The two parts together give the frame count before the split, which the slider position
    // refers to.
    const std::size_t before = parts.first.size() + parts.second.size();
    rows.push_back({"split at slider position", std::to_string(parts.splitAt) + " of " + std::to_string(before) +
                                                    " frames (recording frame " +
                                                    (parts.second.empty() ? "-" : std::to_string(parts.second.front())) + ")",
                    "the middle frame"});
    rows.push_back({"part 1: frames", optionalCount(f.firstCount, "part gone"),
                    std::to_string(parts.first.size()) + " (frames " + frameList(parts.first) + ")"});
    const std::vector<unsigned> deleted = parts.deleted();
    // The expected value allows for the deletion: 40 frames with 5 deleted should leave 35.
    rows.push_back({"part 2 (" + parts.secondName + "): frames", optionalCount(f.secondCount, "part gone"),
                    std::to_string(parts.second.size() - deleted.size()) + " (" + std::to_string(parts.second.size()) +
                        " less the deleted)"});
    rows.push_back({"part 2: deleted in the editor",
                    "frames " + frameList(deleted) + (f.deletedGone ? ", gone" : ", still in the project"), "gone"});
    rows.push_back({"part 1: points", optionalCount(f.firstPoints, "part gone"), ""});
    rows.push_back({"part 2: points", optionalCount(f.secondPoints, "part gone"), ""});
    // Both the trajectory and its ATE must be present; otherwise a single row says that the
    // comparison was not run. The 1 m ahead row has its own condition, since that error can be
    // missing separately.
    if (f.firstTrajectory && f.firstTrajectory->ate) {
        const sim::TrajectoryFigures& t = *f.firstTrajectory;
        rows.push_back({"part 1 re-processed: posed frames", std::to_string(t.posedFrames), std::to_string(f.firstFrames.size())});
        rows.push_back({"part 1 re-processed: ATE RMS / max (mm)", millimetres(t.ate->rmse) + " / " + millimetres(t.ate->max), ""});
        if (t.aheadError)
            rows.push_back({"part 1 re-processed: 1 m ahead RMS (mm)", millimetres(t.aheadError->rmse), ""});
    } else {
        rows.push_back({"part 1 re-processed: ATE", "not run: fewer than three posed frames pair with the truth", ""});
    }
    rows.push_back({"part 1: XML export",
                    f.xml.empty() ? "none written" : "XML/" + f.xml.filename().string() + ", " + std::to_string(f.xmlBytes) + " bytes",
                    "a model file"});
    // Joins the scans into one cell, for example "A (500 points), B (480 points)"; the row puts
    // their number in front, or shows just "0" when there are none.
    std::string scans;
    for (const auto& [name, points] : f.virtualScans)
        scans += (scans.empty() ? "" : ", ") + name + " (" + std::to_string(points) + " points)";
    rows.push_back({"part 1: virtual scans", std::to_string(f.virtualScans.size()) + (scans.empty() ? "" : ": " + scans),
                    std::to_string(kVirtualScans)});
    rows.push_back({"part 1: mesh of the clipping box",
                    f.mesh.empty() ? "none written"
                                   : "Meshes/" + f.mesh.filename().string() + ": " + std::to_string(f.meshVertices) +
                                         " vertices, " + std::to_string(f.meshFaces) + " triangles",
                    "a mesh file"});
    return rows;
}

} // namespace KyrHost
