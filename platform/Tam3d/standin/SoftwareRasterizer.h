// The z-buffer behind OglViewer: draws a view's points and triangles into a
// frame of keys (camera z and primitive id packed into 64 bits, the smaller
// the nearer) and colours. Rows run top to bottom here; the viewer flips
// them when it hands buffers out.
#pragma once

#include "DisplayContent.h"
#include "Tam3d/DisplayObjects.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Tamv6m2p4i30t0::raster {

// A pinhole camera in root coordinates: x_cam = R * (X - C). An
// orthographic one maps x_cam to u = scale * x + cx, v = scale * y + cy.
struct View {
    std::array<float, 9> R;  // row major; rows: camera x, y, z axes
    std::array<float, 3> C;
    float fx, fy, cx, cy;
    float zNear, zFar;
    int width, height;
    bool orthographic = false;
    float scale = 1.0f;  // pixels per metre of an orthographic view
};

struct Settings {
    int pointPixels = 1;
    double pointMetres = 0.0;
    std::array<std::uint8_t, 3> background{0, 0, 0};
};

struct Frame {
    static constexpr std::uint64_t kEmpty = ~0ull;

    int width = 0;
    int height = 0;
    std::vector<std::uint64_t> keys;   // per pixel, row 0 at the top
    std::vector<std::uint8_t> rgba;    // per pixel, row 0 at the top

    void resize(int w, int h);
    // Camera z of a pixel; negative where nothing was drawn.
    float depthAt(std::size_t pixel) const;
};

void render(const DrawnPoints& points, const MeshGeometry& meshes, const View& view, const Settings& settings,
            Frame& frame);

} // namespace Tamv6m2p4i30t0::raster
