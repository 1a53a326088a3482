/*
 * Renders the points of existing scans as seen from a new position and adds the result to the
 * model as a scan of its own. createVirtualScan checks the request, then feeds the sources one
 * after another into a Panorama, a grid of angular cells that keeps the nearest point in each.
 * Gaps are filled only when the sources are through; then the grid becomes a point set, the point
 * set an object in the tree, and the object is offered to the scan repository. Errors up to that
 * point end the call, while a failed save is only logged.
 */
#include "VekLib2/VirtualScanBuilder.h"

#include "TamLib/Attr.h"
#include "TamLib/IOMessages.h"
#include "TamLib/Models.h"
#include "TamLib/Octree.h"
#include "TamLib/ScanDataRepository.h"
#include "TamLib/ScanDataXYZ.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

// Each pair is 2:1, which gives equal angular steps when the larger number divides a full turn and
// the smaller one half a turn: 360/512 = 180/256, about 0.7 degrees.
const std::array<std::pair<unsigned, unsigned>, 4> VirtualScanBuilder::suitableResolutions = {
    {{512, 256}, {1024, 512}, {2048, 1024}, {4096, 2048}}};

namespace {

// Serves both to find the folder and to name a new one, so a changed text would no longer match a
// folder already in the project.
constexpr const wchar_t* kFolderName = L"VirtualScans";
constexpr double kTwoPi = 2.0 * std::numbers::pi;

void log(const String& text, int level) { Models::appendLogMsgExt(text, level, __FILE__, __LINE__, "VirtualScan"); }

// The cell grid of the scan being rendered: the nearest point per cell.
struct Panorama {
    int rows, cols;
    // Angles in radians. Column 0 begins at startPhi and row 0 at endTheta; a start may be larger
    // than its end, which reverses the direction of counting.
    double startPhi, endPhi, startTheta, endTheta;
    // Infinity marks an empty cell. range and points share the index row * cols + column and must
    // be written together.
    std::vector<float> range;
    std::vector<ScanPoint> points;

    Panorama(int r, int c, double p0, double p1, double t0, double t1)
        : rows(r), cols(c), startPhi(p0), endPhi(p1), startTheta(t0), endTheta(t1),
          range(static_cast<std::size_t>(r) * c, std::numeric_limits<float>::infinity()),
          points(static_cast<std::size_t>(r) * c)
    {
    }

    // The cell of direction `d` (scan frame); -1 outside the angular extent.
    std::ptrdiff_t cellOf(const Vec3d<double>& d) const
    {
        double phi = std::atan2(d.y, d.x);
        // atan2 yields -pi to pi, so phi is moved by whole turns into the one that begins at the
        // lower limit. For an extent of 0 to 2 pi, a direction at -90 degrees becomes 270 degrees
        // and u is 0.75.
        const double low = std::min(startPhi, endPhi);
        while (phi < low) phi += kTwoPi;
        while (phi >= low + kTwoPi) phi -= kTwoPi;
        const double u = (phi - startPhi) / (endPhi - startPhi);
        const double theta = std::atan2(d.z, std::hypot(d.x, d.y));
        const double v = (theta - endTheta) / (startTheta - endTheta);
        // Written as a negated range test so that a NaN is turned away too.
        if (!(u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0)) return -1;
        // u or v of exactly 1.0 would give an index one past the end; the minimum puts it in the
        // last cell.
        const int col = std::min(cols - 1, static_cast<int>(u * cols));
        const int row = std::min(rows - 1, static_cast<int>(v * rows));
        return static_cast<std::ptrdiff_t>(row) * cols + col;
    }

    // The unit direction of a cell's centre.
    Vec3d<double> directionOf(int row, int col) const
    {
        // Reverses the mapping of cellOf, with 0.5 added to aim at the middle of the cell rather
        // than its edge.
        const double phi = startPhi + (col + 0.5) / cols * (endPhi - startPhi);
        const double theta = endTheta + (row + 0.5) / rows * (startTheta - endTheta);
        return {std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), std::sin(theta)};
    }

