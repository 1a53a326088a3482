/*
 * Draws points and triangles into a frame, settling visibility first and colour afterwards. Every
 * pixel has a 64-bit key with depth above and id below, and parallel tasks lower it atomically, so
 * the nearest surface wins whatever the drawing order. render() clears the keys, lets points and
 * triangles compete, fills in background and point colours and finally colours the triangles. The
 * two triangle passes share the same clipping and rasterising code, so the second one finds
 * exactly the pixels the first one claimed.
 */
#include "SoftwareRasterizer.h"

#include "Parallel/ParallelRanges.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

namespace Tamv6m2p4i30t0::raster {

namespace {

// Camera-space position, with z being the depth along the view direction.
struct V3 {
    float x, y, z;
};

V3 toCamera(const View& v, float X, float Y, float Z)
{
    const float dx = X - v.C[0], dy = Y - v.C[1], dz = Z - v.C[2];
    return {v.R[0] * dx + v.R[1] * dy + v.R[2] * dz, v.R[3] * dx + v.R[4] * dy + v.R[5] * dz,
            v.R[6] * dx + v.R[7] * dy + v.R[8] * dz};
}

// For depths of zero and above, float bits sort like integers, so a smaller key is nearer and
// equal depths go to the lower id. Depth 1.0 with id 5 gives 0x3F80000000000005, below any key of
// depth 2.0, which starts with 0x40000000. Negative depths would break this order.
std::uint64_t keyOf(float z, std::uint32_t id)
{
    return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(z)) << 32) | id;
}

void atomicMin(std::uint64_t& slot, std::uint64_t value)
{
    std::atomic_ref<std::uint64_t> a(slot);
    std::uint64_t current = a.load(std::memory_order_relaxed);
    // A failed exchange reloads current, so the loop ends once the value is stored or the slot
    // holds one at least as small. Relaxed order is enough because the key carries all the data.
    while (value < current && !a.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
    }
}

// --- points -------------------------------------------------------------------

void drawPoints(const DrawnPoints& points, const View& view, const Settings& settings, Frame& frame)
{
    const int w = frame.width, h = frame.height;
    const float metres = static_cast<float>(settings.pointMetres);
    const int fixedSize = std::max(1, settings.pointPixels);
    const auto splat = [&](const Vek_1_1::Vec3d<float>& X, float factor, std::size_t id) {
        const V3 p = toCamera(view, X.x, X.y, X.z);
        // Written as a negation so that a NaN depth is rejected too.
        if (!(p.z >= view.zNear && p.z <= view.zFar)) return;
        const float kx = view.orthographic ? view.scale : view.fx / p.z;
        const float ky = view.orthographic ? view.scale : view.fy / p.z;
        const float u = std::nearbyint(kx * p.x + view.cx);
        const float v = std::nearbyint(ky * p.y + view.cy);
        // Keeps the conversions to int below within range; NaN fails here as well.
        if (!(u > -1e6f && u < 1e6f && v > -1e6f && v < 1e6f)) return;
        // A metre size shrinks with distance: 0.01 m at fx 1000 and depth 5 is 0.01 * 200 = 2
        // pixels. Anything smaller than one pixel is still drawn as one.
        const int size = std::max(1, static_cast<int>(std::lround(
                                         factor * (metres > 0.0f ? metres * kx : static_cast<float>(fixedSize)))));
        // Even sizes reach one pixel further right and down: size 3 covers -1 to 1, size 4 covers
        // -1 to 2.
        const int lo = -(size - 1) / 2, hi = size / 2;
        const int u0 = std::max(0, static_cast<int>(u) + lo), u1 = std::min(w - 1, static_cast<int>(u) + hi);
        const int v0 = std::max(0, static_cast<int>(v) + lo), v1 = std::min(h - 1, static_cast<int>(v) + hi);
        const std::uint64_t key = keyOf(p.z, static_cast<std::uint32_t>(id));
        for (int y = v0; y <= v1; ++y)
            for (int x = u0; x <= u1; ++x) atomicMin(frame.keys[static_cast<std::size_t>(y) * w + x], key);
    };
    // The parts are read where they are; a range of ids may span several.
    parallel::forEachRange(points.size(), [&](std::size_t begin, std::size_t end) {
        // locate() gives the part and the index within it; later parts start at 0 while begin goes
        // on counting ids. With parts of 100 and 50 points, the range 90 to 120 reads 90 to 99 of
        // the first and 0 to 19 of the second. An empty part is simply passed over.
        for (auto [part, i] = points.locate(begin); begin < end; ++part, i = 0) {
            const PointGeometry& g = *part->points;
            const std::size_t stop = std::min(g.positions.size(), i + (end - begin));
            for (; i < stop; ++i, ++begin) {
                // A part size of zero or more overrides the per-point sizes; without either the
                // factor is 1.
                const float factor = part->size >= 0.0f ? part->size : g.sizes.empty() ? 1.0f : g.sizes[i];
                splat(g.positions[i], factor, begin);
            }
        }
    }, 1024);
}

