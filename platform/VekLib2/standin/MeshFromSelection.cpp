/*
 * Collects the selected points scan by scan, has createMesh build a surface from them, adds it to
 * the model tree and writes it to a PLY file where the project has a folder for it. Collecting and
 * meshing finish before the tree is touched, so a selection that gives no mesh leaves no empty
 * object behind. The name is chosen against both the tree and the disk, because model and file
 * share it. A failed write keeps the model, but the command then reports failure.
 */
#include "VekLib2/MeshFromSelection.h"

#include "Tam3d/MeshModel.h"
#include "TamBase/KeyTable.h"
#include "TamLib/Attr.h"
#include "TamLib/IOMessages.h"
#include "TamLib/Models.h"
#include "TamLib/PtSelection.h"
#include "TamLib/ScanDataRepository.h"
#include "TamLib/SyncMessageBox.h"
#include "VekBase/File.h"

#include <algorithm>
#include <cmath>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace {

void log(const String& text, int level)
{
    Models::appendLogMsgExt(text, level, __FILE__, __LINE__, "MeshFromSelection");
}

// The unit vector of the host's packed normal: sign bits 0x8000 (x), 0x4000
// (y), 0x2000 (z) and the direction scaled to |x| + |y| + |z| = 126 in
// 7-bit x and y, folded where x + y passes 126.
Vec3d<double> unpackedNormal(std::uint16_t code)
{
    // Six bits hold x and seven hold y; the fold reaches the larger x values. Stored x = 60 and y
    // = 100 add up to 160, so they become 67 and 27, and z is 126 - 94 = 32. Code 0 gives (0, 0,
    // 1).
    int x = (code >> 7) & 0x3F, y = code & 0x7F;
    if (x + y > 126) x = 127 - x, y = 127 - y;
    const double z = 126 - x - y;
    const double length = std::sqrt(double(x * x + y * y) + z * z);
    return {(code & 0x8000 ? -x : x) / length, (code & 0x4000 ? -y : y) / length, (code & 0x2000 ? -z : z) / length};
}

// Loads the scans of the selection that are not in memory; unloads them again when it goes.
class LoadedScans {
public:
    explicit LoadedScans(const std::vector<SmartPtr<PtSetObject>>& scans)
    {
        // Records just the scans loaded here, so that those already in memory stay there
        // afterwards. A scan that fails to load is logged, and the mesh is made from the others.
        for (const SmartPtr<PtSetObject>& scan : scans) {
            if (scan->hasValidData()) continue;
            if (scan->loadData(-1) == IOMessages::Ok)
                m_loaded.push_back(scan);
            else
                log(String(L"Mesh: the points of ") + scan->getName() + L" cannot be loaded; left out", 1);
        }
    }
    ~LoadedScans()
    {
        for (const SmartPtr<PtSetObject>& scan : m_loaded)
            if (const SmartPtr<ScanDataInterf> data = scan->getScanDataInterf(); data && data->hasStoredPoints())
                data->unload();
    }
    // A copy would unload the same scans a second time, possibly while the other object still
    // needs them.
    LoadedScans(const LoadedScans&) = delete;
    LoadedScans& operator=(const LoadedScans&) = delete;

private:
    std::vector<SmartPtr<PtSetObject>> m_loaded;
};

// A null rotation means that the scan has no normals; the point's normal then keeps its default
// value.
MeshPoint meshPoint(const CollectedPoint& c, const Vek_1_1::Mat4d<double>* rotation)
{
    MeshPoint p;
    p.position = c.getPosition();
    if (rotation) {
        // The stored normal is in the scan's frame.
        const Vec3d<double> n = unpackedNormal(c.normal);
        const Vek_1_1::Mat4d<double>& m = *rotation;
        // The matrix's translation column is left out, since a direction must turn with the scan
        // but not move with it.
        p.normal = {m(0, 0) * n.x + m(0, 1) * n.y + m(0, 2) * n.z, m(1, 0) * n.x + m(1, 1) * n.y + m(1, 2) * n.z,
                    m(2, 0) * n.x + m(2, 1) * n.y + m(2, 2) * n.z};
    }
    if (c.flags & ScanPoint::kColorValid) {
        p.colour = {c.r, c.g, c.b};
    } else {
        // Without a valid colour, r and g are read as the low and high byte of one 16-bit value,
        // scaled by 1/16: r = 0 and g = 8 give 2048 / 16 = 128. Values from 4080 up end at 255.
        const auto grey = static_cast<std::uint8_t>(std::clamp((c.r | (c.g << 8)) / 16, 0, 255));
        p.colour = {grey, grey, grey};
    }
    return p;
}