    void offer(const Vec3d<double>& local, const ScanPoint& source)
    {
        const double r = std::sqrt(local.x * local.x + local.y * local.y + local.z * local.z);
        // A point at the viewing position itself has no direction, and the negated comparison also
        // drops NaN.
        if (!(r > 1e-6) || !std::isfinite(r)) return;
        const std::ptrdiff_t cell = cellOf(local);
        // The nearer point hides the farther one, so the order of the sources matters only where
        // ranges tie.
        if (cell < 0 || r >= range[static_cast<std::size_t>(cell)]) return;
        range[static_cast<std::size_t>(cell)] = static_cast<float>(r);
        ScanPoint& p = points[static_cast<std::size_t>(cell)];
        // Colour, flags and the other fields come from the source; the coordinates are then
        // replaced by those relative to the new position. The normal is cleared, in line with
        // pointSetOf, which declares normals unavailable.
        p = source;
        p.x = static_cast<float>(local.x);
        p.y = static_cast<float>(local.y);
        p.z = static_cast<float>(local.z);
        p.normal = 0;
    }

    bool filled(std::size_t cell) const { return std::isfinite(range[cell]); }
};

// Offers every point of a scan, placed by `toRoot`, to the panorama around `position`.
class PanoramaFeeder : public ScanPtVisitor {
public:
    PanoramaFeeder(Panorama& panorama, const Mat4d<double>& toRoot, const Vec3d<double>& position)
        : ScanPtVisitor(0, -1), m_panorama(panorama), m_toRoot(toRoot), m_position(position)
    {
        setNormalRequested(false);
    }

    int visit(const ScanPoint& p) override
    {
        if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) return 0;  // a grid's filler
        // Only the position is subtracted, with no rotation, so the new scan keeps the axes of the
        // root. createVirtualScan relies on this when it sets a pure translation.
        m_panorama.offer(m_toRoot.transform({p.x, p.y, p.z}) - m_position, p);
        // Counts what was offered, including points that the panorama then rejects or finds
        // hidden.
        ++m_points;
        return 0;
    }
    std::int64_t points() const { return m_points; }

private:
    Panorama& m_panorama;
    Mat4d<double> m_toRoot;
    Vec3d<double> m_position;
    std::int64_t m_points = 0;
};

// Renders the loaded points of `data`; the number of points offered.
std::int64_t render(ScanDataInterf& data, const Mat4d<double>& toRoot, const Vec3d<double>& position,
                    Panorama& panorama)
{
    // The read lock is held until the visitor has finished. Data that cannot be locked counts as
    // zero points.
    const PtDataReadLock lock(&data.ptDataAccess());
    if (!lock.isLocked()) return 0;
    PanoramaFeeder feeder(panorama, toRoot, position);
    data.runScanPtVisitor(feeder, ScanDataInterf::AllPoints);
    return feeder.points();
}

std::int64_t renderScan(PtSetObject& scan, const Vec3d<double>& position, Panorama& panorama)
{
    // Noted before loading, so that a scan that was already loaded is not unloaded at the end.
    const bool wasLoaded = scan.hasValidData();
    // A scan that fails to load costs only its own points; the other sources are still rendered.
    if (!wasLoaded && scan.loadData(-1) != IOMessages::Ok) {
        log(String(L"Virtual scan: the points of ") + scan.getName() + L" cannot be loaded; left out", 1);
        return 0;
    }
    const SmartPtr<ScanDataInterf> data = scan.getScanDataInterf();
    if (!data) return 0;
    const std::int64_t points = render(*data, scan.calcTrafoTo(nullptr), position, panorama);
    // Releases what was loaded for this rendering, but only when the data reports stored points.
    if (!wasLoaded && data->hasStoredPoints()) data->unload();
    return points;
}

