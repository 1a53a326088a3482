// Procedural colour textures of the simulated world's surfaces.
//
// A texture gives the reflectance colour (BGR, each 0..1) of a surface point
// from the point's coordinates in the surface's own frame, in metres. It is a
// pure function of (texture, key, coordinates, footprint): no state, no
// storage, the same colour on every call and thread.
//
//   Noise    value noise of several octaves, the coarsest of wavelength
//            `wavelength`, each next one half as long down to 1 mm, over a
//            lattice hashed with the key: nowhere periodic. Two hues picked
//            from the key are blended by a slower noise; the octaves set the
//            brightness. Gives corners and optical flow everywhere.
//   Tiled    the same kind of noise inside a square of edge `period` that
//            repeats without seams: a repetitive pattern.
//   Uniform  one colour.
//
// Footprint: the size of the surface patch one image pixel covers (metres).
// Octaves shorter than about two footprints fade out, so that a rendered
// image holds no detail finer than its pixels can sample (no aliasing); 0
// gives the full detail (the colour of the point itself).
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace sim {

struct Texture {
    enum class Kind { Noise, Tiled, Uniform };

    Kind kind = Kind::Noise;
    double wavelength = 0.064;             // Noise and Tiled: the coarsest octave, metres
    double period = 0.048;                 // Tiled: edge of the repeating square, metres
    cv::Vec3f colour{0.6f, 0.6f, 0.6f};    // Uniform: BGR reflectance

    static Texture noise(double wavelength = 0.064);
    static Texture tiled(double period = 0.048);
    static Texture uniform(const cv::Vec3f& bgr);

    bool operator==(const Texture&) const = default;
};

// Colour at planar surface coordinates `uv` (metres).
cv::Vec3f textureColour(const Texture& texture, std::uint64_t key, const cv::Vec2d& uv, double footprint = 0.0);
// Colour at a point of a curved surface, in its own 3-D frame (metres).
cv::Vec3f textureColour(const Texture& texture, std::uint64_t key, const cv::Vec3d& local, double footprint = 0.0);

} // namespace sim
