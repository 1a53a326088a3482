/*
 * Renders a scene root into one reusable frame and turns it into depth and colour buffers, an
 * image or a picked position. update(), renderToImage() and pickAt() share that frame, so each
 * holds m_renderMutex for its whole run. All three go through render(), which rebuilds outdated
 * display content first and then draws under the shared display lock. Frame rows run from the top
 * down, while the grabbed buffers and images run from the bottom up.
 */
#include "Tam3d/OglViewer.h"

#include "DisplayContent.h"
#include "SoftwareRasterizer.h"

#include "Parallel/ParallelRanges.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::Vec3d;

// Static, so all viewers share these two mutexes; update() holds them just for the buffer swap.
std::mutex OglViewer::csDepthGrabber;
std::mutex OglViewer::csRgbGrabber;

namespace {

constexpr int kMaxViewSize = 16384;

// Rounds to the nearest byte: 0.5 becomes 127.5 and then 128.
std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

} // namespace

void iRender3D::setBackgroundColor(const Vec3d<float>& rgb)
{
    std::lock_guard lock(m_mutex);
    m_background = {std::clamp(rgb.x, 0.0f, 1.0f), std::clamp(rgb.y, 0.0f, 1.0f), std::clamp(rgb.z, 0.0f, 1.0f)};
}

Vec3d<float> iRender3D::backgroundColor() const
{
    std::lock_guard lock(m_mutex);
    return m_background;
}

void iRender3D::setPointSize(int pixels)
{
    std::lock_guard lock(m_mutex);
    m_pointPixels = std::max(1, pixels);
    // A positive metre size takes precedence in the rasterizer, so it is cleared to let the pixel
    // size count.
    m_pointMetres = 0.0;
}

void iRender3D::setPointSizeMetres(double metres)
{
    std::lock_guard lock(m_mutex);
    // Zero stands for "use the pixel size"; negative, infinite and NaN sizes end up there too.
    m_pointMetres = std::isfinite(metres) && metres > 0.0 ? metres : 0.0;
}

int iRender3D::pointSize() const
{
    std::lock_guard lock(m_mutex);
    return m_pointPixels;
}

double iRender3D::pointSizeMetres() const
{
    std::lock_guard lock(m_mutex);
    return m_pointMetres;
}

struct OglViewer::Frame : raster::Frame {};

OglViewer::OglViewer(int width, int height, SmartPtr<Object> object)
    : m_width(std::clamp(width, 1, kMaxViewSize)), m_height(std::clamp(height, 1, kMaxViewSize)),
      m_root(new _3Root(std::move(object))), m_layers(new VisibilityManager()), m_display(new VisibilityManager()),
      m_frame(new Frame())
{
    m_pointSettings.setMode(2);
    m_pointSettings.setFloatWord(6, 1.0f);
    rebuildDisplayContent();
}

OglViewer::~OglViewer() { delete m_frame; }

// The words hold raw float bits, so they are copied rather than converted. An index out of range,
// negative ones included, makes at() throw.
float ScanPointSettings::floatWord(int index) const
{
    float v;
    std::memcpy(&v, &words.at(static_cast<std::size_t>(index)), sizeof v);
    return v;
}

void ScanPointSettings::setFloatWord(int index, float value)
{
    std::memcpy(&words.at(static_cast<std::size_t>(index)), &value, sizeof value);
}

void OglViewer::setVisibilityManager(SmartPtr<VisibilityManager> display)
{
    // A null manager leaves the current one in place, but the content is still rebuilt.
    if (display) {
        const double nearDistance = display->getMinDist();
        const double farDistance = display->getMaxDist();
        // Clipping distances are taken over only when 0 < near < far; otherwise the camera keeps
        // its own.
        if (nearDistance > 0.0 && farDistance > nearDistance)
            getCamera()->setClippingDistances(static_cast<float>(nearDistance), static_cast<float>(farDistance));
        // This lock must end with the block, because rebuildDisplayContent() takes the same one
        // exclusively.
        std::unique_lock lock(m_root->displayLock());
        m_display = std::move(display);
    }
    rebuildDisplayContent();
}

SmartPtr<VisibilityManager> OglViewer::getVisibilityManager() const
{
    std::shared_lock lock(m_root->displayLock());
    return m_display;
}

ScanPointSettings OglViewer::getScanPointSettings() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_pointSettings;
}