// Fills empty cells between filled ones of a common range.
void interpolateGaps(Panorama& panorama)
{
    // Neighbours are read from these copies, so a cell filled in this pass never serves as
    // evidence for the next one and a wide hole closes by at most one cell from its rim.
    const std::vector<float> range = panorama.range;
    const std::vector<ScanPoint> points = panorama.points;
    const int rows = panorama.rows, cols = panorama.cols;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::size_t cell = static_cast<std::size_t>(r) * cols + c;
            if (std::isfinite(range[cell])) continue;
            std::vector<std::size_t> around;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int rr = r + dr, cc = (c + dc + cols) % cols;  // columns wrap round the panorama
                    if ((dr || dc) && rr >= 0 && rr < rows) {
                        const std::size_t n = static_cast<std::size_t>(rr) * cols + cc;
                        if (std::isfinite(range[n])) around.push_back(n);
                    }
                }
            if (around.size() < 3) continue;
            std::vector<float> ranges;
            for (std::size_t n : around) ranges.push_back(range[n]);
            // Puts the median in the middle position without a full sort; with an even count it is
            // the upper of the two middle values.
            std::nth_element(ranges.begin(), ranges.begin() + ranges.size() / 2, ranges.end());
            const double median = ranges[ranges.size() / 2];
            double sum = 0, red = 0, green = 0, blue = 0;
            int count = 0, coloured = 0;
            for (std::size_t n : around) {
                // Keeps the fill from bridging a depth edge. Ranges 10.0, 10.1, 10.2 and 14 have
                // the median 10.2 and a tolerance of 0.51, so 14 is dropped and the cell gets
                // 10.1. With 2, 2.1, 9 and 9.2 the median is 9, only two values remain, and the
                // cell stays empty.
                if (std::abs(range[n] - median) > 0.05 * median) continue;
                sum += range[n];
                ++count;
                if (points[n].flags & ScanPoint::kColorValid) {
                    red += points[n].r, green += points[n].g, blue += points[n].b;
                    ++coloured;
                }
            }
            if (count < 3) continue;
            const double at = sum / count;
            const Vec3d<double> d = panorama.directionOf(r, c);
            ScanPoint& p = panorama.points[cell];
            // Supplies the fields that are not computed here; position and, where known, colour
            // are overwritten below.
            p = points[around.front()];
            p.x = static_cast<float>(d.x * at), p.y = static_cast<float>(d.y * at), p.z = static_cast<float>(d.z * at);
            if (coloured) {
                // Averages only the neighbours with a valid colour. The added 0.5 rounds to
                // nearest, and 255 still fits the byte.
                p.r = static_cast<std::uint8_t>(red / coloured + 0.5);
                p.g = static_cast<std::uint8_t>(green / coloured + 0.5);
                p.b = static_cast<std::uint8_t>(blue / coloured + 0.5);
                p.flags |= ScanPoint::kColorValid;
            }
            // Marks the cell as filled, without which pointSetOf would skip the point.
            panorama.range[cell] = static_cast<float>(at);
        }
}

