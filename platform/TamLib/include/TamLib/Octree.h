// The host's octree databases of scan points: the builder that files the
// points of a list of scans into an octree on disk, the database that reads
// it back leaf by leaf, and the visitors that walk a leaf's points.
//
// Coordinates: a database keeps its points in the coordinates of the object
// above its first scan (for the frames of a sequence: the sequence's frames
// folder, which has the sequence's coordinates); trafoToGlobal() carries them
// to the model's root. Positions are the scans' 32-bit floats carried by
// double arithmetic; units are metres.
//
// Points: every point of every scan with a position other than the origin
// (the origin marks "no data"). Each point keeps its range key, its running
// number over all scans of the list (scan 0's grid row by row, then scan 1's
// ...), from which the scan it came from and its (column, row) there follow.
// A database holds fewer than 2^32 points of input; larger lists are refused.
//
// Files, in the directory given to the builder: "octree.hdr" (text: the
// header and the scan table), "nodes.dat" (the node structure), "leaves.dat"
// (positions, colours, flags and range keys) and, when the points carry
// normals, "normals.dat" (the second data layer).
//
// Threads: a database is built and read by one thread at a time.
#pragma once

#include "TamBase/Uuid.h"
#include "TamLib/AttrContainer.h"
#include "TamLib/ScanPoints.h"
#include "VekBase/Vec.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <limits>
#include <memory>
#include <vector>

namespace Tamv6m2p4i30t0 {

class ModelContext;
class ScanPointOctDataBase;

namespace CompactScanPt {
// The largest coordinate extent (metres) a compact point set covers.
constexpr double MAX_EXTENT_DOUBLE = 1000.0;
} // namespace CompactScanPt

struct BoundingBox3d {
    Vek_1_1::Vec3d<double> min{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::max()};
    Vek_1_1::Vec3d<double> max{-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                               -std::numeric_limits<double>::max()};

    bool isEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
    void extend(const Vek_1_1::Vec3d<double>& p);
};

// The settings of an octree build, addressed by position (the attribute token):
//   1 double "minLeafEdge"   leaves are not split below this edge (0: no limit)
//   2 double "maxLeafEdge"   leaves are split until their edge is at most this
//                            (0: CompactScanPt::MAX_EXTENT_DOUBLE * 0.0001)
//   5 bool "homogenizeLeafDensity", 6 "keepBestPointsOnly", 7 "colorBalancing",
//   9 "strayPointFilter": point filters this builder does not have; a build
//                            with one of them set logs that it is left out
//  11 bool "directLeafAccess"   leaves are read directly, not as compact points
//  20 bool "keepScanReferences" points keep their range keys (their source
//                            scans and grid positions); without it every key is 0
//  29 bool "pc2Format"      recorded in the header
// Positions 24, 25 and 28 have no counterpart here.
class OctreeBuilderParameters : public AttrContainer {
public:
    static constexpr std::uint32_t MinLeafEdge = 1, MaxLeafEdge = 2, HomogenizeLeafDensity = 5,
                                   KeepBestPointsOnly = 6, ColorBalancing = 7, StrayPointFilter = 9,
                                   DirectLeafAccess = 11, KeepScanReferences = 20, Pc2Format = 29;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    static const AttrTable& attrTable();
    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return Pc2Format; }

    bool flag(std::uint32_t position) const;
    double value(std::uint32_t position) const;
};

// The points of one leaf as compact points: their records, range keys and
// the leaf's source-scan slots. Slot i covers the range keys below bounds()[i]
// (and not below the bound before it) and names the scan ids()[i].
class CompactScanPtContainer {
public:
    std::uint64_t loadedPoints() const { return m_points.size(); }
    std::uint64_t totalPoints() const { return m_total; }
    const std::vector<ScanPoint>& points() const { return m_points; }
    const std::vector<std::uint32_t>& rangeKeys() const { return m_keys; }
    const std::vector<std::uint32_t>& ids() const { return m_ids; }
    const std::vector<std::uint32_t>& bounds() const { return m_bounds; }
    // Extends `box` by the loaded points; false when there are none.
    bool boundingBox(BoundingBox3d& box) const;
    // The (column, row) of point `index` in its source scan; false when the
    // key is outside every scan or the position does not fit 16 bits.
    bool get2DCoords(std::size_t index, std::uint16_t position[2]) const;

private:
    friend class OctreeLeaf;
    friend class ScanPointOctDataBase;
    std::uint64_t m_total = 0;
    std::vector<ScanPoint> m_points;
    std::vector<std::uint32_t> m_keys;
    std::vector<std::uint32_t> m_ids;
    std::vector<std::uint32_t> m_bounds;
    const ScanPointOctDataBase* m_db = nullptr;
};