void OglViewer::setScanPointSettings(const ScanPointSettings& settings)
{
    {
        std::lock_guard lock(m_settingsMutex);
        m_pointSettings = settings;
    }
    // Mode 2 reads a pixel size from word 6, mode 3 a metre size from word 7. Other modes leave
    // the renderer as it is.
    if (settings.mode() == 2) m_renderer.setPointSize(static_cast<int>(std::lround(settings.floatWord(6))));
    if (settings.mode() == 3) {
        // The order matters: setPointSize() resets the metre size, so it has to come first. One
        // pixel is then the fallback if word 7 is not a positive finite number.
        m_renderer.setPointSize(1);
        m_renderer.setPointSizeMetres(settings.floatWord(7));
    }
}

void OglViewer::rebuildDisplayContent()
{
    std::unique_lock lock(m_root->displayLock());
    // Read before building: if the layers change during the build, the stored number is already
    // old and the next rebuildIfStale() builds again.
    m_builtGeneration = m_layers->generation();
    buildDisplayContent(*m_root, *m_layers);
}

void OglViewer::rebuildIfStale()
{
    {
        // The shared lock is released before rebuilding, since it cannot be upgraded to the
        // exclusive one.
        std::shared_lock lock(m_root->displayLock());
        if (m_builtGeneration == m_layers->generation()) return;
    }
    rebuildDisplayContent();
}

void OglViewer::setEnableEffect(int effect, bool enable)
{
    if (effect < 0 || effect >= 32) return;
    // A set bit means disabled, so effect 5 is switched off by setting 32. The atomic operations
    // keep simultaneous changes to other bits from being lost.
    const unsigned bit = 1u << effect;
    if (enable)
        m_disabledEffects.fetch_and(~bit);
    else
        m_disabledEffects.fetch_or(bit);
}

bool OglViewer::isEffectEnabled(int effect) const
{
    if (effect < 0 || effect >= 32) return false;
    return !(m_disabledEffects.load() & (1u << effect));
}

bool OglViewer::startDepthBufferGrabber(int width, int height, bool read)
{
    // A size other than the view's is refused and leaves the grabber's state untouched.
    if (width != m_width || height != m_height) return false;
    // With read false the call still succeeds, but grabbing is off afterwards.
    m_depthGrab.store(read);
    return true;
}

void OglViewer::stopDepthBufferGrabber() { m_depthGrab.store(false); }

bool OglViewer::isDepthBufferGrabberRunning() const { return m_depthGrab.load(); }

bool OglViewer::startRgbBufferGrabber(int width, int height)
{
    if (width != m_width || height != m_height) return false;
    m_rgbGrab.store(true);
    return true;
}

void OglViewer::stopRgbBufferGrabber() { m_rgbGrab.store(false); }

void OglViewer::render(Frame& frame, const Camera::State& cam)
{
    // Has to precede the shared lock below, as a rebuild needs the display lock exclusively.
    rebuildIfStale();
    raster::View view{};
    const Vec3d<double>& z = cam.direction;
    // The rows of R are the camera's right, down and forward axes, with right = down x forward.
    // Looking along (0, 0, 1) with up (0, 1, 0), down is (0, -1, 0) and right is (-1, 0, 0).
    // Direction and up must be perpendicular unit vectors for R to be a rotation.
    const Vec3d<double> y{-cam.up.x, -cam.up.y, -cam.up.z};
    const Vec3d<double> x{y.y * z.z - y.z * z.y, y.z * z.x - y.x * z.z, y.x * z.y - y.y * z.x};
    view.R = {static_cast<float>(x.x), static_cast<float>(x.y), static_cast<float>(x.z),
              static_cast<float>(y.x), static_cast<float>(y.y), static_cast<float>(y.z),
              static_cast<float>(z.x), static_cast<float>(z.y), static_cast<float>(z.z)};
    view.C = {static_cast<float>(cam.position.x), static_cast<float>(cam.position.y), static_cast<float>(cam.position.z)};
    // Focal length in pixels, the same for both axes so that pixels are square: focal 35 with
    // focalWidth 36 and a width of 1800 gives 1750.
    view.fx = view.fy = static_cast<float>(cam.focal * m_width / cam.focalWidth);
    // Integer division puts the centre on a whole pixel; a width of 641 gives 320.
    view.cx = static_cast<float>(m_width / 2);
    view.cy = static_cast<float>(m_height / 2);
    view.zNear = static_cast<float>(cam.nearDistance);
    view.zFar = static_cast<float>(cam.farDistance);
    view.width = m_width;
    view.height = m_height;
    view.orthographic = cam.orthographic;
    view.scale = static_cast<float>(Camera::orthographicScale(cam, m_width));
    raster::Settings settings;
    settings.pointPixels = m_renderer.pointSize();
    settings.pointMetres = m_renderer.pointSizeMetres();
    const Vec3d<float> bg = m_renderer.backgroundColor();
    settings.background = {toByte(bg.x), toByte(bg.y), toByte(bg.z)};
    // Held until drawing ends, because the rasterizer reads the root's points and meshes in place.
    std::shared_lock lock(m_root->displayLock());
    raster::render(drawnPoints(*m_root), m_root->meshes(), view, settings, frame);
    m_renders.fetch_add(1);
}

