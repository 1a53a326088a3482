/*
 * Gathers the points of the selected scans into one vector and writes them as a cloud file. The
 * command checks the selection and file name, then collectScanPoints walks each selected tree,
 * loads scans that are not in memory and runs a visitor over their points under a read lock. The
 * visitor moves each point into root coordinates and appends it to the shared vector. Writing
 * starts only after the last scan, so a scan that throws leaves the target file untouched.
 */
#include "PointCloudExporter.h"

#include "HostLogFile.h"
#include "TreeWalk.h"

#include "TamLib/IOMessages.h"
#include "TamLib/Models.h"
#include "TamLib/ScanPoints.h"
#include "TamLib/TreeObjects.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <unordered_set>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace {

constexpr const wchar_t* kToken = L"PtSetFolder:ExportScanPointClouds";

// Returns the Failed result after reporting, so that execute can leave with the reason in one
// statement.
int fail(const std::string& text)
{
    std::cerr << "kyr_host: point-cloud export: " << text << '\n';
    hostLog(1, String(L"Point-cloud export failed: ") + String(text));
    return Tam::CommandResult::Failed;
}

// Sixteen reflectance steps share one grey level: 2048 gives 128, and 4095 gives 255. Larger
// values stay at 255 and negative ones at 0.
std::uint8_t grey(int reflectance) { return static_cast<std::uint8_t>(std::clamp(reflectance / 16, 0, 255)); }

// Keeps only a reference to the output vector, which must outlive the collector. Points are
// appended, so one vector can take many scans in turn.
class CloudCollector : public Tam::ScanPtVisitor {
public:
    CloudCollector(const Mat4d<double>& trafo, bool withNormals, std::vector<CloudPoint>& out)
        : ScanPtVisitor(0, -1), m_trafo(trafo), m_withNormals(withNormals), m_out(out)
    {
        setNormalRequested(withNormals);
    }

    int visit(const Tam::ScanPoint& p) override
    {
        // Tested before the transform, because afterwards a hole would lie at the scan's position
        // in the model and look like a real point.
        if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) return 0;
        const Vec3d<double> position = m_trafo.transform({p.x, p.y, p.z});
        // Stays zero when the scan has no normals, so that points with and without them fit the
        // same record.
        Vec3d<double> normal{0, 0, 0};
        if (m_withNormals) {
            const Vec3d<double> n = unpackedNormal(p.normal);
            // Only the turning part of the matrix is applied, read column by column: m[0], m[1],
            // m[2] is where the x axis goes. The shift is left out, since a direction has no
            // position.
            const Mat4d<double>& m = m_trafo;
            normal = {m[0] * n.x + m[4] * n.y + m[8] * n.z, m[1] * n.x + m[5] * n.y + m[9] * n.z,
                      m[2] * n.x + m[6] * n.y + m[10] * n.z};
            // A scale in the transform changes the length, so the normal is brought back to one. A
            // zero vector is left as it is, to avoid dividing by zero.
            const double length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
            if (length > 0) normal = {normal.x / length, normal.y / length, normal.z / length};
        }
        // Without a valid colour, the grey of the reflectance fills all three channels.
        const bool colour = p.flags & Tam::ScanPoint::kColorValid;
        const std::uint8_t g = grey(p.reflectance());
        m_out.push_back({static_cast<float>(position.x), static_cast<float>(position.y),
                         static_cast<float>(position.z), static_cast<float>(normal.x), static_cast<float>(normal.y),
                         static_cast<float>(normal.z), colour ? p.r : g, colour ? p.g : g, colour ? p.b : g});
        return 0;
    }

private:
    Mat4d<double> m_trafo;
    bool m_withNormals;
    std::vector<CloudPoint>& m_out;
};