// The walk over a leaf's compact points: visitCompact is called for each in
// order, with the point's number in the leaf as currentIndex().
class CompactScanPtVisitor {
public:
    virtual ~CompactScanPtVisitor() = default;
    virtual int visitCompact(const CompactScanPtContainer& points, std::size_t index) = 0;
    std::size_t currentIndex() const { return m_index; }
    const CompactScanPtContainer* container() const { return m_container; }
    // Whether the walk wants the current point's position in its source scan.
    virtual bool is2DCoordinateRequested() const { return false; }
    bool get2DCoords(std::uint16_t position[2]) const
    {
        return m_container && m_container->get2DCoords(m_index, position);
    }

private:
    friend class OctreeLeaf;
    std::size_t m_index = 0;
    const CompactScanPtContainer* m_container = nullptr;
};

// Hands compact points on to a scan-point visitor: each point goes through
// compactPointHook (where a derived visitor may set the outer visitor's
// column and row), then to the outer visitor, carried by its transform. The
// outer visitor's range (first, count) is not applied: a leaf is visited whole.
class ScanPtViaCompactScanPtVisitor : public CompactScanPtVisitor {
public:
    explicit ScanPtViaCompactScanPtVisitor(ScanPtVisitor& outer) : m_outer(outer) {}
    int visitCompact(const CompactScanPtContainer& points, std::size_t index) final;
    // True when the outer visitor asks for column and row information.
    bool is2DCoordinateRequested() const override { return m_outer.isColRowInfoRequested(); }

protected:
    virtual void compactPointHook() {}
    ScanPtVisitor& outer() const { return m_outer; }

private:
    ScanPtVisitor& m_outer;
};

class OctreeLeaf;

class OctreeNode {
public:
    virtual ~OctreeNode() = default;
    const Vek_1_1::Vec3d<double>& origin() const { return m_origin; }
    double edge() const { return m_edge; }
    virtual bool isLeaf() const { return false; }
    // The eight children (null where there is none).
    const std::array<std::unique_ptr<OctreeNode>, 8>& children() const { return m_children; }

private:
    friend class ScanPointOctDataBase;
    Vek_1_1::Vec3d<double> m_origin;
    double m_edge = 0.0;
    std::array<std::unique_ptr<OctreeNode>, 8> m_children;
};

class OctreeLeaf : public OctreeNode {
public:
    bool isLeaf() const override { return true; }
    std::uint64_t pointCount() const { return m_count; }
    // The first data layer (records without normals, range keys) and the
    // second (normals); false when the database's files cannot be read.
    bool load();
    bool loadSecondLayer();
    bool isLoaded() const { return m_loaded; }
    // The leaf's compact points, loaded with both layers the database has
    // when they are not yet; null when they cannot be read.
    const CompactScanPtContainer* compactPoints();
    // Visits the loaded points (mode 1 only) with the visitor's transform;
    // 0, 4 when the leaf is not loaded, -1 for another mode.
    int runVisitor(ScanPtVisitor& visitor, int mode);
    int runCompactVisitor(CompactScanPtVisitor& visitor, int mode);
    void unload();

private:
    friend class ScanPointOctDataBase;
    const ScanPointOctDataBase* m_db = nullptr;
    std::uint64_t m_count = 0;
    std::uint64_t m_offset = 0;  // first record in the data files
    std::vector<std::uint32_t> m_slotIds, m_slotBounds;
    bool m_loaded = false;
    bool m_secondLayer = false;
    CompactScanPtContainer m_points;
};

// Collects the leaves below a node, depth first, children in octant order.
class CollectLeafNodesVisitor {
public:
    // 0; 4 for a null node.
    int apply(OctreeNode* node);
    const std::vector<OctreeLeaf*>& leaves() const { return m_leaves; }

private:
    std::vector<OctreeLeaf*> m_leaves;
};

