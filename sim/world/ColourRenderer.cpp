/*
 * Ray-casts a scene through a camera into a colour image and per-pixel ground truth. The
 * constructor tabulates one ray per pixel, and later calls only read that table. castCentres()
 * fills a Samples that belongs to the call; render() then has smoothEdges() refine its colours
 * before exposure and noise are applied, while truth() goes straight to truthOf(). Smoothing
 * changes colours alone, so the truth describes the centre ray even at edge pixels. mosaicBayer()
 * is a separate step on a finished image.
 */
#include "sim/world/ColourRenderer.h"

#include "sim/world/Random.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "Parallel/ParallelRanges.h"

namespace sim {

namespace {

constexpr int kSuperSamples = 4;       // per pixel side where edges are smoothed
constexpr float kColourJump = 0.2f;    // a neighbour this different marks an edge pixel
constexpr double kMinFacing = 0.25;    // grazing surfaces filter as if seen at ~75 degrees

const float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

double ColourExposure::level() const
{
    // The flash counts only while the exposure lasts. With the default ambient and flash rates, 10
    // ms of exposure and a 2 ms pulse at power 255 give 200 + 50 = 250, and gain 25 doubles that
    // to 500, which saturates later.
    const double light = ambientPerMs * exposureMs + flashPerMs * (flashPower / 255.0) * std::min(flashPulseMs, exposureMs);
    return light * gainFactor(gain);
}

// Per-pixel results of the centre rays.
struct ColourRenderer::Samples {
    cv::Vec3d origin;                // camera centre, world
    cv::Matx33d toWorld;             // camera to world rotation
    std::vector<double> distance;    // along the unit ray; infinite where nothing is hit
    std::vector<int> surface;        // -1 where nothing is hit
    std::vector<std::int8_t> face;
    std::vector<cv::Vec3f> colours;  // empty unless colour was asked for
};

ColourRenderer::ColourRenderer(Camera camera) : m_camera(std::move(camera))
{
    if (!m_camera)
        throw std::invalid_argument("the renderer needs a camera");
    m_size = m_camera->imageSize();
    if (m_size.width <= 0 || m_size.height <= 0)
        throw std::invalid_argument("the camera has no image size");
    cv::Mat K, D;
    m_camera->getBestFitCVModel(K, D);
    // The inverse focal length in pixels, used only to size texture footprints. The rays
    // themselves come from rayReconstruction(), not from this fitted model.
    m_pixelAngle = 1.0 / K.at<double>(0, 0);

    m_rays.resize(static_cast<std::size_t>(m_size.area()));
    parallel::forEachRange(static_cast<std::size_t>(m_size.height), [&](std::size_t begin, std::size_t end) {
        // Scratch buffers are made per range, so threads share nothing but m_rays, where each
        // writes its own rows.
        std::vector<cv::Point2d> pixels(static_cast<std::size_t>(m_size.width));
        std::vector<cv::Point3d> directions;
        for (int y = static_cast<int>(begin); y != static_cast<int>(end); ++y) {
            for (int x = 0; x < m_size.width; ++x)
                pixels[static_cast<std::size_t>(x)] = cv::Point2d(x, y);
            m_camera->rayReconstruction(pixels, directions, false);
            cv::Vec3f* row = &m_rays[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_size.width)];
            for (int x = 0; x < m_size.width; ++x) {
                const cv::Point3d& d = directions[static_cast<std::size_t>(x)];
                row[x] = cv::Vec3f(static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z));
            }
        }
    });
}

cv::Vec3f ColourRenderer::rayAt(double x, double y) const
{
    // Samples beyond the outer pixel centres, such as x = -0.375 in column 0, take the border ray.
    const double cx = std::clamp(x, 0.0, m_size.width - 1.0), cy = std::clamp(y, 0.0, m_size.height - 1.0);
    // Stopping at width - 2 keeps a right-hand neighbour: at x = 639 of 640, x0 = 638 and fx = 1
    // select column 639 exactly. An image one pixel wide uses x1 = x0.
    const int x0 = std::clamp(static_cast<int>(cx), 0, std::max(0, m_size.width - 2));
    const int y0 = std::clamp(static_cast<int>(cy), 0, std::max(0, m_size.height - 2));
    const int x1 = std::min(x0 + 1, m_size.width - 1), y1 = std::min(y0 + 1, m_size.height - 1);
    const auto fx = static_cast<float>(cx - x0), fy = static_cast<float>(cy - y0);
    const auto at = [&](int px, int py) {
        return m_rays[static_cast<std::size_t>(py) * static_cast<std::size_t>(m_size.width) + static_cast<std::size_t>(px)];
    };
    const cv::Vec3f top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
    const cv::Vec3f bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
    // A blend of unit vectors is shorter than 1, so the length is restored.
    return cv::normalize(top * (1 - fy) + bottom * fy);
}

