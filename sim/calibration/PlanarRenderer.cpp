/*
 * Renders flat printed boards through a camera model and turns the reflectance into noisy grey or
 * colour images. The constructor undistorts every pixel corner once into a ray; render brings the
 * boards into the camera's frame, casts the corner rays, and lets the four hits around a pixel
 * choose between one value, interpolated board points and a ray per sample. observeMarks takes no
 * part in the rendering: it projects the mark centres directly, as exact positions to compare
 * with. The exposure functions work on a finished reflectance image, the colour one by running the
 * grey one per channel.
 */
#include "sim/calibration/PlanarRenderer.h"

#include "sim/world/Random.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "Parallel/ParallelRanges.h"

namespace sim {

namespace {

// A board in the camera's frame.
struct BoardInCamera {
    const BoardLayout* layout;
    // The axes are the columns of the board's rotation, so they have unit length and a dot product
    // with them gives metres on the board.
    cv::Vec3d origin, ex, ey, ez; // board origin and axes
};

// What a ray meets: the board (index, -1 for none), its side and the board point.
struct RayHit {
    // The side and the board point mean something only when this is not -1.
    int board = -1;
    bool front = true;
    cv::Point2d uv{0, 0};
};

// Applies b first, then a.
Pose compose(const Pose& a, const Pose& b) { return {a.R * b.R, a.R * b.t + a.t}; }

// Meets the ray with each board's plane. Example: a board at (0, 0, 2) with unrotated axes and the
// ray (0.1, 0) give denom 1, s = 2 and the board point (0.2, 0).
RayHit cast(const std::vector<BoardInCamera>& boards, const cv::Vec2d& ray)
{
    const cv::Vec3d r(ray[0], ray[1], 1.0);
    RayHit best;
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t b = 0; b < boards.size(); ++b) {
        const BoardInCamera& board = boards[b];
        const double denom = board.ez.dot(r);
        // The ray runs along the plane, and the division below would blow up.
        if (std::abs(denom) < 1e-12)
            continue;
        const double s = board.ez.dot(board.origin) / denom;
        // The ray has z = 1, so s is the depth of the hit. The negated test also drops NaN, and of
        // two boards at the same depth the earlier in the list wins.
        if (!(s > 0) || s >= nearest)
            continue;
        const cv::Vec3d q = s * r - board.origin;
        const cv::Point2d uv(board.ex.dot(q), board.ey.dot(q));
        if (!board.layout->outline.contains(uv))
            continue;
        // Set only after the outline test, so a nearer plane that the ray passes outside its board
        // does not hide a board behind it.
        nearest = s;
        // The printed side is seen when the board's z axis points away from the camera;
        // observeMarks relies on the same rule.
        best = {static_cast<int>(b), denom > 0, uv};
    }
    return best;
}

// `a` runs from c00 to c10 along the row, `b` from c00 to c01 down the column. The weights add up
// to 1, and a = b = 0.5 gives the mean of the four.
template <class T>
T bilinear(const T& c00, const T& c10, const T& c01, const T& c11, double a, double b)
{
    return c00 * ((1 - a) * (1 - b)) + c10 * (a * (1 - b)) + c01 * ((1 - a) * b) + c11 * (a * b);
}

// Depends on the row and not on the thread that works on it, which is what makes the noise
// repeatable.
std::uint64_t rowSeed(std::uint64_t seed, int channel, int row) { return hashKey(seed, channel, row); }

} // namespace

PlanarRenderer::PlanarRenderer(Camera camera, int supersampling) : m_camera(std::move(camera)), m_samples(supersampling)
{
    // The parameter has been moved from by now, so the member is the one to test.
    if (!m_camera || m_camera->imageSize().area() <= 0)
        throw std::invalid_argument("a planar renderer needs a camera with an image size");
    if (supersampling < 1 || supersampling > 16)
        throw std::invalid_argument("supersampling is 1 to 16 samples per pixel side");
    m_size = m_camera->imageSize();
    // One more corner than pixels in each direction. Pixel (x, y) has its corners at y * cols + x,
    // the next index, and the same two plus cols; render depends on this layout.
    const int cols = m_size.width + 1;
    m_corners.resize(static_cast<std::size_t>(cols * (m_size.height + 1)));
    parallel::forEachRange(static_cast<std::size_t>(m_size.height + 1), [&](std::size_t begin, std::size_t end) {
        // Declared inside the range so that threads do not share the buffers; they are reused from
        // row to row.
        std::vector<cv::Point2d> pixels(static_cast<std::size_t>(cols)), normalised;
        for (std::size_t y = begin; y != end; ++y) {
            // Pixel centres lie at integers, so the first corner is at -0.5 and the last at width
            // - 0.5.
            for (int x = 0; x < cols; ++x)
                pixels[static_cast<std::size_t>(x)] = {x - 0.5, static_cast<double>(y) - 0.5};
            m_camera->undistortPoints(pixels, normalised);
            for (int x = 0; x < cols; ++x)
                m_corners[y * static_cast<std::size_t>(cols) + static_cast<std::size_t>(x)] = {
                    normalised[static_cast<std::size_t>(x)].x, normalised[static_cast<std::size_t>(x)].y};
        }
    }, 16);
}