// Adds the points of `scan` to `out`; false when it has none to load (an
// object of the tree that holds no scan).
bool collectScan(Tam::PtSetObject& scan, std::vector<CloudPoint>& out)
{
    // Remembered before loading, so that points which were already in memory are still there after
    // the export.
    const bool wasLoaded = scan.hasValidData();
    if (!wasLoaded) {
        const int result = scan.loadData(-1);
        // NoContext marks an object without a scan and is passed over; other load errors end the
        // whole export, so that no cloud silently lacks a scan.
        if (result == Tam::IOMessages::NoContext) return false;
        if (result != Tam::IOMessages::Ok)
            throw std::runtime_error("the points of scan '" + scan.getName().stringAnsi() +
                                     "' cannot be loaded (error " + std::to_string(result) + ")");
    }
    const SmartPtr<Tam::ScanDataInterf> data = scan.getScanDataInterf();
    const SmartPtr<Tam::ScanDataXYZ> pointSet = scan.getPointSet();
    if (!data || !pointSet) return false;
    {
        // The inner block releases the lock before the unload below.
        const Tam::PtDataReadLock lock(&data->ptDataAccess());
        if (!lock.isLocked())
            throw std::runtime_error("the points of scan '" + scan.getName().stringAnsi() + "' are in use");
        CloudCollector collector(scan.calcTrafoTo(nullptr), pointSet->normalsAvailable(), out);
        data->runScanPtVisitor(collector, 1);
    }
    // Only points that a load brings back are let go again.
    if (!wasLoaded && data->hasStoredPoints()) data->unload();
    return true;
}

} // namespace

Vec3d<double> unpackedNormal(std::uint16_t code)
{
    // Sign bits 0x8000 (x), 0x4000 (y), 0x2000 (z); a 13-bit code a * 128 + b
    // of the direction scaled to |x| + |y| + |z| = 126, folded when a + b > 126.
    int a = (code & 0x1FFF) >> 7;
    int b = code & 0x7F;
    // Unfolds the code. With a = 60 and b = 100 the sum is 160, so they become 67 and 27, and z
    // gets 126 - 67 - 27 = 32.
    if (a + b >= 127) {
        a = 127 - a;
        b = 127 - b;
    }
    Vec3d<double> v{double(a), double(b), double(126 - a - b)};
    if (code & 0x8000) v.x = -v.x;
    if (code & 0x4000) v.y = -v.y;
    if (code & 0x2000) v.z = -v.z;
    // Before the signs are set the three parts add up to 126, so they cannot all be zero and the
    // length can be divided by.
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

std::vector<CloudPoint> collectScanPoints(const std::vector<SmartPtr<Tam::Object>>& objects, int* scanCount)
{
    std::vector<CloudPoint> points;
    // Shared by all the selected trees, so a scan selected together with its folder is taken once.
    std::unordered_set<const Tam::PtSetObject*> seen;
    int scans = 0;
    for (const auto& object : objects)
        walkTree(*object, [&](Tam::AttrContainer& c) {
            auto* scan = dynamic_cast<Tam::PtSetObject*>(&c);
            if (!scan) return true;
            if (!seen.insert(scan).second) return false;
            // An object without points is not counted, but the walk still goes on below it.
            if (!collectScan(*scan, points)) return true;
            ++scans;
            // A point cloud stands for the scans it was made of (they hang below it).
            const SmartPtr<Tam::ScanDataXYZ> pointSet = scan->getPointSet();
            return !(pointSet && pointSet->isPointCloud());
        });
    if (scanCount) *scanCount = scans;
    return points;
}

PointCloudExporter::PointCloudExporter(AskFileName askFileName)
    : Command(String(kToken), nullptr), m_askFileName(std::move(askFileName))
{
}

bool PointCloudExporter::evaluate(Tam::StateContext&)
{
    Tam::RootObject* root = Tam::Models::instance().theRoot();
    return root && !root->getSelectionList()->objects().empty();
}

int PointCloudExporter::execute(Tam::StateContext&)
{
    Tam::RootObject* root = Tam::Models::instance().theRoot();
    const std::vector<SmartPtr<Tam::Object>> selection =
        root ? root->getSelectionList()->objects() : std::vector<SmartPtr<Tam::Object>>{};
    if (selection.empty()) return Tam::CommandResult::NoTarget;
    // A missing question function counts as a cancelled question.
    const std::optional<std::filesystem::path> file = m_askFileName ? m_askFileName() : std::nullopt;
    if (!file || file->empty()) return fail("no file name chosen (host setting --export-cloud FILE)");
    // The comparison is exact, so ".PLY" is refused. It comes before the collecting, so a wrong
    // name costs no loading of scans.
    if (file->extension() != ".ply")
        return fail(file->string() + ": unknown format '" + file->extension().string() + "' (known: .ply)");
    try {
        int scans = 0;
        const std::vector<CloudPoint> points = collectScanPoints(selection, &scans);
        writeCloudPly(*file, points);
        std::cout << "Exported " << points.size() << " points of " << scans << " scans to " << file->string() << '\n';
        hostLog(5, String::format(L"Exported %zu points of %d scans to ", points.size(), scans) + String(file->string()));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return Tam::CommandResult::Done;
}

} // namespace KyrHost
