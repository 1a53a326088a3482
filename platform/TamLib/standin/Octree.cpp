/*
 * Files the points of several scans into one octree on disk and reads that store back piece by
 * piece. The builder gives every point a Morton code, sorts by it and writes the tree depth first,
 * with fixed-size point records in one file, normals in another and a text header last. Reading
 * runs the other way: the header must be loaded before the node structure, and a leaf fetches its
 * points from its offset when asked. Leaves point back to the database that owns them, and
 * visitors run over points a leaf has already loaded. A running key per scan cell links a stored
 * point to its scan, row and column.
 */
#include "TamLib/Octree.h"

#include "TamLib/IOMessages.h"
#include "TamLib/Models.h"
#include "TamLib/TreeObjects.h"
#include "VekBase/TamClass.h"

#include "DurableFile/DurableFile.h"
#include "Parallel/ParallelRanges.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace {

constexpr const char* kHeaderFile = "octree.hdr";
constexpr const char* kNodesFile = "nodes.dat";
constexpr const char* kLeavesFile = "leaves.dat";
constexpr const char* kNormalsFile = "normals.dat";
constexpr const char* kHeaderMagic = "KyrOctree 1";
constexpr int kMaxDepth = 21;               // 21 bits per axis in a 63-bit Morton code
// Three 4-byte coordinates, four single bytes and a 4-byte key make 12 + 4 + 4 = 20. The fixed
// size lets a leaf be found by multiplication: point 100 starts at byte 2000.
constexpr std::size_t kLeafRecord = 20;     // x, y, z, r, g, b, flags, range key
constexpr double kDefaultMaxEdgeFactor = 0.0001;
// Returned when a leaf is not loaded or a node is null, as distinct from the -1 for a mode other
// than AllPoints.
constexpr int kVisitFailed = 4;

// A point on its way into the octree.
struct Item {
    ScanPoint point;
    // Running number of the scan cell over all scans, or 0 when scan references are not kept.
    std::uint32_t key;
    // Stays 0 until the box of all points is known, since the code is relative to that box.
    std::uint64_t code;
};

// Moves bit i of a 21-bit value to bit 3i, so that three spread values can be interleaved without
// overlap. For example 5 (bits 0 and 2) becomes 65 (bits 0 and 6). Higher input bits are cut off
// by the first mask.
std::uint64_t spreadBits(std::uint64_t v)
{
    v &= 0x1FFFFF;
    v = (v | v << 32) & 0x1F00000000FFFFull;
    v = (v | v << 16) & 0x1F0000FF0000FFull;
    v = (v | v << 8) & 0x100F00F00F00F00Full;
    v = (v | v << 4) & 0x10C30C30C30C30C3ull;
    v = (v | v << 2) & 0x1249249249249249ull;
    return v;
}

// Takes the three code bits that choose the child at this depth: the shift is 60 at depth 0 and 0
// at depth 20. The depth must stay below kMaxDepth, or the shift count turns negative.
int octantAt(std::uint64_t code, int depth)
{
    return static_cast<int>((code >> (3 * (kMaxDepth - 1 - depth))) & 7);
}

// Writes the value's raw bytes, so its size and byte order in the file are those of the building
// machine. The type passed here must be the one readNode reads back.
template <class T>
void put(std::ostream& out, const T& v)
{
    out.write(reinterpret_cast<const char*>(&v), sizeof(T));
}

// Yields false on a short read, which lets callers chain reads with || and stop at the first one
// that fails.
template <class T>
bool get(std::istream& in, T& v)
{
    return static_cast<bool>(in.read(reinterpret_cast<char*>(&v), sizeof(T)));
}

// The file and line logged are those of this function, and the context text is fixed, whichever
// caller the message comes from.
void hostTrace(int level, const String& text)
{
    Models::appendLogMsgExt(text, level, __FILE__, __LINE__, "OctreeBuilder::buildDataBase");
}

} // namespace

