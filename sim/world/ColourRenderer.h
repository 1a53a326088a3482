// Renders what a calibrated camera of the rig sees of a scene: the colour
// image, and the ground truth of every pixel.
//
// Conventions
//   - World frame: the scene's (metres, y down). Rig pose `rigPose`: world to
//     rig, X_rig = R * X_world + t (ScannerRig.h). The camera's own pose is
//     its sensor's extrinsics, rig to camera; camera frame x right, y down,
//     z along the optical axis.
//   - Pixels: centres at integer coordinates (OpenCV's), distorted image
//     coordinates as the sensor's calibration projects them.
//   - Each pixel samples the ray through its centre. Pixels where the
//     surface, the box face or the colour jumps (silhouettes, box edges,
//     marker rings) take the mean of 4 x 4 rays spread over the pixel, so
//     edges are straight and sub-pixel exact; textures are filtered to the
//     pixel's footprint (Texture.h).
//   - Light: uniform and diffuse, so a surface point has the same image
//     value from every viewpoint (brightness constancy between frames). The
//     grey level of a pixel is its colour times ColourExposure::level(), plus
//     noise, saturated to 0..255.
// Thread safety: a renderer is immutable after construction; render and
// truth may run concurrently. They use TBB internally.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "VekCamCal/CameraSensor.h"
#include "sim/world/ScannerRig.h"
#include "sim/world/Scene.h"

namespace sim {

struct ColourExposure {
    double exposureMs = 10.0;
    double gain = 0.0;          // master gain 0..100: the signal times 1 + gain / 25
    double ambientPerMs = 20.0; // grey levels per millisecond on white, at gain 0
    double flashPower = 0.0;    // LED power 0..255 (0: no flash)
    double flashPulseMs = 0.0;  // flash on-time inside the exposure
    double flashPerMs = 25.0;   // grey levels per millisecond of flash at full power on white
    double readNoise = 1.0;     // grey levels, standard deviation
    double shotNoise = 0.02;    // noise variance per grey level of signal
    bool noise = true;          // false: the exact, rounded signal
    std::uint64_t seed = 1;     // noise stream; the same seed gives the same image

    // Grey level of a white (reflectance 1) surface before saturation.
    double level() const;
    // The sensor's signal factor at a master gain of 0..100.
    static double gainFactor(double gain) { return 1.0 + gain / 25.0; }
};

// Ground truth of one view, one value per pixel.
struct ViewTruth {
    cv::Mat depth;    // CV_32F, camera z of the surface point (metres); 0 where the ray meets nothing
    cv::Mat points;   // CV_32FC3, the surface point in world coordinates; NaN where none
    cv::Mat surfaces; // CV_32S, the surface's number (Scene.h); -1 where none
};

struct ColourFrame {
    cv::Mat image;   // CV_8UC3, BGR
    ViewTruth truth; // empty unless asked for
};

class ColourRenderer {
public:
    using Camera = std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor>;

    // Any camera of the rig (the colour camera, an infrared camera, or one
    // of another size). Throws std::invalid_argument for a null camera or an
    // empty image size.
    explicit ColourRenderer(Camera camera);

    ColourFrame render(const Scene& scene, const Pose& rigPose, const ColourExposure& exposure,
                       bool withTruth = false) const;
    // Only the ground truth (one ray per pixel, no colour).
    ViewTruth truth(const Scene& scene, const Pose& rigPose) const;

    const Tamv6m2p4i30t0::CameraSensor& camera() const { return *m_camera; }
    cv::Size size() const { return m_size; }

private:
    struct Samples; // per-pixel results of one cast
    cv::Vec3f rayAt(double x, double y) const; // camera frame, bilinear in the ray table
    void castCentres(const Scene& scene, const Pose& rigPose, bool colour, Samples& out) const;
    void smoothEdges(const Scene& scene, Samples& samples) const;
    ViewTruth truthOf(const Samples& samples) const;

    Camera m_camera;
    cv::Size m_size;
    double m_pixelAngle = 0.0;       // radians per pixel at the centre
    std::vector<cv::Vec3f> m_rays;   // camera frame, unit, row-major
};

// The raw image of a colour sensor with a Bayer filter: one channel per
// pixel, in the layout that cv::COLOR_BayerBG2BGR turns back into BGR.
cv::Mat mosaicBayer(const cv::Mat& bgr);

} // namespace sim