// The selected points in model-root coordinates, scan by scan, with the
// scans' normals turned into those coordinates where the scans carry normals.
std::vector<MeshPoint> selectedPoints(const SmartPtr<PtSelectionFormula>& formula)
{
    const std::vector<SmartPtr<PtSetObject>> scans = formula->inqRelevantScans();
    // Must live until the loop is done, as its destructor unloads the scans; the collected points
    // are copies and outlast it.
    const LoadedScans loaded(scans);
    std::vector<MeshPoint> points;
    for (const SmartPtr<PtSetObject>& scan : scans) {
        // One formula per scan, so that it is known which scan's frame the collected normals
        // belong to. Whether a point is selected is still decided by the whole selection's
        // formula.
        const SmartPtr<PtSelectionFormula> one(new PtSelectionFormula(
            {scan}, [formula](const Vec3d<double>& world) { return formula->contains(world); }));
        const SmartPtr<CollectPointsJob> job = CollectPointsJob::create(one);
        job->run();
        std::vector<CollectedPoint> collected;
        job->moveCollectedPoints(collected);
        const SmartPtr<ScanDataXYZ> set = scan->getPointSet();
        const Vek_1_1::Mat4d<double> toRoot = scan->calcTrafoTo(nullptr);
        const bool normals = set && set->normalsAvailable();
        for (const CollectedPoint& c : collected) points.push_back(meshPoint(c, normals ? &toRoot : nullptr));
    }
    return points;
}

// Creates the folder at the first mesh. It may change the tree, so execute calls it under the
// allocation lock.
Object* meshesFolder(RootObject& root)
{
    if (Object* folder = root.findChild(String(MeshFromSelection::kFolder))) return folder;
    SmartPtr<Container> folder(new Container());
    folder->init();
    folder->setName(String(MeshFromSelection::kFolder));
    root.addChild(folder);
    return folder.get();
}

// The folder of the mesh files: "Meshes" in the repository's folder; none without a repository.
std::optional<std::filesystem::path> meshFileFolder()
{
    ModelContext* context = Models::instance().context(-1);
    ScanDataRepository* repository = context ? context->getScanRepository() : nullptr;
    const Vek_1_1::Directory* directory = repository ? repository->getDirectory() : nullptr;
    if (!directory) return std::nullopt;
    return directory->path() / "Meshes";
}

// "Mesh.<n>" with the first n that no object of the folder and no file has.
String freeName(const Object& folder, const std::optional<std::filesystem::path>& files)
{
    // Gaps are filled: with Mesh.1 and Mesh.3 taken, the result is Mesh.2. A file counts even when
    // its model is gone, since writeMeshPly would refuse that name.
    for (int n = 1;; ++n) {
        const String name = String::format(L"Mesh.%d", n);
        std::error_code ec;
        if (!folder.findChild(name) && !(files && std::filesystem::exists(*files / (name.stringAnsi() + ".ply"), ec)))
            return name;
    }
}

// Creates the attribute when the object lacks it. If that fails the text is dropped without a
// message; the mesh itself is not affected.
void setText(Object& object, const wchar_t* attribute, const String& value)
{
    Attribute* a = object.findAttribute(String(attribute));
    if (!a) {
        const SmartPtr<Attribute> created = createAttributeOfType(AttrType::String, true);
        if (!created || object.addAttribute(created, String(attribute)) == KeyTable::kMissing) return;
        a = created.get();
    }
    a->setValueFromString(value, nullptr, nullptr);
}

} // namespace