SmartPtr<ScanDataXYZ> pointSetOf(const Panorama& panorama, const String& name, const Vec3d<double>& position)
{
    SmartPtr<ScanDataXYZ> set(new ScanDataXYZ(String(L"VirtualScan"), ScanData::HIGH_PRECISION_STORAGE_DIST_FACT));
    set->validateData();
    set->setModified(true);
    set->setSize(panorama.rows, panorama.cols);
    set->setNormalsAvailable(false);
    // Must be in place before the interface is fetched below to write the points.
    set->setScanDataInterf(SmartPtr<ScanDataInterf>(new ScanDataBlockInterf(*set)));
    // The same id goes into the description and later into the repository.
    set->setUuid(Uuid::generate());
    set->setStartPhi(panorama.startPhi);
    set->setEndPhi(panorama.endPhi);
    set->setStartTheta(panorama.startTheta);
    set->setEndTheta(panorama.endTheta);
    ScanObjectDesc desc;
    desc.name = name;
    desc.id = set->getUuid();
    desc.text = String::format(L"virtual scan at %.4f %.4f %.4f", position.x, position.y, position.z);
    set->setDescription(desc);

    const SmartPtr<ScanDataInterf> data = set->getScanDataInterf();
    double nearest = std::numeric_limits<double>::max(), farthest = 0.0;
    int dark = std::numeric_limits<int>::max(), bright = 0;
    for (int r = 0; r < panorama.rows; ++r)
        for (int c = 0; c < panorama.cols; ++c) {
            const std::size_t cell = static_cast<std::size_t>(r) * panorama.cols + c;
            if (!panorama.filled(cell)) continue;
            const ScanPoint& p = panorama.points[cell];
            // Takes the column first, whereas setSize above takes the rows first.
            data->writePoint(c, r, p);
            nearest = std::min(nearest, double(panorama.range[cell]));
            farthest = std::max(farthest, double(panorama.range[cell]));
            dark = std::min(dark, p.reflectance());
            bright = std::max(bright, p.reflectance());
        }
    set->setMaxDistance(farthest);
    // Filled cells have a range above zero, so zero means that none was filled. The minima then
    // still hold their start values and must not become statistics.
    if (farthest > 0.0) {
        set->setDistStat(StatisticValLimitsRounded<double>(nearest, farthest), true);
        set->setReflStat(StatisticValLimits<double>(dark, bright), true, 0);
    }
    return set;
}

// Returns the existing folder or creates it on first use. The caller gets a plain pointer and
// relies on the root to keep the folder, since the local SmartPtr ends here.
PtSetFolder* virtualScansFolder(RootObject& root)
{
    if (auto* folder = dynamic_cast<PtSetFolder*>(root.findChild(String(kFolderName), PtSetFolder::Class())))
        return folder;
    SmartPtr<PtSetFolder> folder(new PtSetFolder());
    folder->init();
    folder->setName(String(kFolderName));
    root.addChild(folder);
    return folder.get();
}

// Keeps the scan's points in the project's scan repository (a project saved
// later then reopens with them); a failure is logged and the scan stays in memory.
void saveInRepository(PtSetObject& object, const SmartPtr<ScanDataXYZ>& pointSet)
{
    ScanDataRepository* repository = object.findScanRepository();
    // Without an open, writable repository the scan simply stays in memory, and nothing is logged.
    if (!repository || !repository->isOpen() || repository->isReadOnly()) return;
    Uuid id = pointSet->getUuid();
    if (const int registered = repository->addOrUpdateScan(SmartPtr<PointSet>(pointSet.get()), id)) {
        log(String::format(L"Virtual scan %ls: not kept in the scan repository (error %d)", object.getName().c_str(),
                           registered),
            1);
        return;
    }
    // Set only after the registration succeeded, so a failure leaves the object's scan id as it
    // was.
    object.setScanId(id);
    PtSetObject::FileInfo info;
    info.dataPath = object.getFileName(String(L""), ScanDataRepository::ForWriting);
    info.metaPath = object.getFileNameOfMetaData(String(L""), ScanDataRepository::ForWriting);
    if (const int saved = object.save(&info))
        log(String::format(L"Virtual scan %ls: saving %ls failed (error %d)", object.getName().c_str(),
                           info.dataPath.c_str(), saved),
            1);
}

} // namespace