cv::Mat PlanarRenderer::render(const std::vector<PlacedBoard>& boards, const Pose& worldToRig, float background,
                               float back) const
{
    const Pose rigToCamera{m_camera->rotation(), m_camera->translation()};
    std::vector<BoardInCamera> inCamera;
    for (const PlacedBoard& b : boards) {
        if (!b.layout)
            throw std::invalid_argument("a placed board without a layout");
        // Board to world, world to rig, rig to camera, read from the right.
        const Pose p = compose(rigToCamera, compose(worldToRig, b.boardToWorld));
        inCamera.push_back({b.layout, p.t, {p.R(0, 0), p.R(1, 0), p.R(2, 0)}, {p.R(0, 1), p.R(1, 1), p.R(2, 1)},
                            {p.R(0, 2), p.R(1, 2), p.R(2, 2)}});
    }
    const int cols = m_size.width + 1;
    // Neighbouring pixels share corners, so casting them beforehand costs about one ray per pixel
    // instead of four.
    std::vector<RayHit> corners(m_corners.size());
    parallel::forEachRange(corners.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i != end; ++i)
            corners[i] = cast(inCamera, m_corners[i]);
    }, 4096);

    const auto valueOf = [&](const RayHit& h) -> float {
        if (h.board < 0)
            return background;
        if (!h.front)
            return back;
        return inCamera[static_cast<std::size_t>(h.board)].layout->reflectance(h.uv);
    };
    const double step = 1.0 / m_samples;
    cv::Mat image(m_size, CV_32F);
    parallel::forEachRange(static_cast<std::size_t>(m_size.height), [&](std::size_t begin, std::size_t end) {
        for (int y = static_cast<int>(begin); y != static_cast<int>(end); ++y) {
            float* row = image.ptr<float>(y);
            for (int x = 0; x < m_size.width; ++x) {
                const std::size_t i00 = static_cast<std::size_t>(y * cols + x), i01 = i00 + static_cast<std::size_t>(cols);
                const RayHit &c00 = corners[i00], &c10 = corners[i00 + 1], &c01 = corners[i01], &c11 = corners[i01 + 1];
                // The side counts as well as the board: where it differs between corners, the
                // pixel cannot be interpolated on one face.
                const bool oneBoard = c00.board == c10.board && c00.board == c01.board && c00.board == c11.board &&
                                      c00.front == c10.front && c00.front == c01.front && c00.front == c11.front;
                // Background and back sides have a single value, so no samples are needed.
                if (oneBoard && (c00.board < 0 || !c00.front)) {
                    row[x] = valueOf(c00);
                    continue;
                }
                if (oneBoard) {
                    // One board over the whole pixel: board points interpolate bilinearly.
                    const BoardLayout& layout = *inCamera[static_cast<std::size_t>(c00.board)].layout;
                    const cv::Point2d centre = (c00.uv + c10.uv + c01.uv + c11.uv) * 0.25;
                    double reach = 0;
                    // The largest distance to a corner is the radius of a circle that covers every
                    // interpolated point of the pixel. For a square of 1 mm on the board it is
                    // 0.71 mm.
                    for (const RayHit* c : {&c00, &c10, &c01, &c11})
                        reach = std::max(reach, cv::norm(c->uv - centre));
                    if (const std::optional<float> uniform = layout.uniformReflectance(centre, reach)) {
                        row[x] = *uniform;
                        continue;
                    }
                    double sum = 0;
                    // Samples sit at the centres of a regular grid, with 8 per side at 0.0625,
                    // 0.1875 up to 0.9375. The interpolated board points spare a cast for each.
                    for (int j = 0; j < m_samples; ++j)
                        for (int i = 0; i < m_samples; ++i)
                            sum += layout.reflectance(bilinear(c00.uv, c10.uv, c01.uv, c11.uv, (i + 0.5) * step, (j + 0.5) * step));
                    row[x] = static_cast<float>(sum / (m_samples * m_samples));
                    continue;
                }
                // Boards or sides meet inside the pixel: cast every sample.
                const cv::Vec2d &r00 = m_corners[i00], &r10 = m_corners[i00 + 1], &r01 = m_corners[i01],
                                &r11 = m_corners[i01 + 1];
                double sum = 0;
                // Each sample finds its own board, side or the background. If 16 of 64 samples
                // meet a background of 0.25 and 48 meet paper of 0.8, the pixel becomes 0.6625.
                for (int j = 0; j < m_samples; ++j)
                    for (int i = 0; i < m_samples; ++i)
                        sum += valueOf(cast(inCamera, bilinear(r00, r10, r01, r11, (i + 0.5) * step, (j + 0.5) * step)));
                row[x] = static_cast<float>(sum / (m_samples * m_samples));
            }
        }
    }, 8);
    return image;
}