void ColourRenderer::castCentres(const Scene& scene, const Pose& rigPose, bool colour, Samples& out) const
{
    const Pose rigToWorld = rigPose.inverse();
    // The sensor's rotation is rig to camera; its transpose leads back to the rig, and the rig
    // pose's inverse from there to the world.
    out.toWorld = rigToWorld.R * m_camera->rotation().t();
    out.origin = rigToWorld.apply(m_camera->center());
    const std::size_t n = m_rays.size();
    // Pixels that hit nothing keep these defaults, because the loop skips them. Surface -1 is the
    // mark that truthOf() tests.
    out.distance.assign(n, std::numeric_limits<double>::infinity());
    out.surface.assign(n, -1);
    out.face.assign(n, 0);
    out.colours.assign(colour ? n : 0, cv::Vec3f(0, 0, 0));
    parallel::forEachRange(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i != end; ++i) {
            // The unit length makes hit.distance metres along the ray, which truthOf() relies on.
            const cv::Vec3d d = cv::normalize(out.toWorld * cv::Vec3d(m_rays[i]));
            const Hit hit = scene.intersect(out.origin, d);
            if (!hit.valid())
                continue;
            out.distance[i] = hit.distance;
            out.surface[i] = hit.surface;
            out.face[i] = static_cast<std::int8_t>(hit.face);
            if (colour) {
                // The width a pixel covers on the surface, stretched by its slant. At 2 m with
                // 1/500 rad per pixel and a facing of 0.5 that is 2 / 500 / 0.5 = 8 mm. kMinFacing
                // caps the stretch at 4 times, so a grazing hit cannot divide by nearly 0.
                const double footprint = hit.distance * m_pixelAngle / std::max(std::abs(hit.normal.dot(d)), kMinFacing);
                out.colours[i] = scene.colour(hit, footprint);
            }
        }
    }, 1024);
}

// Needs Samples cast with colour, since it reads colours for each pixel. A first pass marks the
// edges and a second recasts only the marked pixels, so the cost of 16 rays falls on few pixels
// when edges are sparse.
void ColourRenderer::smoothEdges(const Scene& scene, Samples& s) const
{
    const int w = m_size.width, h = m_size.height;
    const auto index = [w](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x); };
    const auto differs = [&](std::size_t a, std::size_t b) {
        if (s.surface[a] != s.surface[b] || s.face[a] != s.face[b])
            return true;
        const cv::Vec3f d = s.colours[a] - s.colours[b];
        return std::max({std::abs(d[0]), std::abs(d[1]), std::abs(d[2])}) > kColourJump;
    };
    // char rather than bool: vector<bool> packs several flags into one byte, and threads writing
    // neighbouring flags would race.
    std::vector<char> edge(s.surface.size(), 0);
    parallel::forEachRange(static_cast<std::size_t>(h), [&](std::size_t begin, std::size_t end) {
        for (int y = static_cast<int>(begin); y != static_cast<int>(end); ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = index(x, y);
                // The range checks come first in each pair, so index() is never asked for a pixel
                // outside the image. A jump marks the pixels on both sides of it.
                edge[i] = (x > 0 && differs(i, index(x - 1, y))) || (x + 1 < w && differs(i, index(x + 1, y))) ||
                          (y > 0 && differs(i, index(x, y - 1))) || (y + 1 < h && differs(i, index(x, y + 1)));
            }
    });
    // Starts as a copy, so unmarked pixels keep the colour of their centre ray.
    std::vector<cv::Vec3f> smoothed(s.colours);
    parallel::forEachRange(static_cast<std::size_t>(h), [&](std::size_t begin, std::size_t end) {
        for (int y = static_cast<int>(begin); y != static_cast<int>(end); ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = index(x, y);
                if (!edge[i])
                    continue;
                cv::Vec3f sum(0, 0, 0);
                for (int j = 0; j < kSuperSamples; ++j)
                    for (int k = 0; k < kSuperSamples; ++k) {
                        // Four offsets per axis, -0.375, -0.125, 0.125 and 0.375, spread evenly
                        // about the pixel centre.
                        const double px = x + (k + 0.5) / kSuperSamples - 0.5, py = y + (j + 0.5) / kSuperSamples - 0.5;
                        const cv::Vec3d d = cv::normalize(s.toWorld * cv::Vec3d(rayAt(px, py)));
                        const Hit hit = scene.intersect(s.origin, d);
                        // A miss adds black but still counts in the divisor of 16, so a silhouette
                        // with 4 hits keeps a quarter of the surface colour.
                        if (!hit.valid())
                            continue;
                        // Each ray stands for a quarter of the pixel's width, so the texture is
                        // filtered that much less; the mean over 16 rays does the rest.
                        const double footprint = hit.distance * m_pixelAngle / kSuperSamples /
                                                 std::max(std::abs(hit.normal.dot(d)), kMinFacing);
                        sum += scene.colour(hit, footprint);
                    }
                smoothed[i] = sum * (1.0f / (kSuperSamples * kSuperSamples));
            }
    });
    s.colours.swap(smoothed);
}