void BoundingBox3d::extend(const Vec3d<double>& p)
{
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

// --- OctreeBuilderParameters ---------------------------------------------------

Vek_1_1::TamClass* OctreeBuilderParameters::Class()
{
    // Created on the first call and kept for the rest of the run. The parent's Class() is
    // evaluated as an argument, so the parent's record exists before this one.
    static Vek_1_1::ClassCreator<OctreeBuilderParameters> record(String(L"OctreeBuilderParameters"),
                                                                 AttrContainer::Class());
    return &record;
}
const Vek_1_1::TamClass* OctreeBuilderParameters::getClassType() const { return Class(); }

// The last row holds no setting: it ends the table and is numbered one past the last position. A
// setting added after Pc2Format has to move that row's number along.
const AttrTable& OctreeBuilderParameters::attrTable()
{
    static const AttrTable table({
        {MinLeafEdge, String(L"minLeafEdge"), AttrType::Double, 0},
        {MaxLeafEdge, String(L"maxLeafEdge"), AttrType::Double, 0},
        {HomogenizeLeafDensity, String(L"homogenizeLeafDensity"), AttrType::Bool, 0},
        {KeepBestPointsOnly, String(L"keepBestPointsOnly"), AttrType::Bool, 0},
        {ColorBalancing, String(L"colorBalancing"), AttrType::Bool, 0},
        {StrayPointFilter, String(L"strayPointFilter"), AttrType::Bool, 0},
        {DirectLeafAccess, String(L"directLeafAccess"), AttrType::Bool, 0},
        {KeepScanReferences, String(L"keepScanReferences"), AttrType::Bool, 0},
        {Pc2Format, String(L"pc2Format"), AttrType::Bool, 0},
        {Pc2Format + 1, String(), AttrType::RunTime, AttrDefFlag::TableEnd},
    });
    return table;
}

void OctreeBuilderParameters::init(int createType, const AttrContainer* source)
{
    AttrContainer::init(createType, source);
    createAttributes(attrTable(), createType, source);
}

// A missing attribute, or one of another type, reads as false because the cast then gives null.
bool OctreeBuilderParameters::flag(std::uint32_t position) const
{
    auto* a = dynamic_cast<Attr<bool>*>(getAttribute(position));
    return a && a->value();
}

// A missing attribute reads as 0.0. The builder turns that into its default for the largest leaf
// edge and into no lower limit for the smallest.
double OctreeBuilderParameters::value(std::uint32_t position) const
{
    auto* a = dynamic_cast<Attr<double>*>(getAttribute(position));
    return a ? a->value() : 0.0;
}

// --- compact points and visitors -------------------------------------------------

bool CompactScanPtContainer::boundingBox(BoundingBox3d& box) const
{
    // An empty container leaves the caller's box untouched. Otherwise the box is extended, not
    // reset, so calls on several containers add up.
    if (m_points.empty()) return false;
    for (const ScanPoint& p : m_points) box.extend({p.x, p.y, p.z});
    return true;
}

// Undoes the key numbering of buildDataBase. With a scan whose firstKey is 1000 and which has 500
// columns, key 2203 gives k = 1203, hence column 203 and row 2. On failure the position is left
// unwritten.
bool CompactScanPtContainer::get2DCoords(std::size_t index, std::uint16_t position[2]) const
{
    if (!m_db || index >= m_keys.size()) return false;
    const std::uint32_t key = m_keys[index];
    // The slots' bounds ascend: the first bound above the key names the slot.
    const auto slot = static_cast<std::size_t>(std::upper_bound(m_bounds.begin(), m_bounds.end(), key) - m_bounds.begin());
    // No bound above the key means it belongs to none of the leaf's scans. A leaf without slots,
    // as written when references are not kept, ends here too.
    if (slot < m_bounds.size()) {
        const ScanPointOctDataBase::ScanEntry* scan = m_db->scanEntry(m_ids[slot]);
        // A scan without points in this leaf has no slot, so a key from such a gap lands on the
        // next scan's slot; the comparison with firstKey rejects it. Checking cols keeps the
        // division below from dividing by zero.
        if (!scan || scan->cols <= 0 || key < scan->firstKey) return false;
        const std::uint64_t k = key - scan->firstKey;
        const std::uint64_t col = k % static_cast<std::uint64_t>(scan->cols);
        const std::uint64_t row = k / static_cast<std::uint64_t>(scan->cols);
        // The result has 16 bits per value, so a larger column or row is refused instead of being
        // cut.
        if (col > 0xFFFF || row > 0xFFFF) return false;
        position[0] = static_cast<std::uint16_t>(col);
        position[1] = static_cast<std::uint16_t>(row);
        return true;
    }
    return false;
}

// Adapts a compact visit to an ordinary point visitor and passes that visitor's result back, so a
// nonzero answer stops the compact run as well.
int ScanPtViaCompactScanPtVisitor::visitCompact(const CompactScanPtContainer& points, std::size_t index)
{
    // Reset before the hook runs, so the previous point's column and row cannot carry over to this
    // one.
    m_outer.setColRow(-1, -1);
    compactPointHook();
    // Works on a copy: the transformation and the cleared normal must not reach the leaf's stored
    // points.
    ScanPoint p = points.points()[index];
    if (m_outer.hasTrafoToGlobal()) {
        const Vec3d<double> g = m_outer.trafoToGlobal().transform({p.x, p.y, p.z});
        p.x = static_cast<float>(g.x);
        p.y = static_cast<float>(g.y);
        p.z = static_cast<float>(g.z);
    }
    if (!m_outer.isNormalRequested()) p.normal = 0;
    return m_outer.visit(p);
}

// --- leaves and nodes -------------------------------------------------------------

bool OctreeLeaf::load()
{
    // Repeated calls cost nothing and keep the points already in memory.
    if (m_loaded) return true;
    return m_db && m_db->readLeaf(*this, false);
}

// Needs the first layer in place, because the normals are written into points that readLeaf has
// already created.
bool OctreeLeaf::loadSecondLayer()
{
    if (m_secondLayer) return true;
    return m_db && m_loaded && m_db->readLeaf(*this, true);
}

// Loads what is missing and gives null if either layer fails. The second layer is read just when
// the header's flags announce normals. The pointer leads into the leaf itself, so it ends with the
// leaf, and unload empties what it shows.
const CompactScanPtContainer* OctreeLeaf::compactPoints()
{
    if (!load()) return nullptr;
    if (m_db && (m_db->formatFlags() & ScanPointOctDataBase::kNormalsFlag) && !loadSecondLayer()) return nullptr;
    return &m_points;
}

// Does not load by itself: an unloaded leaf gives kVisitFailed, so load() must have succeeded
// before.
int OctreeLeaf::runVisitor(ScanPtVisitor& visitor, int mode)
{
    if (mode != ScanDataInterf::AllPoints) return -1;
    if (!m_loaded) return kVisitFailed;
    const bool transform = visitor.hasTrafoToGlobal();
    // Each point is copied, which keeps the stored coordinates in the database's system when the
    // visitor asks for global ones.
    for (ScanPoint p : m_points.m_points) {
        visitor.setColRow(-1, -1);
        if (transform) {
            const Vec3d<double> g = visitor.trafoToGlobal().transform({p.x, p.y, p.z});
            p.x = static_cast<float>(g.x);
            p.y = static_cast<float>(g.y);
            p.z = static_cast<float>(g.z);
        }
        // A nonzero answer ends the walk early but is no error; the method still returns 0.
        if (visitor.visit(p) != 0) break;
    }
    return 0;
}

int OctreeLeaf::runCompactVisitor(CompactScanPtVisitor& visitor, int mode)
{
    if (mode != ScanDataInterf::AllPoints) return -1;
    if (!m_loaded) return kVisitFailed;
    // The visitor sees its container and current index through these members during the run. They
    // are set before the first visit, and the container pointer is cleared at the end so that it
    // does not outlast the run.
    visitor.m_container = &m_points;
    for (std::size_t i = 0; i < m_points.m_points.size(); ++i) {
        visitor.m_index = i;
        if (visitor.visitCompact(m_points, i) != 0) break;
    }
    visitor.m_container = nullptr;
    return 0;
}

// Both flags fall together, so the next load reads points and normals anew. Count, offset and
// slots stay in the leaf, which is what makes that reload possible.
void OctreeLeaf::unload()
{
    m_points.m_points = {};
    m_points.m_keys = {};
    m_loaded = m_secondLayer = false;
}

// Collects leaves depth first in octant order, the same order in which the builder wrote them. The
// pointers are not owned: they end when the database drops or replaces its tree.
int CollectLeafNodesVisitor::apply(OctreeNode* node)
{
    if (!node) return kVisitFailed;
    if (node->isLeaf()) {
        m_leaves.push_back(static_cast<OctreeLeaf*>(node));
        return 0;
    }
    // Null children are skipped here, so the nested call has no failure to report and its result
    // can be dropped.
    for (const auto& child : node->children())
        if (child) apply(child.get());
    return 0;
}

// --- the database -------------------------------------------------------------------

ScanPointOctDataBase::ScanPointOctDataBase(std::filesystem::path directory, std::vector<SmartPtr<ScanDataInterf>> scans)
    : m_directory(std::move(directory))
{
    // The entries hold just the scans for now; ids, key ranges and grid sizes come from the header
    // in loadDataBase.
    for (SmartPtr<ScanDataInterf>& scan : scans) {
        ScanEntry entry;
        entry.scan = std::move(scan);
        m_scans.push_back(std::move(entry));
    }
}

ScanPointOctDataBase::~ScanPointOctDataBase() = default;

// An id is simply the position in the scan table. The slots of the leaves, getScan and scanEntry
// use the same numbering.
std::vector<std::uint32_t> ScanPointOctDataBase::getScanIds() const
{
    std::vector<std::uint32_t> ids(m_scans.size());
    for (std::uint32_t i = 0; i < ids.size(); ++i) ids[i] = i;
    return ids;
}

// Gives null past the end of the table, which get2DCoords relies on for slot ids read from disk.
// The pointer leads into the table and is stale once loadDataBase replaces it.
const ScanPointOctDataBase::ScanEntry* ScanPointOctDataBase::scanEntry(std::uint32_t index) const
{
    return index < m_scans.size() ? &m_scans[index] : nullptr;
}

SmartPtr<ScanDataInterf> ScanPointOctDataBase::getScan(std::uint32_t index) const
{
    return index < m_scans.size() ? m_scans[index].scan : SmartPtr<ScanDataInterf>();
}

// Parses everything into local variables and takes them over after the last check, so a failed
// load leaves the database as it was. Without the header flag it does nothing and reports Ok.
int ScanPointOctDataBase::loadDataBase(bool header, bool scans)
{
    if (!header) return IOMessages::Ok;
    std::ifstream in(m_directory / kHeaderFile);
    if (!in) return IOMessages::CannotOpenRead;
    std::string line;
    if (!std::getline(in, line) || line != kHeaderMagic) return IOMessages::Malformed;
    // Receives the labels between the values. Reading goes by position; just the words "scans" and
    // "scan" are compared, so fields must be added or removed here and in buildDataBase together.
    std::string word;
    std::uint32_t flags = 0;
    bool direct = false, references = true, pc2 = false;
    std::uint64_t points = 0;
    BoundingBox3d box;
    Mat4d<double> trafo;
    std::size_t count = 0;
    in >> word >> flags >> word >> direct >> word >> references >> word >> pc2 >> word >> points >> word >> box.min.x >>
        box.min.y >> box.min.z >> box.max.x >> box.max.y >> box.max.z >> word;
    for (std::size_t i = 0; i < 16; ++i) in >> trafo[i];
    in >> word >> count;
    if (!in || word != "scans") return IOMessages::Malformed;
    std::vector<ScanEntry> table(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t index = 0;
        std::string id;
        in >> word >> index >> id >> table[i].firstKey >> table[i].rows >> table[i].cols;
        if (!in || word != "scan" || index != i || !table[i].id.fromStr(String(id))) return IOMessages::Malformed;
    }
    // When the scans are asked for, the header must list as many as the constructor was given.
    if (scans && count != m_scans.size()) return IOMessages::Malformed;
    // Scans are matched by position, so the constructor's order has to be the one used for the
    // build. Entries beyond the given scans keep a null scan but still have their id and key
    // range.
    for (std::size_t i = 0; i < count && i < m_scans.size(); ++i) table[i].scan = m_scans[i].scan;
    m_scans = std::move(table);
    m_flags = flags;
    m_directAccess = direct;
    m_scanReferences = references;
    m_points = points;
    m_box = box;
    m_trafoToGlobal = trafo;
    m_headerLoaded = true;
    return IOMessages::Ok;
}

// Mirror of TreeWriter::node, reading field by field in the same order: kind, origin, edge, then
// either leaf data or a child mask with the children. The depth check bounds the recursion. The
// result is handed out at the very end, so a subtree that fails halfway is freed with its local
// pointer.
int ScanPointOctDataBase::readNode(std::istream& in, std::unique_ptr<OctreeNode>& out, int depth)
{
    std::uint8_t kind = 0;
    Vec3d<double> origin;
    double edge = 0.0;
    if (!get(in, kind) || !get(in, origin.x) || !get(in, origin.y) || !get(in, origin.z) || !get(in, edge) ||
        kind > 1 || depth > kMaxDepth)
        return IOMessages::Malformed;
    std::unique_ptr<OctreeNode> node;
    if (kind == 1) {
        auto leaf = std::make_unique<OctreeLeaf>();
        // A leaf names a scan at most once, which is why the slot count may not exceed the scan
        // table.
        std::uint32_t slots = 0;
        if (!get(in, leaf->m_count) || !get(in, leaf->m_offset) || !get(in, slots) || slots > m_scans.size() ||
            leaf->m_offset + leaf->m_count > m_points)
            return IOMessages::Malformed;
        leaf->m_slotIds.resize(slots);
        leaf->m_slotBounds.resize(slots);
        for (std::uint32_t i = 0; i < slots; ++i)
            if (!get(in, leaf->m_slotIds[i]) || !get(in, leaf->m_slotBounds[i])) return IOMessages::Malformed;
        // A plain back pointer: the database owns the tree and has to stay alive while a leaf
        // loads its points.
        leaf->m_db = this;
        node = std::move(leaf);
    } else {
        node = std::make_unique<OctreeNode>();
        std::uint8_t mask = 0;
        if (!get(in, mask)) return IOMessages::Malformed;
        // Children follow in ascending octant order, one per set bit. A mask of 130 (bits 1 and 7)
        // means that octants 1 and 7 come next and the other six stay null.
        for (int o = 0; o < 8; ++o)
            if (mask & (1u << o))
                if (const int result = readNode(in, node->m_children[static_cast<std::size_t>(o)], depth + 1))
                    return result;
    }
    node->m_origin = origin;
    node->m_edge = edge;
    out = std::move(node);
    return IOMessages::Ok;
}

int ScanPointOctDataBase::loadNodeStructure(const void*)
{
    // The header has to come first, since readNode checks leaves against its point count and scan
    // table.
    if (!m_headerLoaded) return IOMessages::NoContext;
    std::ifstream in(m_directory / kNodesFile, std::ios::binary);
    if (!in) return IOMessages::CannotOpenRead;
    std::uint8_t present = 0;
    if (!get(in, present)) return IOMessages::Malformed;
    std::unique_ptr<OctreeNode> root;
    // A store without points gets a root with no children, so a successful call leaves a root in
    // place in this case too.
    if (!present) root = std::make_unique<OctreeNode>();
    else if (const int result = readNode(in, root, 0)) return result;
    // Replaces any earlier tree, which ends the leaf pointers collected from it.
    m_root = std::move(root);
    return IOMessages::Ok;
}

// Reads one layer of a leaf through a stream of its own. The offset counts points, not bytes, and
// serves both files: offset 100 is byte 2000 among the leaf records and byte 200 among the
// normals. Data goes to a buffer first, so a short read leaves the leaf's points unchanged.
bool ScanPointOctDataBase::readLeaf(OctreeLeaf& leaf, bool secondLayer) const
{
    const auto count = static_cast<std::size_t>(leaf.m_count);
    if (secondLayer) {
        std::ifstream in(m_directory / kNormalsFile, std::ios::binary);
        std::vector<std::uint16_t> normals(count);
        if (!in.seekg(static_cast<std::streamoff>(leaf.m_offset * sizeof(std::uint16_t))) ||
            !in.read(reinterpret_cast<char*>(normals.data()), static_cast<std::streamsize>(count * 2)))
            return false;
        for (std::size_t i = 0; i < count && i < leaf.m_points.m_points.size(); ++i)
            leaf.m_points.m_points[i].normal = normals[i];
        leaf.m_secondLayer = true;
        return true;
    }
    std::ifstream in(m_directory / kLeavesFile, std::ios::binary);
    std::vector<unsigned char> bytes(count * kLeafRecord);
    if (!in.seekg(static_cast<std::streamoff>(leaf.m_offset * kLeafRecord)) ||
        !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return false;
    CompactScanPtContainer& c = leaf.m_points;
    c.m_points.resize(count);
    c.m_keys.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* b = bytes.data() + i * kLeafRecord;
        ScanPoint& p = c.m_points[i];
        // The offsets must match those in TreeWriter::leaf. Copying bytes avoids any demand on the
        // alignment of the record.
        std::memcpy(&p.x, b, 4);
        std::memcpy(&p.y, b + 4, 4);
        std::memcpy(&p.z, b + 8, 4);
        // Remains 0 until the second layer is read.
        p.normal = 0;
        p.r = b[12];
        p.g = b[13];
        p.b = b[14];
        p.flags = b[15];
        std::memcpy(&c.m_keys[i], b + 16, 4);
    }
    c.m_total = leaf.m_count;
    c.m_ids = leaf.m_slotIds;
    c.m_bounds = leaf.m_slotBounds;
    c.m_db = this;
    leaf.m_loaded = true;
    // The normals have just been zeroed, so a second layer read earlier no longer counts.
    leaf.m_secondLayer = false;
    return true;
}

// Drops the nodes and leaves but keeps the header data and the scans, so loadNodeStructure can be
// called again without reloading the header.
void ScanPointOctDataBase::unloadDataBase() { m_root.reset(); }

// Lets go of the scans as well, so the database no longer keeps them alive; ids and key ranges
// stay in the table.
void ScanPointOctDataBase::preDestroy()
{
    m_root.reset();
    for (ScanEntry& e : m_scans) e.scan.reset();
}

// --- the builder --------------------------------------------------------------------

OctreeBuilder::OctreeBuilder(const OctreeBuilderParameters& parameters, ModelContext*, const void*)
    : m_minEdge(std::max(0.0, parameters.value(OctreeBuilderParameters::MinLeafEdge))),
      m_maxEdge(parameters.value(OctreeBuilderParameters::MaxLeafEdge)),
      m_directAccess(parameters.flag(OctreeBuilderParameters::DirectLeafAccess)),
      m_scanReferences(parameters.flag(OctreeBuilderParameters::KeepScanReferences)),
      m_pc2(parameters.flag(OctreeBuilderParameters::Pc2Format))
{
    // Written as a negated comparison so that NaN takes the default too, along with zero and
    // negative values.
    if (!(m_maxEdge > 0.0)) m_maxEdge = CompactScanPt::MAX_EXTENT_DOUBLE * kDefaultMaxEdgeFactor;
    // Settings that are accepted but have no effect on the stored points; each one switched on
    // produces a log line.
    static const std::pair<std::uint32_t, const wchar_t*> kFilters[] = {
        {OctreeBuilderParameters::HomogenizeLeafDensity, L"homogenizeLeafDensity"},
        {OctreeBuilderParameters::KeepBestPointsOnly, L"keepBestPointsOnly"},
        {OctreeBuilderParameters::ColorBalancing, L"colorBalancing"},
        {OctreeBuilderParameters::StrayPointFilter, L"strayPointFilter"},
    };
    for (const auto& [position, name] : kFilters)
        if (parameters.flag(position))
            hostTrace(3, String(L"Octree builder: the point filter ") + String(name) +
                             L" is not part of this builder; the points are filed unfiltered");
}

namespace {

// Writes nodes and points in one depth-first pass over the items, which must already be sorted by
// code. It holds references, so the streams, items and scans have to outlive it.
struct TreeWriter {
    std::ostream& nodes;
    std::ostream& leaves;
    std::ostream* normals;
    std::vector<Item>& items;
    const std::vector<ScanPointOctDataBase::ScanEntry>& scans;
    double minEdge, maxEdge;
    bool withReferences;
    // Points written so far, which is also the offset of the next leaf in both the point and the
    // normal file.
    std::uint64_t written = 0;
    std::size_t leafCount = 0;

    void leaf(std::size_t begin, std::size_t end)
    {
        // Sorting by key groups the leaf's points by scan, as each scan owns one contiguous key
        // range. This breaks the code order inside the range, which is harmless because no later
        // split looks at a finished leaf.
        std::sort(items.begin() + static_cast<std::ptrdiff_t>(begin), items.begin() + static_cast<std::ptrdiff_t>(end),
                  [](const Item& a, const Item& b) { return a.key < b.key; });
        std::vector<std::uint32_t> ids, bounds;
        for (std::size_t i = begin; i < end && withReferences; ++i) {
            // The last bound is the end of the current scan's range, so keys below it need no new
            // slot.
            if (!bounds.empty() && items[i].key < bounds.back()) continue;
            // Finds the first scan that starts above the key and steps back one. With starts 0,
            // 1000, 1000 and 4000, key 1500 stops at index 3 and yields scan 2; scan 1, which has
            // no cells, is passed over. Scan 0 starts at 0, so stepping back cannot leave the
            // table.
            const auto it = std::upper_bound(scans.begin(), scans.end(), std::uint64_t{items[i].key},
                                             [](std::uint64_t k, const auto& s) { return k < s.firstKey; });
            const auto index = static_cast<std::uint32_t>(it - scans.begin() - 1);
            const ScanPointOctDataBase::ScanEntry& s = scans[index];
            ids.push_back(index);
            // One past the scan's last key. buildDataBase keeps the total below 2^32, so the bound
            // fits into 32 bits.
            bounds.push_back(static_cast<std::uint32_t>(s.firstKey + std::uint64_t(s.rows) * s.cols));
        }
        const std::uint64_t count = end - begin;
        // Order and widths must agree with the leaf branch of readNode.
        put(nodes, count);
        put(nodes, written);
        put(nodes, static_cast<std::uint32_t>(ids.size()));
        for (std::size_t i = 0; i < ids.size(); ++i) {
            put(nodes, ids[i]);
            put(nodes, bounds[i]);
        }
        for (std::size_t i = begin; i < end; ++i) {
            const ScanPoint& p = items[i].point;
            unsigned char b[kLeafRecord];
            std::memcpy(b, &p.x, 4);
            std::memcpy(b + 4, &p.y, 4);
            std::memcpy(b + 8, &p.z, 4);
            b[12] = p.r;
            b[13] = p.g;
            b[14] = p.b;
            b[15] = p.flags;
            std::memcpy(b + 16, &items[i].key, 4);
            leaves.write(reinterpret_cast<const char*>(b), kLeafRecord);
            // One normal per point in the same order as the records, so the leaf's offset fits
            // both files.
            if (normals) put(*normals, p.normal);
        }
        written += count;
        ++leafCount;
    }

    void node(std::size_t begin, std::size_t end, int depth, const Vec3d<double>& origin, double edge)
    {
        // Splitting needs a level to spare and children no smaller than minEdge; then either a too
        // large edge or too many points triggers it. With minEdge 0.1 and maxEdge 1, an edge of
        // 1.6 always splits while depth remains, 0.8 splits just when over budget, and 0.15 stays
        // a leaf however many points it holds.
        const bool split = depth < kMaxDepth && edge / 2.0 >= minEdge &&
                           (edge > maxEdge || end - begin > OctreeBuilder::kLeafPointBudget);
        put(nodes, static_cast<std::uint8_t>(split ? 0 : 1));
        put(nodes, origin.x);
        put(nodes, origin.y);
        put(nodes, origin.z);
        put(nodes, edge);
        if (!split) {
            leaf(begin, end);
            return;
        }
        // Octant o occupies the items from bounds[o] up to bounds[o + 1]. The binary search works
        // because the items share their higher code bits and are sorted, so octants ascend within
        // the range.
        std::size_t bounds[9];
        bounds[0] = begin;
        for (int o = 0; o < 8; ++o)
            bounds[o + 1] = static_cast<std::size_t>(
                std::partition_point(items.begin() + static_cast<std::ptrdiff_t>(bounds[o]),
                                     items.begin() + static_cast<std::ptrdiff_t>(end),
                                     [&](const Item& it) { return octantAt(it.code, depth) <= o; }) -
                items.begin());
        // Octants without points get neither a bit nor a node, so the leaves below a split are
        // never empty. The mask precedes the children because the reader needs it to know how many
        // follow.
        std::uint8_t mask = 0;
        for (int o = 0; o < 8; ++o)
            if (bounds[o + 1] > bounds[o]) mask |= static_cast<std::uint8_t>(1u << o);
        put(nodes, mask);
        const double half = edge / 2.0;
        // Octant bits 0, 1 and 2 stand for the upper half in x, y and z, matching how the code is
        // interleaved. For origin (0, 0, 0) and edge 8, octant 5 starts at (4, 0, 4).
        for (int o = 0; o < 8; ++o)
            if (bounds[o + 1] > bounds[o])
                node(bounds[o], bounds[o + 1], depth + 1,
                     {origin.x + ((o & 1) ? half : 0.0), origin.y + ((o & 2) ? half : 0.0),
                      origin.z + ((o & 4) ? half : 0.0)},
                     half);
    }
};

} // namespace

// Gathers the points of all scans in one coordinate system, sorts them by Morton code, stores the
// files and opens the result. The database argument is set once the files and header are stored;
// its node structure is not loaded yet, so the caller still has to call loadNodeStructure.
int OctreeBuilder::buildDataBase(const std::vector<SmartPtr<ScanDataInterf>>& scans,
                                 const std::filesystem::path& directory, SmartPtr<ScanPointOctDataBase>& database)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(directory, ec)) return IOMessages::NoContext;
    std::vector<ScanPointOctDataBase::ScanEntry> table;
    std::uint64_t total = 0;
    bool normals = false;
    for (const SmartPtr<ScanDataInterf>& scan : scans) {
        if (!scan) return IOMessages::NoContext;
        // Scans not yet in memory are loaded here, and the first failure ends the build before any
        // file is touched.
        if (!scan->isLoaded())
            if (const int result = scan->load(-1)) return result;
        ScanPointOctDataBase::ScanEntry entry;
        entry.scan = scan;
        entry.firstKey = total;
        entry.rows = scan->rows();
        entry.cols = scan->cols();
        if (const PointSet* ps = scan->getPointSet()) {
            normals = normals || ps->normalsAvailable();
            if (const auto* xyz = dynamic_cast<const ScanDataXYZ*>(ps)) entry.id = xyz->getUuid();
        }
        // Counts grid cells, not usable points, so a key follows from row and column alone. After
        // a first scan of 2000 by 5000 cells the second one starts at key 10000000.
        total += static_cast<std::uint64_t>(entry.rows) * static_cast<std::uint64_t>(entry.cols);
        table.push_back(std::move(entry));
    }
    // Keys and slot bounds are stored in 32 bits. The last bound equals the total, so the total
    // itself has to fit.
    if (total >= (std::uint64_t{1} << 32)) return IOMessages::WrongClass;

    // The database's coordinates: those of the object above the first scan.
    Mat4d<double> toGlobal = Mat4d<double>::identity();
    if (!table.empty())
        if (const PtSetObject* object = table.front().scan->getPtSetObject())
            if (const Object* above = object->treeParent()) toGlobal = above->calcTrafoTo(nullptr);
    const Mat4d<double> fromGlobal = toGlobal.affineInverse();

    std::vector<std::vector<Item>> perScan(table.size());
    // Each scan fills its own vector, so the parallel tasks share no output and need no lock.
    parallel::forEachIndex(table.size(), [&](std::size_t s) {
        const ScanPointOctDataBase::ScanEntry& e = table[s];
        const Mat4d<double> m = fromGlobal * e.scan->getTrafoToGlobal();
        std::vector<Item>& out = perScan[s];
        out.reserve(static_cast<std::size_t>(e.rows) * static_cast<std::size_t>(e.cols));
        ScanPoint p;
        for (int row = 0; row < e.rows; ++row)
            for (int col = 0; col < e.cols; ++col) {
                // Skips cells that give no point and points exactly at the scan's own zero; the
                // test has to come before the transformation moves them.
                if (!e.scan->readPoint(col, row, p) || (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f)) continue;
                const Vec3d<double> q = m.transform({p.x, p.y, p.z});
                p.x = static_cast<float>(q.x);
                p.y = static_cast<float>(q.y);
                p.z = static_cast<float>(q.z);
                // Row by row numbering, which get2DCoords takes apart again. The row is widened
                // first so that the product is computed in 64 bits.
                const std::uint64_t key = e.firstKey + std::uint64_t(row) * e.cols + col;
                out.push_back({p, m_scanReferences ? static_cast<std::uint32_t>(key) : 0u, 0});
            }
    });
    std::vector<Item> items;
    {
        std::size_t n = 0;
        for (const auto& v : perScan) n += v.size();
        items.reserve(n);
        for (auto& v : perScan) {
            items.insert(items.end(), v.begin(), v.end());
            // Swapping with an empty vector frees each scan's buffer right after it is copied,
            // instead of holding them all to the end.
            std::vector<Item>().swap(v);
        }
    }

    BoundingBox3d box;
    for (const Item& it : items) box.extend({it.point.x, it.point.y, it.point.z});
    // The root is a cube, so the longest side of the box decides its edge.
    const double extent = box.isEmpty() ? 0.0
                                        : std::max({box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z});
    // The constant part keeps the edge above zero when all points coincide: an extent of 0 still
    // gives an edge of 0.000002, and the cell calculation divides by it.
    const double pad = 1e-6 + extent * 1e-9;
    const Vec3d<double> origin = box.isEmpty() ? Vec3d<double>() : Vec3d<double>(box.min.x - pad, box.min.y - pad,
                                                                                box.min.z - pad);
    const double edge = extent + 2.0 * pad;
    const double cells = static_cast<double>(1u << kMaxDepth);
    parallel::forEachIndex(items.size(), [&](std::size_t i) {
        const auto cell = [&](double v, double o) {
            // Clamping keeps a value on the border within 0 to 2097151, the range that 21 bits can
            // hold.
            return static_cast<std::uint64_t>(std::clamp(std::floor((v - o) / edge * cells), 0.0, cells - 1.0));
        };
        Item& it = items[i];
        // Interleaves the axes with x in the lowest bit, then y, then z. Cell (1, 0, 1) becomes 1
        // + 4 = 5.
        it.code = spreadBits(cell(it.point.x, origin.x)) | spreadBits(cell(it.point.y, origin.y)) << 1 |
                  spreadBits(cell(it.point.z, origin.z)) << 2;
    });
    // Points in the same finest cell are ordered by key, which has an effect when scan references
    // are kept.
    const auto byCodeThenKey = [](const Item& a, const Item& b) {
        return a.code != b.code ? a.code < b.code : a.key < b.key;
    };
    parallel::sort(items.begin(), items.end(), byCodeThenKey);

    // The header is the store's commit: it goes first and comes back last,
    // so a kill in between leaves no header (the store is rebuilt) instead
    // of a header that describes other node or leaf files.
    const std::uint32_t flags = normals ? ScanPointOctDataBase::kNormalsFlag : 0u;
    // A header that does not exist is no error here, so a first build passes as well. The folder
    // is synced before any new data file is opened.
    std::filesystem::remove(directory / kHeaderFile, ec);
    if (ec || !durable::syncFolder(directory)) return IOMessages::CannotOpenWrite;
    // Data files are written under a temporary name in the same folder and take their final name
    // by renaming.
    const auto part = [&](const char* name) { return directory / (std::string(name) + ".part"); };
    std::ofstream nodes(part(kNodesFile), std::ios::binary | std::ios::trunc);
    std::ofstream leaves(part(kLeavesFile), std::ios::binary | std::ios::trunc);
    std::ofstream normalFile;
    if (normals) normalFile.open(part(kNormalsFile), std::ios::binary | std::ios::trunc);
    TreeWriter writer{nodes, leaves, normals ? &normalFile : nullptr, items, table, m_minEdge, m_maxEdge, m_scanReferences};
    // Tells loadNodeStructure whether a root node follows; without points this byte is the whole
    // file.
    put(nodes, static_cast<std::uint8_t>(items.empty() ? 0 : 1));
    if (!items.empty()) writer.node(0, items.size(), 0, origin, edge);
    // Closing flushes the buffers and records a failed flush in the stream, so the streams must be
    // closed before their state is tested below.
    nodes.close();
    leaves.close();
    if (normals) normalFile.close();
    std::vector<const char*> written = {kNodesFile, kLeavesFile};
    if (normals) written.push_back(kNormalsFile);
    bool stored = nodes && leaves && (!normals || normalFile);
    // Each file is synced before it is renamed. After the first failure the remaining temporary
    // files are removed and not renamed; the error code is overwritten by that removal, so the
    // failure is carried in stored.
    for (const char* name : written) {
        stored = stored && durable::syncFile(part(name));
        if (stored) std::filesystem::rename(part(name), directory / name, ec);
        stored = stored && !ec;
        if (!stored) std::filesystem::remove(part(name), ec);
    }
    if (!stored) return IOMessages::CannotOpenWrite;

    std::ostringstream header;
    // Seventeen significant digits bring a double back unchanged when the header is read.
    header.precision(17);
    header << kHeaderMagic << "\nflags " << flags << "\ndirectLeafAccess " << m_directAccess << "\nscanReferences "
           << m_scanReferences << "\npc2 " << m_pc2 << "\npoints " << items.size() << "\nbox " << box.min.x << ' '
           << box.min.y << ' ' << box.min.z << ' ' << box.max.x << ' ' << box.max.y << ' ' << box.max.z << "\ntrafo";
    for (std::size_t i = 0; i < 16; ++i) header << ' ' << toGlobal[i];
    header << "\nscans " << table.size() << '\n';
    for (std::size_t i = 0; i < table.size(); ++i)
        header << "scan " << i << ' ' << table[i].id.str().stringAnsi() << ' ' << table[i].firstKey << ' '
               << table[i].rows << ' ' << table[i].cols << '\n';
    // Written after the data files are in place, as the step that makes the store loadable.
    if (!durable::writeText(directory / kHeaderFile, header.str())) return IOMessages::CannotOpenWrite;

    std::vector<SmartPtr<ScanDataInterf>> sources;
    for (const auto& e : table) sources.push_back(e.scan);
    database = SmartPtr<ScanPointOctDataBase>(new ScanPointOctDataBase(directory, std::move(sources)));
    // The new object takes its state from the header just written, through the same path as a
    // later opening of the store.
    if (const int result = database->loadDataBase(true, true)) return result;
    if (Models::isLogOn())
        hostTrace(1000, String::format(L"Octree of %d scans: %llu points in %llu leaves", static_cast<int>(table.size()),
                                       static_cast<unsigned long long>(items.size()),
                                       static_cast<unsigned long long>(writer.leafCount)));
    // A build without points still stores a loadable, empty database and sets the argument, but
    // reports OlderVersion, so callers must not treat every result other than Ok as a missing
    // store.
    return items.empty() ? IOMessages::OlderVersion : IOMessages::Ok;
}

} // namespace Tamv6m2p4i30t0