// Returns Ok, BadRequest or NoSourcePoints. scan is cleared first and assigned last, so it stays
// empty after a refusal. The unnamed flags have no effect.
int VirtualScanBuilder::createVirtualScan(const std::vector<SmartPtr<PtSetObject>>& sources,
                                          const ScanPointOctDataBase* spatialDatabase, const String& name,
                                          const Vec3d<double>& position, unsigned rows, unsigned columns, bool,
                                          SmartPtr<PtSetObject>& scan, bool interpolate, bool, double recordingTime,
                                          double startPhi, double endPhi, double startTheta, double endTheta)
{
    scan.reset();
    // Equal limits would divide by zero in cellOf. The 1e-9 lets through a full turn that rounding
    // made slightly too large.
    const bool anglesOk = std::isfinite(startPhi) && std::isfinite(endPhi) && std::isfinite(startTheta) &&
                          std::isfinite(endTheta) && startPhi != endPhi && startTheta != endTheta &&
                          std::abs(endPhi - startPhi) <= kTwoPi + 1e-9;
    // The cell count is multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass
    // the limit.
    if (name.isEmpty() || rows == 0 || columns == 0 ||
        static_cast<long long>(rows) * columns > kMaxCells || !anglesOk ||
        !(std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z))) {
        log(String::format(L"Virtual scan '%ls': refused request (%u x %u cells, angles %g..%g, %g..%g)", name.c_str(),
                           columns, rows, startPhi, endPhi, startTheta, endTheta),
            1);
        return BadRequest;
    }
    Panorama panorama(static_cast<int>(rows), static_cast<int>(columns), startPhi, endPhi, startTheta, endTheta);
    std::int64_t offered = 0;
    std::vector<const PtSetObject*> seen;
    for (const SmartPtr<PtSetObject>& source : sources) {
        // Null entries are skipped, and an object listed twice is rendered once.
        if (!source || std::find(seen.begin(), seen.end(), source.get()) != seen.end()) continue;
        seen.push_back(source.get());
        offered += renderScan(*source, position, panorama);
    }
    // Scans of the database are used only if already loaded; nothing is loaded or unloaded for
    // them.
    if (spatialDatabase)
        for (std::uint32_t id : spatialDatabase->getScanIds())
            if (const SmartPtr<ScanDataInterf> data = spatialDatabase->getScan(id); data && data->isLoaded())
                offered += render(*data, data->getTrafoToGlobal(), position, panorama);
    // Points outside the angles count as offered, so a result without a single filled cell can
    // still end in Ok.
    if (offered == 0) {
        log(String::format(L"Virtual scan '%ls': the sources hold no points", name.c_str()), 1);
        return NoSourcePoints;
    }
    // Has to wait for the last source: an estimated range could otherwise hide a measured point
    // that lies slightly behind it.
    if (interpolate) interpolateGaps(panorama);

    const SmartPtr<ScanDataXYZ> pointSet = pointSetOf(panorama, name, position);
    SmartPtr<PtSetObject> object(new PtSetObject());
    object->init(CreateType::Default, nullptr);
    object->setPointSet(pointSet);
    object->setName(name);
    // Moves the scan's origin to the viewing position: with position (10, 5, 2), a stored point
    // (1, 0, 0) lies at (11, 5, 2) in the root.
    Mat4d<double> trafo = Mat4d<double>::identity();
    trafo(0, 3) = position.x, trafo(1, 3) = position.y, trafo(2, 3) = position.z;
    object->setTrafoOut(trafo);
    object->setRecordingTime(recordingTime);
    for (std::uint32_t token : {PtSetObject::ScanShown, PtSetObject::ScanListed})
        if (auto* a = dynamic_cast<Attr<int>*>(object->getAttribute(token))) a->setValue(1);
    {
        // This block ends the AllocMain object before the points are saved. Without a context or
        // root the scan is not put in the tree but is still returned.
        ModelContext* context = Models::instance().context(-1);
        const AllocMain lock(context);
        RootObject* root = context ? context->theRoot() : nullptr;
        if (root) virtualScansFolder(*root)->addChild(object, ChildFlag::Quiet | ChildFlag::KeepName);
    }
    saveInRepository(*object, pointSet);
    log(String::format(L"Virtual scan %ls: %lld source points in %u x %u cells at %.4f %.4f %.4f", name.c_str(),
                       static_cast<long long>(offered), columns, rows, position.x, position.y, position.z),
        1000);
    scan = object;
    return Ok;
}

// The latest finite time above zero; 0.0 if there is none or the list is empty. NaN, 5, 3 and -1
// give 5.
double VirtualScanBuilder::determineRecordingTime(const std::vector<double>& times)
{
    double latest = 0.0;
    for (double t : times)
        if (std::isfinite(t) && t > latest) latest = t;
    return latest;
}

} // namespace Tamv6m2p4i30t0