ViewTruth ColourRenderer::truthOf(const Samples& s) const
{
    const cv::Size size = m_size;
    const std::vector<cv::Vec3f>& rays = m_rays;
    ViewTruth t;
    t.depth.create(size, CV_32F);
    t.points.create(size, CV_32FC3);
    t.surfaces.create(size, CV_32S);
    parallel::forEachRange(static_cast<std::size_t>(size.height), [&](std::size_t begin, std::size_t end) {
        for (int y = static_cast<int>(begin); y != static_cast<int>(end); ++y) {
            auto* depth = t.depth.ptr<float>(y);
            auto* points = t.points.ptr<cv::Vec3f>(y);
            auto* surfaces = t.surfaces.ptr<int>(y);
            for (int x = 0; x < size.width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) +
                                      static_cast<std::size_t>(x);
                surfaces[x] = s.surface[i];
                if (s.surface[i] < 0) {
                    depth[x] = 0.0f;
                    points[x] = cv::Vec3f(kNaN, kNaN, kNaN);
                    continue;
                }
                // Brought back to unit length in double, because the table holds floats and the
                // distance was measured along a unit ray.
                const cv::Vec3d ray = cv::normalize(cv::Vec3d(rays[i]));
                // Depth is the z part of the range: a ray (0.6, 0, 0.8) hit at 2 m has depth 1.6
                // m.
                depth[x] = static_cast<float>(s.distance[i] * ray[2]);
                const cv::Vec3d p = s.origin + s.distance[i] * (s.toWorld * ray);
                points[x] = cv::Vec3f(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
            }
        }
    });
    return t;
}

ViewTruth ColourRenderer::truth(const Scene& scene, const Pose& rigPose) const
{
    Samples s;
    castCentres(scene, rigPose, false, s);
    return truthOf(s);
}

ColourFrame ColourRenderer::render(const Scene& scene, const Pose& rigPose, const ColourExposure& exposure,
                                   bool withTruth) const
{
    Samples s;
    castCentres(scene, rigPose, true, s);
    smoothEdges(scene, s);

    ColourFrame frame;
    frame.image.create(m_size, CV_8UC3);
    const double level = exposure.level();
    parallel::forEachRange(static_cast<std::size_t>(m_size.height), [&](std::size_t begin, std::size_t end) {
        for (int y = static_cast<int>(begin); y != static_cast<int>(end); ++y) {
            // A generator per row, seeded by the row number, makes the noise independent of how
            // the rows are shared among threads.
            cv::RNG rng(hashKey(exposure.seed, y));
            auto* out = frame.image.ptr<cv::Vec3b>(y);
            const cv::Vec3f* in = &s.colours[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_size.width)];
            for (int x = 0; x < m_size.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    double v = level * in[x][c];
                    // Noise variances add: at v = 200 with the defaults, sqrt(1 + 0.02 * 200) =
                    // 2.24 grey levels. It is applied before rounding, so saturated pixels are
                    // clipped with their noise.
                    if (exposure.noise)
                        v += std::sqrt(exposure.readNoise * exposure.readNoise + exposure.shotNoise * std::max(0.0, v)) *
                             rng.gaussian(1.0);
                    out[x][c] = cv::saturate_cast<std::uint8_t>(v);
                }
        }
    });
    // Reuses the centre rays already cast, so truth and image belong to the same pose without a
    // second cast.
    if (withTruth)
        frame.truth = truthOf(s);
    return frame;
}

cv::Mat mosaicBayer(const cv::Mat& bgr)
{
    if (bgr.type() != CV_8UC3)
        throw std::invalid_argument("the Bayer mosaic takes an 8-bit BGR image");
    // R G / G B from the top-left corner: OpenCV names this layout BayerBG.
    cv::Mat raw(bgr.size(), CV_8UC1);
    for (int y = 0; y < bgr.rows; ++y) {
        const auto* in = bgr.ptr<cv::Vec3b>(y);
        auto* out = raw.ptr<std::uint8_t>(y);
        for (int x = 0; x < bgr.cols; ++x) {
            // Indices into BGR: 2 is red, 1 green, 0 blue. Pixel (0, 0) keeps red, (1, 0) and (0,
            // 1) green, (1, 1) blue.
            const int channel = y % 2 == 0 ? (x % 2 == 0 ? 2 : 1) : (x % 2 == 0 ? 1 : 0);
            out[x] = in[x][channel];
        }
    }
    return raw;
}

} // namespace sim