MeshFromSelection::MeshFromSelection(MeshSettings settings) : Command(String(kToken), nullptr), m_settings(settings) {}

bool MeshFromSelection::evaluate(StateContext&)
{
    const RootObject* root = Models::instance().theRoot(-1);
    return root && root->getCurrentSelectionFormula();
}

int MeshFromSelection::execute(StateContext&)
{
    // Cleared before anything can fail, so that after an unsuccessful run the accessors do not
    // return the previous mesh.
    m_last.reset();
    m_lastFile.reset();
    m_report = MeshReport();
    ModelContext* context = Models::instance().context(-1);
    RootObject* root = context ? context->theRoot() : nullptr;
    const SmartPtr<PtSelectionFormula> formula = root ? root->getCurrentSelectionFormula() : nullptr;
    if (!formula) {
        log(String(L"Mesh: nothing is selected"), 1);
        return CommandResult::NoTarget;
    }
    const std::vector<MeshPoint> points = selectedPoints(formula);
    TriangleMesh mesh;
    const MeshResult result = createMesh(points, m_settings, mesh, m_report);
    // m_report stays filled as far as createMesh got, although no model is made.
    if (result != MeshResult::Ok) {
        const String text = result == MeshResult::TooFewPoints
                                ? String::format(L"No mesh: the selection holds %zu points, at least %zu are needed.",
                                                 points.size(), kMinMeshPoints)
                                : String::format(L"No mesh: no surface was found in the %zu selected points.",
                                                 points.size());
        log(text, 1);
        SyncMessageBoxUserInform(text, 0x30, 0);
        return CommandResult::Failed;
    }

    SmartPtr<MeshModel> model(new MeshModel());
    model->init();
    const std::optional<std::filesystem::path> files = meshFileFolder();
    String name;
    {
        // Finding the free name and adding the model happen under one lock; otherwise another
        // thread could take the name in between. The slow work, meshing before and file writing
        // after, stays outside it.
        const AllocMain lock(context);
        Object* folder = meshesFolder(*root);
        name = freeName(*folder, files);
        model->setName(name);
        model->setMesh(mesh);
        folder->addChild(model, ChildFlag::KeepName);
    }
    // The spacing is in metres and shown in millimetres: 0.005 becomes 5.00 mm.
    String text = name + L": " + String(m_report.text()) +
                  String::format(L" (from %zu points, spacing %.2f mm, depth %d, %.1f s)", m_report.points,
                                 m_report.spacing * 1000.0, m_report.depth, m_report.seconds);
    bool written = false;
    if (files) {
        std::error_code ec;
        // The error is not looked at here, because a missing folder makes the write below fail,
        // and that message reaches the user.
        std::filesystem::create_directories(*files, ec);
        const std::filesystem::path file = *files / (name.stringAnsi() + ".ply");
        std::string error;
        written = writeMeshPly(file, mesh, "kyr_host mesh " + name.stringAnsi(), error);
        // The attribute "meshFile" and m_lastFile are set after a successful write, so neither
        // names a file that this run did not write.
        if (written) {
            m_lastFile = file;
            setText(*model, L"meshFile", String(file.string()));
            text += String(L"; written to ") + String(file.string());
        } else {
            text += String(L"; not written: ") + String(error);
        }
    } else {
        text += L"; kept in memory only (no project folder)";
    }
    setText(*model, L"meshReport", String(m_report.text()));
    m_last = model;
    log(String(L"Mesh ") + text, written || !files ? 1000 : 1);
    SyncMessageBoxUserInform(String(L"Mesh ") + text, 0x40, 0);
    // Having no project folder counts as success, since the model in memory is then the whole
    // result; a folder whose file could not be written does not.
    return files && !written ? CommandResult::Failed : CommandResult::Done;
}

} // namespace Tamv6m2p4i30t0