class ScanPointOctDataBase : public Vek_1_1::RefCounted {
public:
    static constexpr std::uint32_t kNormalsFlag = 0x2;  // header and format flag bit 1

    // One source scan: where its range keys start and its grid.
    struct ScanEntry {
        Uuid id;  // its point set's identifier (nil when it has none)
        std::uint64_t firstKey = 0;
        int rows = 0, cols = 0;
        Vek_1_1::SmartPtr<ScanDataInterf> scan;
    };

    // A database in `directory` over `scans` (the builder makes them).
    ScanPointOctDataBase(std::filesystem::path directory, std::vector<Vek_1_1::SmartPtr<ScanDataInterf>> scans);
    ~ScanPointOctDataBase() override;

    // Reads the header (and, with `scans`, checks the scan table against the
    // source scans). 0; the read error (170, 26).
    int loadDataBase(bool header, bool scans);
    bool isHeaderLoaded() const { return m_headerLoaded; }
    // Whether the header was read (the host's query on its header object).
    bool hasHeader() const { return m_headerLoaded; }
    std::uint32_t headerFlags() const { return m_flags; }
    std::uint32_t formatFlags() const { return m_flags; }
    bool hasDirectLeafAccess() const { return m_directAccess; }
    bool keepsScanReferences() const { return m_scanReferences; }

    // The indices of the source scans (0, 1, ... in the builder's order).
    std::vector<std::uint32_t> getScanIds() const;
    const ScanEntry* scanEntry(std::uint32_t index) const;
    // The source scan of an index; null when there is none.
    Vek_1_1::SmartPtr<ScanDataInterf> getScan(std::uint32_t index) const;
    std::uint64_t pointCount() const { return m_points; }
    const BoundingBox3d& boundingBox() const { return m_box; }
    // From the database's coordinates to the model's root coordinates.
    const Vek_1_1::Mat4d<double>& trafoToGlobal() const { return m_trafoToGlobal; }

    bool isStructureLoaded() const { return static_cast<bool>(m_root); }
    // Reads the node structure; the filter is the host's visibility filter
    // (none here). 0; 27 before the header, the read error otherwise.
    int loadNodeStructure(const void* visibilityFilter = nullptr);
    OctreeNode* getRootNode() const { return m_root.get(); }

    // Drops the node structure and every loaded leaf.
    void unloadDataBase();
    // Lets go of the source scans.
    void preDestroy();
    const std::filesystem::path& directory() const { return m_directory; }

private:
    friend class OctreeBuilder;
    friend class OctreeLeaf;
    friend class CompactScanPtContainer;
    bool readLeaf(OctreeLeaf& leaf, bool secondLayer) const;
    int readNode(std::istream& in, std::unique_ptr<OctreeNode>& out, int depth);

    std::filesystem::path m_directory;
    std::vector<ScanEntry> m_scans;
    bool m_headerLoaded = false;
    std::uint32_t m_flags = 0;
    bool m_directAccess = false;
    bool m_scanReferences = true;
    std::uint64_t m_points = 0;
    BoundingBox3d m_box;
    Vek_1_1::Mat4d<double> m_trafoToGlobal = Vek_1_1::Mat4d<double>::identity();
    std::unique_ptr<OctreeNode> m_root;
};

// Files the points of a list of scans into a new octree database.
class OctreeBuilder {
public:
    // `cancel` is the host's cancel information (none here).
    OctreeBuilder(const OctreeBuilderParameters& parameters, ModelContext* context, const void* cancel = nullptr);

    // Loads the scans that are not loaded, files their points and writes the
    // database into `directory` (which must exist). 0 with `database` set;
    // 23 (nothing built, `database` still set) when the scans hold no point;
    // 27 for a null scan or a directory that does not exist, a scan's load
    // error, 28 when the list holds 2^32 points or more, 171 when a file
    // cannot be written.
    int buildDataBase(const std::vector<Vek_1_1::SmartPtr<ScanDataInterf>>& scans,
                      const std::filesystem::path& directory, Vek_1_1::SmartPtr<ScanPointOctDataBase>& database);

    // Points per leaf above which a leaf is split (while the minimum edge allows).
    static constexpr std::uint64_t kLeafPointBudget = 32768;

private:
    double m_minEdge, m_maxEdge;
    bool m_directAccess, m_scanReferences, m_pc2;
};

} // namespace Tamv6m2p4i30t0
