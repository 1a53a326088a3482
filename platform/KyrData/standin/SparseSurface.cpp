/*
 * Turns scattered laser dots into a surface that can be queried at any pixel. The constructor
 * copies the dots, triangulates them in the image, drops triangles that fail the size and depth
 * tests, and averages normals at the dots. A second step, run once on demand, draws the kept
 * triangles into a map from pixel to triangle, stored as runs per row. Point and mask queries
 * trigger that step and then read the map; after it the data no longer changes, so queries can
 * share it between threads.
 */
#include "platform/KyrData/standin/SparseSurface.h"

#include "Parallel/ParallelRanges.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace KyrData {

namespace {

// Subdiv2D keeps its quad-edges to itself; this opens them to list the
// triangles by vertex number.
class Delaunay : public cv::Subdiv2D {
public:
    using cv::Subdiv2D::Subdiv2D;

    // Triangles as vertex ids of the subdivision (the first 4 ids are its
    // outer frame and are left out).
    std::vector<std::array<int, 3>> triangles()
    {
        std::vector<std::array<int, 3>> out;
        const int total = static_cast<int>(qedges.size() * 4);
        std::vector<bool> done(static_cast<std::size_t>(total), false);
        // Four consecutive indices belong to one quad-edge; the even ones are the two directions
        // of the real edge, the odd ones its dual. Starting at 4 skips the first quad-edge.
        for (int i = 4; i < total; i += 2) {
            if (done[static_cast<std::size_t>(i)] || qedges[static_cast<std::size_t>(i >> 2)].isfree()) continue;
            std::array<int, 3> v{};
            int edge = i;
            bool inner = true;
            for (int k = 0; k < 3; ++k) {
                v[static_cast<std::size_t>(k)] = edgeOrg(edge);
                inner = inner && v[static_cast<std::size_t>(k)] >= 4;
                // Marking all edges walked lists a triangle once, not once from each of its three
                // sides.
                done[static_cast<std::size_t>(edge)] = true;
                edge = getEdge(edge, NEXT_AROUND_LEFT);
            }
            if (edge != i) continue; // not a triangle (the outer face)
            if (inner) out.push_back(v);
        }
        return out;
    }
};

constexpr int kShift = 4;
constexpr double kScale = 1 << kShift;
constexpr int kBandRows = 64; // rows per band of the pixel map, at least
constexpr std::size_t kTrianglesPerTask = 2048;

// Twice the signed area of the triangle: (0,0), (4,0), (0,3) gives 12, and swapping two corners
// gives -12.
double cross2(const cv::Point2d& a, const cv::Point2d& b, const cv::Point2d& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Orders the dots along bands of the image, each band walked the other way
// than the one before, so that each insertion into the subdivision starts
// its point location next to the point before (the dots come in the
// projector's beam order, scattered over the image).
void sortForInsertion(const std::vector<cv::Point2d>& pixels, std::vector<int>& dots)
{
    constexpr double kBand = 16.0; // pixels
    std::vector<long> band(pixels.size());
    // Bands are computed for the listed dots alone; the others may hold NaN, which has no valid
    // conversion to an integer.
    for (int i : dots)
        band[static_cast<std::size_t>(i)] = static_cast<long>(pixels[static_cast<std::size_t>(i)].y / kBand);
    std::sort(dots.begin(), dots.end(), [&](int a, int b) {
        const long ba = band[static_cast<std::size_t>(a)], bb = band[static_cast<std::size_t>(b)];
        if (ba != bb) return ba < bb;
        const double xa = pixels[static_cast<std::size_t>(a)].x, xb = pixels[static_cast<std::size_t>(b)].x;
        // Even bands sort by rising x, odd bands by falling x.
        if (xa != xb) return (ba % 2 == 0) == (xa < xb);
        // The index breaks ties, so the order is the same on each run, and of several dots on one
        // pixel the lowest index is inserted first.
        return a < b;
    });
}

} // namespace

// Tests one candidate and fills in its dots, unit normal and doubled area. It reads members but
// writes only its local result, which lets many threads judge at once. `kept` is set after the
// last test, so each early return is a rejection.
SparseSurface::Judged SparseSurface::judge(const std::array<int, 3>& t, const std::vector<int>& dotOfVertex,
                                           double maxEdgePixels, double maxDepthStep) const
{
    Judged out;
    std::array<int, 3>& v = out.v;
    for (int k = 0; k < 3; ++k) {
        const int id = t[static_cast<std::size_t>(k)];
        if (id >= static_cast<int>(dotOfVertex.size()) || dotOfVertex[static_cast<std::size_t>(id)] < 0) return out;
        v[static_cast<std::size_t>(k)] = dotOfVertex[static_cast<std::size_t>(id)];
    }
    const cv::Point2d &a = m_pixels[static_cast<std::size_t>(v[0])], &b = m_pixels[static_cast<std::size_t>(v[1])],
                      &c = m_pixels[static_cast<std::size_t>(v[2])];
    const auto len2 = [](const cv::Point2d& p, const cv::Point2d& q) { return (p - q).dot(p - q); };
    const double maxEdge2 = maxEdgePixels * maxEdgePixels;
    // Squared lengths are compared, which saves the roots: a limit of 40 pixels becomes 1600.
    if (len2(a, b) > maxEdge2 || len2(b, c) > maxEdge2 || len2(c, a) > maxEdge2) return out;
    // Dots in a line enclose no area, and at() divides by this value.
    if (std::abs(cross2(a, b, c)) < 1e-9) return out;
    const cv::Vec3d &P = m_points[static_cast<std::size_t>(v[0])], &Q = m_points[static_cast<std::size_t>(v[1])],
                    &R = m_points[static_cast<std::size_t>(v[2])];
    const double zMin = std::min({P[2], Q[2], R[2]}), zMax = std::max({P[2], Q[2], R[2]});
    // The limit grows with distance. At 0.1, depths 1.0, 1.0 and 1.12 differ by 0.12 against a
    // limit of 0.104 and are rejected; 3.0, 3.0 and 3.12 have a limit of 0.304 and pass.
    if (zMax - zMin > maxDepthStep * (P[2] + Q[2] + R[2]) / 3.0) return out;
    cv::Vec3d n = (Q - P).cross(R - P);
    const double area2 = cv::norm(n);
    if (!(area2 > 0.0)) return out;
    n *= 1.0 / area2;
    // P + Q + R points from the origin towards the triangle, so a positive product means the
    // normal looks away. For corners around (0, 0, 2), a normal of (0, 0, 1) becomes (0, 0, -1).
    if (n.dot(P + Q + R) > 0.0) n = -n; // face the frame's origin
    out.kept = true;
    out.normal = n;
    out.area2 = area2;
    return out;
}

SparseSurface::SparseSurface(const cv::Mat& sparse, double maxEdgePixels, double maxDepthStep)
{
    if (sparse.type() == CV_32F && sparse.cols >= 5) {
        for (int r = 0; r < sparse.rows; ++r) {
            const float* row = sparse.ptr<float>(r);
            // Unusable dots are stored as well, so an index here equals the row number in the
            // matrix and the index callers pass to normalOf.
            m_pixels.emplace_back(row[0], row[1]);
            m_points.emplace_back(row[2], row[3], row[4]);
        }
    }
    m_vertexNormals.assign(m_points.size(), cv::Vec3d(0, 0, 0));
    triangulate(maxEdgePixels, maxDepthStep);
}

void SparseSurface::triangulate(double maxEdgePixels, double maxDepthStep)
{
    std::vector<int> usable;
    double maxX = 0, maxY = 0;
    for (std::size_t i = 0; i < m_pixels.size(); ++i) {
        const cv::Point2d& p = m_pixels[i];
        const cv::Vec3d& q = m_points[i];
        // Dots with a non-finite value, a negative pixel position or no positive depth stay out of
        // the triangulation; their normals remain zero.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < 0 || p.y < 0 || !std::isfinite(q[0]) ||
            !std::isfinite(q[1]) || !std::isfinite(q[2]) || q[2] <= 0.0)
            continue;
        usable.push_back(static_cast<int>(i));
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    if (usable.size() < 3) return;
    sortForInsertion(m_pixels, usable);
    // Subdiv2D raises an error for points outside its rectangle, whose right and bottom sides are
    // exclusive. A largest x of 99.7 gives a width of 101, which contains it.
    Delaunay subdiv(cv::Rect(0, 0, static_cast<int>(maxX) + 2, static_cast<int>(maxY) + 2));
    std::vector<int> dotOfVertex; // subdivision vertex id -> dot
    for (int i : usable) {
        const cv::Point2d& p = m_pixels[static_cast<std::size_t>(i)];
        const int id = subdiv.insert(cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y)));
        if (id < 0) continue;
        // Ids without a dot, such as those of the outer frame, hold -1, and judge() rejects
        // triangles that use them.
        if (static_cast<std::size_t>(id) >= dotOfVertex.size()) dotOfVertex.resize(static_cast<std::size_t>(id) + 1, -1);
        // A dot on the pixel of an earlier one shares its vertex; the first one keeps it.
        if (dotOfVertex[static_cast<std::size_t>(id)] < 0) dotOfVertex[static_cast<std::size_t>(id)] = i;
    }
    // Each triangle is judged on its own (at once); the kept ones are then
    // taken in the subdivision's order, which also fixes the order in which
    // their normals add up at the dots.
    const std::vector<std::array<int, 3>> candidates = subdiv.triangles();
    // Each index has its own slot, so the parallel loop needs no lock.
    std::vector<Judged> judged(candidates.size());
    parallel::forEachRange(
        candidates.size(),
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                judged[i] = judge(candidates[i], dotOfVertex, maxEdgePixels, maxDepthStep);
        },
        kTrianglesPerTask);
    for (const Judged& j : judged) {
        if (!j.kept) continue;
        // The position in m_triangles is the number the pixel map stores, so the list must keep
        // its order once the map exists.
        m_triangles.push_back({j.v, j.normal});
        // Weighting by area lets a large triangle count for more than a sliver at the same dot.
        for (int k : j.v) m_vertexNormals[static_cast<std::size_t>(k)] += j.normal * j.area2;
    }
    for (cv::Vec3d& n : m_vertexNormals) {
        const double len = cv::norm(n);
        n = len > 0.0 ? n * (1.0 / len) : cv::Vec3d(0, 0, 0);
    }
}