// Returns an entry for every mark in the layout's order, seen or not, so callers must look at
// `seen` before using a pixel. The layout must not be null. Other boards that might cover a mark
// are not considered.
std::vector<MarkImage> observeMarks(const Tamv6m2p4i30t0::CameraSensor& camera, const PlacedBoard& board,
                                    const Pose& worldToRig)
{
    cv::Mat K, D;
    camera.getBestFitCVModel(K, D);
    // Used for the margin alone, where the larger focal length gives the more cautious value. The
    // pixels come from the camera's own projection.
    const double focal = std::max(K.at<double>(0, 0), K.at<double>(1, 1));
    const Pose boardToRig = compose(worldToRig, board.boardToWorld);
    const Pose rigToCamera{camera.rotation(), camera.translation()};
    const Pose boardToCamera = compose(rigToCamera, boardToRig);
    const cv::Vec3d ez(boardToCamera.R(0, 2), boardToCamera.R(1, 2), boardToCamera.R(2, 2));
    std::vector<cv::Point3d> inRig;
    for (const BoardMark& m : board.layout->marks()) {
        const cv::Vec3d p = boardToRig.apply({m.centre.x, m.centre.y, 0.0});
        inRig.emplace_back(p[0], p[1], p[2]);
    }
    std::vector<cv::Point2d> pixels;
    camera.projectPoints(inRig, pixels, true, false);
    const cv::Size size = camera.imageSize();
    std::vector<MarkImage> out;
    for (std::size_t k = 0; k < pixels.size(); ++k) {
        const BoardMark& m = board.layout->marks()[k];
        const cv::Vec3d c = boardToCamera.apply({m.centre.x, m.centre.y, 0.0});
        const cv::Point2d& u = pixels[k];
        // The printed mark's image reaches about its extent times focal over depth (plus blur) from the centre.
        const double margin = c[2] > 0 ? m.extent() * focal / c[2] + 2.0 : 0.0;
        const bool seen = c[2] > 0 && ez.dot(c) > 0 && u.x >= margin && u.y >= margin &&
                          u.x <= size.width - 1 - margin && u.y <= size.height - 1 - margin;
        out.push_back({board.layout->id, m.role, m.id, u, seen});
    }
    return out;
}

cv::Mat exposeGrey(const cv::Mat& reflectance, const GreyExposure& exposure, const cv::Mat& light)
{
    CV_Assert(reflectance.type() == CV_32F && (light.empty() || (light.type() == CV_32F && light.size() == reflectance.size())));
    // The product is a new matrix, so the caller's reflectance stays unchanged.
    cv::Mat signal = reflectance * exposure.level;
    if (!light.empty())
        signal += signal.mul(light);
    // The extra light is blurred with the print, while the noise comes later and stays independent
    // from pixel to pixel. The empty size lets OpenCV derive the kernel from sigma.
    if (exposure.blurSigma > 0)
        cv::GaussianBlur(signal, signal, cv::Size(), exposure.blurSigma, exposure.blurSigma, cv::BORDER_REPLICATE);
    cv::Mat out(signal.size(), CV_8U);
    parallel::forEachRange(static_cast<std::size_t>(signal.rows), [&](std::size_t begin, std::size_t end) {
        for (int y = static_cast<int>(begin); y != static_cast<int>(end); ++y) {
            cv::RNG rng(rowSeed(exposure.seed, 0, y));
            const float* in = signal.ptr<float>(y);
            auto* o = out.ptr<std::uint8_t>(y);
            for (int x = 0; x < signal.cols; ++x) {
                const double s = in[x];
                // Variances add. With the default noise values a signal of 200 gives sqrt(4 + 4),
                // about 2.8 grey levels. The max keeps a negative signal from making the root's
                // argument negative.
                const double sd = std::sqrt(exposure.readNoise * exposure.readNoise + exposure.shotNoise * std::max(0.0, s));
                o[x] = cv::saturate_cast<std::uint8_t>(s + sd * rng.gaussian(1.0));
            }
        }
    });
    return out;
}

// Planes are in BGR order, so colour[0] scales blue. No extra light is passed on.
cv::Mat exposeColour(const cv::Mat& reflectance, const GreyExposure& exposure, const cv::Vec3d& colour)
{
    std::vector<cv::Mat> planes(3);
    for (int c = 0; c < 3; ++c) {
        GreyExposure e = exposure;
        e.level = exposure.level * colour[c];
        // Each plane gets its own seed; with a shared one all three would draw the same noise and
        // it would show up as grey.
        e.seed = hashKey(exposure.seed, c + 1);
        planes[static_cast<std::size_t>(c)] = exposeGrey(reflectance, e);
    }
    cv::Mat bgr;
    cv::merge(planes, bgr);
    return bgr;
}

} // namespace sim