// --- triangles ----------------------------------------------------------------

// Perspective views interpolate 1 / z and the weights divided by z across
// the screen; orthographic views z and the weights themselves.
struct ScreenVertex {
    double x, y;     // pixels
    double invZ;     // 1 / camera z (orthographic: z)
    double weight[3]; // barycentric weights of the original triangle's corners, divided by z (orthographic: as they are)
};

// Clips a camera-space triangle against z >= near; up to four corners remain.
int clipNear(const V3 in[3], float zNear, V3 out[4], double bary[4][3])
{
    const double corner[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        const V3& a = in[i];
        const V3& b = in[(i + 1) % 3];
        const bool aIn = a.z >= zNear, bIn = b.z >= zNear;
        // Each edge emits its start if that is inside, then the crossing if its ends lie on
        // different sides. With depths 1, 3, 3 and near 2, the outer edges are both cut at their
        // middle, leaving four corners in order around the outline.
        if (aIn) {
            out[n] = a;
            std::copy(corner[i], corner[i] + 3, bary[n]);
            ++n;
        }
        if (aIn != bIn) {
            const float t = (zNear - a.z) / (b.z - a.z);
            // The depth is set to zNear itself, since interpolating it could round to just in
            // front of the plane.
            out[n] = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), zNear};
            // Weights refer to the unclipped triangle, so colours can later be mixed from its
            // three original corners.
            for (int k = 0; k < 3; ++k) bary[n][k] = corner[i][k] + t * (corner[(i + 1) % 3][k] - corner[i][k]);
            ++n;
        }
    }
    return n;
}

// Calls pixel for the whole-number positions inside the triangle, edges included and in either
// winding. A position on an edge shared by two triangles is reported for both; their keys decide
// which one keeps it.
template <class PixelFn>
void rasterise(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, int w, int h, bool linear,
               PixelFn&& pixel)
{
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    // Drops triangles without area, which would divide by zero, and those with NaN coordinates.
    if (!(std::abs(area) > 1e-12)) return;
    const double minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const double minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    if (maxX < -0.5 || maxY < -0.5 || minX > w - 0.5 || minY > h - 0.5) return;
    // Only whole positions within the bounds are tested: 2.3 to 5.8 leaves 3 to 5.
    const int x0 = std::max(0, static_cast<int>(std::ceil(minX))), x1 = std::min(w - 1, static_cast<int>(std::floor(maxX)));
    const int y0 = std::max(0, static_cast<int>(std::ceil(minY))), y1 = std::min(h - 1, static_cast<int>(std::floor(maxY)));
    const double inv = 1.0 / area;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // Signed area opposite each corner over the whole area; dividing by the signed total
            // makes inside weights positive for both windings.
            const double l0 = ((b.x - x) * (c.y - y) - (b.y - y) * (c.x - x)) * inv;
            const double l1 = ((c.x - x) * (a.y - y) - (c.y - y) * (a.x - x)) * inv;
            const double l2 = 1.0 - l0 - l1;
            if (l0 < 0.0 || l1 < 0.0 || l2 < 0.0) continue;
            const double invZ = l0 * a.invZ + l1 * b.invZ + l2 * c.invZ;
            // For orthographic views this value is the depth itself, so depths of zero or less are
            // skipped.
            if (!(invZ > 0.0)) continue;
            const double norm = linear ? 1.0 : invZ;
            double weights[3];
            // Dividing by 1 / z undoes the perspective. Halfway on screen between depths 1 and 3,
            // invZ is 2/3, so the depth is 1.5 and the nearer corner weighs 0.5 / (2/3) = 0.75.
            for (int k = 0; k < 3; ++k) weights[k] = (l0 * a.weight[k] + l1 * b.weight[k] + l2 * c.weight[k]) / norm;
            pixel(x, y, static_cast<float>(linear ? invZ : 1.0 / invZ), weights);
        }
}