void SparseSurface::rasterise(int bands) const
{
    // Leaves m_runs empty, which at() checks before it reads the map.
    if (m_triangles.empty()) return;
    double maxX = 0, maxY = 0;
    for (const Triangle& t : m_triangles)
        for (int k : t.v) {
            maxX = std::max(maxX, m_pixels[static_cast<std::size_t>(k)].x);
            maxY = std::max(maxY, m_pixels[static_cast<std::size_t>(k)].y);
        }
    m_mapSize = cv::Size(static_cast<int>(std::ceil(maxX)) + 1, static_cast<int>(std::ceil(maxY)) + 1);
    const int rows = m_mapSize.height;
    if (bands <= 0) bands = rows / kBandRows;
    // With no more bands than rows, each band owns at least one row. By default 1080 rows give 16
    // bands.
    bands = std::clamp(bands, 1, rows);

    // Corners in 1/16 pixel (OpenCV's fixed-point shift 4), and the rows each
    // triangle may touch, with a row to spare either side.
    std::vector<std::array<cv::Point, 3>> corners(m_triangles.size());
    std::vector<std::vector<int>> ofBand(static_cast<std::size_t>(bands));
    const auto bandOf = [&](int row) { return static_cast<int>(static_cast<long>(row) * bands / rows); };
    // The first row that bandOf assigns to a band, rounded up so the two agree. For 10 rows in 3
    // bands the starts are 0, 4 and 7, and band 3 yields 10 as the end.
    const auto firstRow = [&](int band) {
        return static_cast<int>((static_cast<long>(band) * rows + bands - 1) / bands);
    };
    std::vector<cv::Vec2i> reach(m_triangles.size());
    for (std::size_t i = 0; i < m_triangles.size(); ++i) {
        double top = maxY, bottom = 0.0;
        for (int k = 0; k < 3; ++k) {
            const cv::Point2d& p = m_pixels[static_cast<std::size_t>(m_triangles[i].v[static_cast<std::size_t>(k)])];
            corners[i][static_cast<std::size_t>(k)] =
                cv::Point(static_cast<int>(std::lround(p.x * kScale)), static_cast<int>(std::lround(p.y * kScale)));
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        reach[i] = {std::max(0, static_cast<int>(std::floor(top)) - 1),
                    std::min(rows - 1, static_cast<int>(std::ceil(bottom)) + 1)};
        // A triangle goes on the list of each band it may touch, in rising index order. Where
        // triangles share edge pixels the later one wins, in whichever band the row falls.
        for (int b = bandOf(reach[i][0]); b <= bandOf(reach[i][1]); ++b)
            ofBand[static_cast<std::size_t>(b)].push_back(static_cast<int>(i));
    }
    std::vector<std::vector<Run>> runsOfBand(static_cast<std::size_t>(bands));
    std::vector<std::size_t> runsOfRow(static_cast<std::size_t>(rows), 0);
    parallel::forEachIndex(
        static_cast<std::size_t>(bands),
        [&](std::size_t b) {
            const int y0 = firstRow(static_cast<int>(b)), y1 = firstRow(static_cast<int>(b) + 1);
            if (y0 >= y1) return;
            const std::vector<int>& drawn = ofBand[b];
            // The buffer extends past the band's own rows to hold its triangles whole, so that
            // clipping does not alter their outlines and the number of bands does not change the
            // map.
            int lo = y0, hi = y1 - 1;
            for (int i : drawn) {
                lo = std::min(lo, reach[static_cast<std::size_t>(i)][0]);
                hi = std::max(hi, reach[static_cast<std::size_t>(i)][1]);
            }
            cv::Mat1i buffer(hi - lo + 1, m_mapSize.width, -1);
            // The offset uses the same fixed-point units as the corners: row 60 becomes 960.
            const cv::Point shift(0, lo << kShift);
            for (int i : drawn) {
                const auto& c = corners[static_cast<std::size_t>(i)];
                const cv::Point moved[3] = {c[0] - shift, c[1] - shift, c[2] - shift};
                cv::fillConvexPoly(buffer, moved, 3, cv::Scalar(static_cast<double>(i)), cv::LINE_8, kShift);
            }
            std::vector<Run>& runs = runsOfBand[b];
            // Only the band's own rows are encoded; the extra ones belong to its neighbours. Each
            // task therefore writes separate entries of runsOfRow.
            for (int y = y0; y < y1; ++y) {
                const int* row = buffer[y - lo];
                const std::size_t before = runs.size();
                // A run starts at column 0 and at each change of value: -1 -1 7 7 7 -1 becomes (0,
                // -1), (2, 7), (5, -1). A row thus has at least one run, and an end is implied by
                // the next start.
                for (int x = 0; x < buffer.cols; ++x)
                    if (x == 0 || row[x] != row[x - 1]) runs.push_back({x, row[x]});
                runsOfRow[static_cast<std::size_t>(y)] = runs.size() - before;
            }
        },
        1);
    // Running totals locate the rows: 3, 1 and 2 runs give 0, 3, 4, 6, so row 1 owns run 3 alone.
    // The extra entry ends the last row.
    m_rowRuns.assign(static_cast<std::size_t>(rows) + 1, 0);
    for (int y = 0; y < rows; ++y)
        m_rowRuns[static_cast<std::size_t>(y) + 1] = m_rowRuns[static_cast<std::size_t>(y)] + runsOfRow[static_cast<std::size_t>(y)];
    m_runs.reserve(m_rowRuns.back());
    // Bands are joined from top to bottom, which matches the row offsets above.
    for (const std::vector<Run>& runs : runsOfBand) m_runs.insert(m_runs.end(), runs.begin(), runs.end());
}

// Needs x and y inside the map. The search finds the first run starting after x and steps back
// one: with starts 0, 2 and 5, column 4 falls in the run at 2. The run at column 0 ensures there
// is one to step back to.
int SparseSurface::triangleAt(int x, int y) const
{
    const auto first = m_runs.begin() + static_cast<std::ptrdiff_t>(m_rowRuns[static_cast<std::size_t>(y)]);
    const auto last = m_runs.begin() + static_cast<std::ptrdiff_t>(m_rowRuns[static_cast<std::size_t>(y) + 1]);
    const auto after = std::upper_bound(first, last, x, [](int column, const Run& r) { return column < r.start; });
    return std::prev(after)->triangle;
}

void SparseSurface::prepare(int bands) const
{
    // The band count of the first call applies and later ones are ignored; threads that arrive
    // during the build wait for it.
    std::call_once(m_mapBuilt, [this, bands] { rasterise(bands); });
}

cv::Vec3d SparseSurface::at(const cv::Point2d& pixel, cv::Vec3d* normal, cv::Vec3d* reference) const
{
    const cv::Vec3d none(0, 0, 0);
    if (normal) *normal = none;
    if (reference) *reference = none;
    prepare();
    // The negated comparisons also turn away NaN, before the rounding to an integer.
    if (m_runs.empty() || !(std::abs(pixel.x) < 1e9) || !(std::abs(pixel.y) < 1e9)) return none;
    const long x = std::lrint(pixel.x), y = std::lrint(pixel.y);
    if (x < 0 || y < 0 || x >= m_mapSize.width || y >= m_mapSize.height) return none;
    const int t = triangleAt(static_cast<int>(x), static_cast<int>(y));
    if (t < 0) return none;
    const Triangle& tri = m_triangles[static_cast<std::size_t>(t)];
    const cv::Point2d &a = m_pixels[static_cast<std::size_t>(tri.v[0])], &b = m_pixels[static_cast<std::size_t>(tri.v[1])],
                      &c = m_pixels[static_cast<std::size_t>(tri.v[2])];
    const double area = cross2(a, b, c);
    // Each weight is the share of the area opposite its corner. For (0,0), (4,0), (0,4) and pixel
    // (1,1) the weights are 8/16, 4/16 and the remaining 0.25. The unrounded pixel is used, so
    // close to an edge a weight can be slightly negative and the point lies just past the
    // triangle, on its plane.
    const double w0 = cross2(b, c, pixel) / area, w1 = cross2(c, a, pixel) / area, w2 = 1.0 - w0 - w1;
    const cv::Vec3d point = m_points[static_cast<std::size_t>(tri.v[0])] * w0 +
                            m_points[static_cast<std::size_t>(tri.v[1])] * w1 +
                            m_points[static_cast<std::size_t>(tri.v[2])] * w2;
    if (normal) *normal = tri.normal;
    if (reference) {
        *reference = m_points[static_cast<std::size_t>(tri.v[0])];
        // Compares the triangle's three corners by distance in space, not in the image; on a tie
        // the earlier corner stays.
        for (int k : {tri.v[1], tri.v[2]}) {
            const cv::Vec3d& q = m_points[static_cast<std::size_t>(k)];
            if (cv::norm(q - point) < cv::norm(*reference - point)) *reference = q;
        }
    }
    return point;
}

cv::Mat SparseSurface::mask(const cv::Size& size) const
{
    prepare();
    cv::Mat out = cv::Mat::zeros(size, CV_8U);
    // Map and mask may differ in size; mask pixels beyond the map stay 0.
    const int rows = std::min(m_mapSize.height, size.height), cols = std::min(m_mapSize.width, size.width);
    for (int y = 0; y < rows; ++y) {
        const std::size_t last = m_rowRuns[static_cast<std::size_t>(y) + 1];
        for (std::size_t r = m_rowRuns[static_cast<std::size_t>(y)]; r < last; ++r) {
            // The last run of a row ends at the map's width. With 80 columns asked for, a run
            // starting at 90 gets an end of 80 and is skipped by the test below.
            const int end = std::min(r + 1 < last ? m_runs[r + 1].start : m_mapSize.width, cols);
            if (m_runs[r].triangle >= 0 && m_runs[r].start < end)
                std::fill(out.ptr<uchar>(y) + m_runs[r].start, out.ptr<uchar>(y) + end, uchar{255});
        }
    }
    return out;
}

// Needs no pixel map, as the constructor has already computed the normals.
cv::Vec3d SparseSurface::normalOf(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_vertexNormals.size()) return {0, 0, 0};
    return m_vertexNormals[static_cast<std::size_t>(index)];
}

} // namespace KyrData