void OglViewer::update(bool)
{
    std::lock_guard renderLock(m_renderMutex);
    // One camera snapshot serves both drawing and depth conversion, so a camera moved meanwhile
    // cannot mix two sets of clipping distances.
    const Camera::State cam = getCamera()->state();
    render(*m_frame, cam);
    const std::size_t pixels = static_cast<std::size_t>(m_width) * m_height;
    if (m_depthGrab.load()) {
        std::vector<float> depth(pixels);
        parallel::forEachIndex(static_cast<std::size_t>(m_height), [&](std::size_t row) {
            // Flips the rows: in a view 480 high, row 0 goes to row 479. Each task fills a
            // different row, so they need no lock.
            float* out = &depth[(static_cast<std::size_t>(m_height) - 1 - row) * m_width];
            for (int col = 0; col < m_width; ++col) {
                const float z = m_frame->depthAt(row * m_width + col);
                // A negative depth marks an empty pixel, which is reported as 1. Other depths are
                // positive along the view direction and change sign for viewAxisToDepth().
                out[col] = z < 0.0f ? 1.0f
                                    : static_cast<float>(Camera::viewAxisToDepth(-z, cam.nearDistance, cam.farDistance));
            }
        }, 16);
        // Only the swap is locked, so a reader holding this mutex sees a complete buffer. The old
        // buffer is freed after the lock is gone.
        std::lock_guard lock(csDepthGrabber);
        m_depthBuffer.swap(depth);
    }
    if (m_rgbGrab.load()) {
        std::vector<std::uint8_t> rgba(pixels * 4);
        for (int row = 0; row < m_height; ++row)
            std::memcpy(&rgba[static_cast<std::size_t>(m_height - 1 - row) * m_width * 4],
                        &m_frame->rgba[static_cast<std::size_t>(row) * m_width * 4], static_cast<std::size_t>(m_width) * 4);
        std::lock_guard lock(csRgbGrabber);
        m_rgbBuffer.swap(rgba);
    }
}

SmartPtr<Image> OglViewer::renderToImage(bool)
{
    std::lock_guard renderLock(m_renderMutex);
    render(*m_frame, getCamera()->state());
    SmartPtr<Image> image(new Image(m_width, m_height));
    for (int row = 0; row < m_height; ++row)
        std::memcpy(&image->rgba()[static_cast<std::size_t>(m_height - 1 - row) * m_width * 4],
                    &m_frame->rgba[static_cast<std::size_t>(row) * m_width * 4], static_cast<std::size_t>(m_width) * 4);
    return image;
}

// Takes u and v from the top left, the frame's own order, and renders a full frame to answer one
// pixel. Outside the view or on background there is no hit.
std::optional<OglViewer::Hit> OglViewer::pickAt(int u, int v)
{
    if (u < 0 || v < 0 || u >= m_width || v >= m_height) return std::nullopt;
    std::lock_guard renderLock(m_renderMutex);
    const Camera::State cam = getCamera()->state();
    render(*m_frame, cam);
    const std::size_t pixel = static_cast<std::size_t>(v) * m_width + u;
    const std::uint64_t key = m_frame->keys[pixel];
    if (key == raster::Frame::kEmpty) return std::nullopt;
    Hit hit;
    std::copy_n(&m_frame->rgba[pixel * 4], 3, hit.colour.begin());
    // The low half of the key is the id; ids below the point count are points, the rest triangles.
    const auto id = static_cast<std::uint32_t>(key);
    std::shared_lock lock(m_root->displayLock());
    const DrawnPoints points = drawnPoints(*m_root);
    if (id < points.size()) {
        // A point yields its stored position, not the pixel's centre, so splat size and rounding
        // don't shift the result.
        const Vec3d<float>& p = points.position(id);
        hit.position = {p.x, p.y, p.z};
    } else {
        // Triangles have no single position, so the pixel is projected back at its stored depth.
        hit.position = getCamera()->unproject(u, v, m_frame->depthAt(pixel), m_width, m_height);
    }
    return hit;
}

void OglViewer::abortRender()
{
    // Renders run to their end inside update(); waiting for the running one is all there is to abort.
    std::lock_guard renderLock(m_renderMutex);
}

} // namespace Tamv6m2p4i30t0