// Calls `fn(a, b, c)` for the screen triangles of one mesh triangle after clipping.
template <class TriangleFn>
void screenTriangles(const MeshGeometry& meshes, std::size_t t, const View& view, TriangleFn&& fn)
{
    const std::array<std::uint32_t, 3>& tri = meshes.triangles[t];
    V3 cam[3];
    for (int k = 0; k < 3; ++k) {
        const Vek_1_1::Vec3d<float>& X = meshes.vertices[tri[k]];
        cam[k] = toCamera(view, X.x, X.y, X.z);
    }
    // Drops only triangles wholly beyond the far plane; those crossing it are cut pixel by pixel
    // in drawTriangles().
    if (cam[0].z > view.zFar && cam[1].z > view.zFar && cam[2].z > view.zFar) return;
    V3 clipped[4];
    double bary[4][3];
    const int n = clipNear(cam, view.zNear, clipped, bary);
    // clipNear() returns 0, 3 or 4 corners, and 0 means nothing lies beyond the near plane.
    if (n < 3) return;
    ScreenVertex s[4];
    for (int i = 0; i < n; ++i) {
        const double iz = 1.0 / clipped[i].z;
        const double kx = view.orthographic ? view.scale : view.fx * iz;
        const double ky = view.orthographic ? view.scale : view.fy * iz;
        s[i].x = kx * clipped[i].x + view.cx;
        s[i].y = ky * clipped[i].y + view.cy;
        s[i].invZ = view.orthographic ? clipped[i].z : iz;
        for (int k = 0; k < 3; ++k) s[i].weight[k] = bary[i][k] * (view.orthographic ? 1.0 : iz);
    }
    fn(s[0], s[1], s[2]);
    // The clipped outline is convex and in order, so a fan from corner 0 splits it in two.
    if (n == 4) fn(s[0], s[2], s[3]);
}

// Lambert light from the camera, never darker than 30 %.
float shading(const MeshGeometry& meshes, std::size_t t, const View& view)
{
    const std::array<std::uint32_t, 3>& tri = meshes.triangles[t];
    V3 c[3];
    for (int k = 0; k < 3; ++k) {
        const Vek_1_1::Vec3d<float>& X = meshes.vertices[tri[k]];
        c[k] = toCamera(view, X.x, X.y, X.z);
    }
    const float ux = c[1].x - c[0].x, uy = c[1].y - c[0].y, uz = c[1].z - c[0].z;
    const float vx = c[2].x - c[0].x, vy = c[2].y - c[0].y, vz = c[2].z - c[0].z;
    const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    // The sum of the corners points from the camera to the centroid; its length cancels in the
    // division below.
    const float mx = (c[0].x + c[1].x + c[2].x), my = (c[0].y + c[1].y + c[2].y), mz = (c[0].z + c[1].z + c[2].z);
    const float nl = std::sqrt(nx * nx + ny * ny + nz * nz), ml = std::sqrt(mx * mx + my * my + mz * mz);
    // A triangle without area has no normal and gets full light.
    if (!(nl > 0.0f) || !(ml > 0.0f)) return 1.0f;
    // The absolute value lights both sides alike. Seen head-on the result is 1, at 60 degrees 0.3
    // + 0.35 = 0.65, edge-on 0.3.
    return 0.3f + 0.7f * std::abs(nx * mx + ny * my + nz * mz) / (nl * ml);
}

void drawTriangles(const MeshGeometry& meshes, std::uint32_t firstId, const View& view, Frame& frame)
{
    const auto n = static_cast<std::int64_t>(meshes.triangles.size());
    const int w = frame.width, h = frame.height;
    parallel::forEachIndex(static_cast<std::size_t>(n), [&](std::size_t t) {
        // firstId plus the triangle count must fit in 32 bits, or ids would wrap into those of the
        // points.
        const auto id = firstId + static_cast<std::uint32_t>(t);
        screenTriangles(meshes, t, view, [&](const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
            rasterise(a, b, c, w, h, view.orthographic, [&](int x, int y, float z, const double*) {
                if (z >= view.zNear && z <= view.zFar) atomicMin(frame.keys[static_cast<std::size_t>(y) * w + x], keyOf(z, id));
            });
        });
    }, 16);
}

