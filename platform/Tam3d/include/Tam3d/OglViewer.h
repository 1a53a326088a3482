// The host's 3-D viewer behind a view: it draws the display content of its
// root object (DisplayObjects.h) through its camera (Camera.h) into a frame
// of the view's size, and hands the result out as an image, as a depth
// buffer and as an RGBA buffer.
//
// Rendering: a software z-buffer, deterministic and without a GPU or a
// display, in the camera's projection (perspective or orthographic). Points are drawn as square splats (pointSize pixels wide, or
// pointSizeMetres wide at their distance), meshes as triangles with
// perspective-correct depth, lit from the camera. A pixel shows the nearest
// primitive between the clipping distances (ties go to the earlier one);
// where nothing is drawn the background colour shows, with alpha 0 and depth 1.
//
// Buffers: every buffer handed out has the bottom image row first, as an
// OpenGL viewer reads them back. The depth buffer holds one float per pixel
// in the camera's depth-buffer scale (Camera::depthToViewAxis converts it);
// the RGBA buffer four bytes per pixel. A grabber started for the view's
// size is filled by every render while it runs; it is read under the
// viewer's static lock of that buffer (csDepthGrabber, csRgbGrabber).
//
// Threads: any thread may render; renders of one viewer run one at a time
// and take the display read lock, content rebuilds the write lock. update()
// renders before it returns, so waitForRenderSleep has nothing to wait for.
#pragma once

#include "Tam3d/DisplayObjects.h"
#include "Tam3d/Image.h"
#include "Tam3d/VisibilityManager.h"
#include "VekBase/SmartPtr.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace Tamv6m2p4i30t0 {

// Settings of the viewer's renderer.
class iRender3D {
public:
    // Background colour, red, green, blue in [0, 1] (clamped).
    void setBackgroundColor(const Vek_1_1::Vec3d<float>& rgb);
    Vek_1_1::Vec3d<float> backgroundColor() const;
    // Point splats: a width in pixels (at least 1), or, when metres > 0, a
    // width in metres at the point's distance (never below 1 pixel).
    void setPointSize(int pixels);
    void setPointSizeMetres(double metres);
    int pointSize() const;
    double pointSizeMetres() const;

private:
    mutable std::mutex m_mutex;
    Vek_1_1::Vec3d<float> m_background{0.0f, 0.0f, 0.0f};
    int m_pointPixels = 1;
    double m_pointMetres = 0.0;
};

// The host's record of how scan points are drawn: 17 words of 32 bits.
// Word 0 is the mode: 2 draws splats of word 6 pixels (a float), 3 splats of
// word 7 metres (a float). Other words are the host's and only kept.
struct ScanPointSettings {
    std::array<std::uint32_t, 17> words{};

    int mode() const { return static_cast<int>(words[0]); }
    void setMode(int mode) { words[0] = static_cast<std::uint32_t>(mode); }
    float floatWord(int index) const;
    void setFloatWord(int index, float value);
};

// The viewer's drawing settings; the idle delay is the time (ms) the host
// waits after the last change before it draws in full detail.
struct Draw3dInfo {
    std::atomic<int> idleDelayTime{0};
};

class OglViewer : public Vek_1_1::RefCounted {
public:
    static std::mutex csDepthGrabber;
    static std::mutex csRgbGrabber;

    // A viewer of width x height pixels (both clamped to 1 .. 16384)
    // showing `object`, its content built at once with every layer visible.
    OglViewer(int width, int height, Vek_1_1::SmartPtr<Object> object);
    ~OglViewer() override;

    int getViewSizeX() const { return m_width; }
    int getViewSizeY() const { return m_height; }
    _3Root* getRoot() const { return m_root.get(); }
    Vek_1_1::SmartPtr<Camera> getCamera() const { return m_root->getCamera(); }
    iRender3D* getRenderer3D() { return &m_renderer; }

    // The layers this viewer shows. Changes take effect at the next render.
    VisibilityManager* getLayerVisibility() const { return m_layers.get(); }
    // Installs the display's visibility (cameras, positions, drawing
    // distances) and rebuilds the content. Distances with 0 < min < max
    // become the camera's clipping distances.
    void setVisibilityManager(Vek_1_1::SmartPtr<VisibilityManager> display);
    Vek_1_1::SmartPtr<VisibilityManager> getVisibilityManager() const;

    Draw3dInfo& getDraw3dInfo() { return m_draw; }
    // The point drawing record; a new one takes effect at the next render
    // (mode 2 and 3 set the renderer's splat size, other modes leave it).
    ScanPointSettings getScanPointSettings() const;
    void setScanPointSettings(const ScanPointSettings& settings);
    // Takes a new snapshot of the root object's content.
    void rebuildDisplayContent();

    // Host switches a software renderer has no use for; kept and reported.
    void setEnableIncrementalRendering(bool enable) { m_incremental = enable; }
    bool isIncrementalRenderingEnabled() const { return m_incremental; }
    void setEnableEffect(int effect, bool enable);
    bool isEffectEnabled(int effect) const;

    // Grabbers: false (nothing started) unless the size is the view's.
    bool startDepthBufferGrabber(int width, int height, bool read);
    void stopDepthBufferGrabber();
    bool isDepthBufferGrabberRunning() const;
    // The last grabbed depth buffer (read under csDepthGrabber); empty before the first.
    const std::vector<float>& depthBuffer() const { return m_depthBuffer; }
    bool startRgbBufferGrabber(int width, int height);
    void stopRgbBufferGrabber();
    const std::vector<std::uint8_t>& rgbBuffer() const { return m_rgbBuffer; }

    // Renders the current content through the current camera and fills the
    // running grabbers. The flag (a complete render) is always true here.
    void update(bool complete = true);
    // True: a render never outlives update().
    bool waitForRenderSleep(bool) { return true; }
    // Renders and returns the picture.
    Vek_1_1::SmartPtr<Image> renderToImage(bool withOverlays = false);
    // What pixel (u, v) shows (u from the left, v from the top row): the
    // point drawn there (a splat's own point) or the surface point under the
    // pixel centre, and the colour drawn; nothing where the background shows
    // or outside the view. Renders first.
    struct Hit {
        Vek_1_1::Vec3d<double> position;
        std::array<std::uint8_t, 3> colour{};
    };
    std::optional<Hit> pickAt(int u, int v);
    // Stops a running render: the next render starts anew.
    void abortRender();
    int renderCount() const { return m_renders.load(); }

private:
    struct Frame;
    void render(Frame& frame, const Camera::State& camera);
    void rebuildIfStale();

    const int m_width;
    const int m_height;
    Vek_1_1::SmartPtr<_3Root> m_root;
    Vek_1_1::SmartPtr<VisibilityManager> m_layers;
    Vek_1_1::SmartPtr<VisibilityManager> m_display;
    std::uint64_t m_builtGeneration = ~0ull;
    iRender3D m_renderer;
    Draw3dInfo m_draw;
    mutable std::mutex m_settingsMutex;
    ScanPointSettings m_pointSettings;
    std::atomic<bool> m_incremental{true};
    std::atomic<unsigned> m_disabledEffects{0};
    std::mutex m_renderMutex;
    Frame* m_frame;
    std::atomic<bool> m_depthGrab{false};
    std::atomic<bool> m_rgbGrab{false};
    std::vector<float> m_depthBuffer;
    std::vector<std::uint8_t> m_rgbBuffer;
    std::atomic<int> m_renders{0};
};

} // namespace Tamv6m2p4i30t0