// Must run after drawTriangles() has finished with the same view and firstId, as it only reads the
// keys. A pixel is written just by the triangle whose id it holds, so tasks don't collide.
void colourTriangles(const MeshGeometry& meshes, std::uint32_t firstId, const View& view, Frame& frame)
{
    const auto n = static_cast<std::int64_t>(meshes.triangles.size());
    const int w = frame.width, h = frame.height;
    parallel::forEachIndex(static_cast<std::size_t>(n), [&](std::size_t t) {
        const auto id = firstId + static_cast<std::uint32_t>(t);
        const std::array<std::uint32_t, 3>& tri = meshes.triangles[t];
        const float light = shading(meshes, t, view);
        screenTriangles(meshes, t, view, [&](const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
            rasterise(a, b, c, w, h, view.orthographic, [&](int x, int y, float, const double* weights) {
                const std::size_t pixel = static_cast<std::size_t>(y) * w + x;
                // The second test keeps out an untouched pixel even if the low half of kEmpty
                // matches an id.
                if (static_cast<std::uint32_t>(frame.keys[pixel]) != id || frame.keys[pixel] == Frame::kEmpty) return;
                std::uint8_t* out = &frame.rgba[pixel * 4];
                for (int ch = 0; ch < 3; ++ch) {
                    double v = 0.0;
                    for (int k = 0; k < 3; ++k) v += weights[k] * meshes.colours[tri[k]][ch];
                    out[ch] = static_cast<std::uint8_t>(std::clamp(std::lround(v * light), 0l, 255l));
                }
                out[3] = 255;
            });
        });
    }, 16);
}

} // namespace

// Doesn't clear old contents; render() resets the keys and rewrites the colours.
void Frame::resize(int w, int h)
{
    width = w;
    height = h;
    keys.resize(static_cast<std::size_t>(w) * h);
    rgba.resize(static_cast<std::size_t>(w) * h * 4);
}

// Returns -1 for an empty pixel, which callers must test before using the depth.
float Frame::depthAt(std::size_t pixel) const
{
    const std::uint64_t k = keys[pixel];
    return k == kEmpty ? -1.0f : std::bit_cast<float>(static_cast<std::uint32_t>(k >> 32));
}

void render(const DrawnPoints& points, const MeshGeometry& meshes, const View& view, const Settings& settings,
            Frame& frame)
{
    frame.resize(view.width, view.height);
    const auto pixels = static_cast<std::int64_t>(frame.keys.size());
    std::fill(frame.keys.begin(), frame.keys.end(), Frame::kEmpty);

    // Ids: points first, then triangles (the id space is 32 bits).
    const auto pointCount = static_cast<std::uint32_t>(std::min<std::size_t>(points.size(), 0x7FFFFFFFu));
    drawPoints(points, view, settings, frame);
    // Triangle ids start where the point ids end, so one comparison with pointCount tells them
    // apart.
    drawTriangles(meshes, pointCount, view, frame);

    // Needs the final keys of both drawing passes. Pixels won by a triangle are left alone here
    // and filled by colourTriangles().
    parallel::forEachIndex(static_cast<std::size_t>(pixels), [&](std::size_t i) {
        const std::uint64_t key = frame.keys[i];
        std::uint8_t* out = &frame.rgba[i * 4];
        const auto id = static_cast<std::uint32_t>(key);
        if (key == Frame::kEmpty) {
            out[0] = settings.background[0];
            out[1] = settings.background[1];
            out[2] = settings.background[2];
            // Alpha 0 is what tells background from a drawn pixel of the same colour.
            out[3] = 0;
        } else if (id < pointCount) {
            const std::array<std::uint8_t, 3> c = points.colour(id);
            out[0] = c[0];
            out[1] = c[1];
            out[2] = c[2];
            out[3] = 255;
        }
    }, 4096);
    colourTriangles(meshes, pointCount, view, frame);
}

} // namespace Tamv6m2p4i30t0::raster
