/*
 * Computes a texture's colour at a point from a key, without storing an image: equal inputs give
 * equal colours. Uniform textures return their colour at once; the other kinds go through
 * noiseColour, which adds up octaves of value noise for the brightness and blends two hues drawn
 * from the key. The two textureColour overloads differ in the sampler they hand it, flat and able
 * to repeat for 2-D coordinates, non-repeating for 3-D ones. Detail too fine for the pixel
 * footprint is faded out octave by octave.
 */
#include "sim/world/Texture.h"

#include "sim/world/Random.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr double kFinestWavelength = 0.001; // metres
constexpr double kOctaveGain = 0.85;        // amplitude of each octave relative to the one before
constexpr double kContrast = 2.2;           // brightness spread around mid grey
constexpr std::uint64_t kStepX = 0x9E3779B97F4A7C15ull, kStepY = 0xC2B2AE3D27D4EB4Full, kStepZ = 0x165667B19E3779F9ull;

// Runs from 0 to 1 with zero slope and curvature at both ends, so neighbouring noise cells join
// without visible creases.
double fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }
double lerp(double a, double b, double t) { return a + (b - a) * t; }

// The second modulo is for negative indices, whose remainder is negative in C++: with a wrap of 2,
// -1 becomes 1. A wrap of 0 means no repetition.
std::int64_t wrapIndex(std::int64_t i, std::int64_t wrap) { return wrap > 0 ? ((i % wrap) + wrap) % wrap : i; }

double lattice(std::uint64_t key, std::int64_t x, std::int64_t y, std::int64_t z = 0)
{
    // Negative coordinates are cast to unsigned, where overflow wraps by definition, so they hash
    // as well as positive ones.
    return unitFloat(mix64(key + static_cast<std::uint64_t>(x) * kStepX + static_cast<std::uint64_t>(y) * kStepY +
                           static_cast<std::uint64_t>(z) * kStepZ));
}

// Value noise in 0..1 at lattice coordinates; `wrap` > 0 repeats it every `wrap` cells.
double valueNoise(std::uint64_t key, double x, double y, std::int64_t wrap = 0)
{
    // floor, not a plain cast, which would round towards zero: -0.25 belongs to cell -1 at offset
    // 0.75.
    const double fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
    const double tx = fade(x - fx), ty = fade(y - fy);
    // The neighbour is wrapped after adding 1, so the last cell blends back into the first and the
    // seam is continuous.
    const std::int64_t x0 = wrapIndex(ix, wrap), x1 = wrapIndex(ix + 1, wrap);
    const std::int64_t y0 = wrapIndex(iy, wrap), y1 = wrapIndex(iy + 1, wrap);
    return lerp(lerp(lattice(key, x0, y0), lattice(key, x1, y0), tx), lerp(lattice(key, x0, y1), lattice(key, x1, y1), tx),
                ty);
}

double valueNoise(std::uint64_t key, double x, double y, double z)
{
    const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy), iz = static_cast<std::int64_t>(fz);
    const double tx = fade(x - fx), ty = fade(y - fy), tz = fade(z - fz);
    // Blends the four corners of one z layer; two such layers are then blended along z.
    auto plane = [&](std::int64_t k) {
        return lerp(lerp(lattice(key, ix, iy, k), lattice(key, ix + 1, iy, k), tx),
                    lerp(lattice(key, ix, iy + 1, k), lattice(key, ix + 1, iy + 1, k), tx), ty);
    };
    return lerp(plane(iz), plane(iz + 1), tz);
}

// Share of an octave that a pixel of the given footprint can still show:
// all of it from four footprints per wave, none at two or fewer.
double octaveWeight(double wavelength, double footprint)
{
    // No footprint means full detail; this also keeps zero out of the division below.
    if (footprint <= 0.0)
        return 1.0;
    const double t = std::clamp((wavelength / footprint - 2.0) / 2.0, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

cv::Vec3f hueColour(double hue, double saturation, double value)
{
    // Only the fraction of the hue counts, so a caller may pass 1: a hue of 1.2 becomes 0.2 * 6 =
    // 1.2, in sector 1.
    const double h = (hue - std::floor(hue)) * 6.0;
    const int sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    const double p = value * (1 - saturation), q = value * (1 - saturation * f), t = value * (1 - saturation * (1 - f));
    double r = value, g = t, b = p; // sector 0
    switch (sector) {
    case 1: r = q; g = value; b = p; break;
    case 2: r = p; g = value; b = t; break;
    case 3: r = p; g = q; b = value; break;
    case 4: r = t; g = p; b = value; break;
    default: r = value; g = p; b = q; break;
    }
    return {static_cast<float>(b), static_cast<float>(g), static_cast<float>(r)};
}

// Brightness and hue blend of the noise kinds, from a per-octave noise sampler
// noise(octaveKey, wavelength, cellsPerPeriod) in 0..1.
template <class Sampler>
cv::Vec3f noiseColour(const Texture& texture, std::uint64_t key, double footprint, Sampler noise)
{
    const bool tiled = texture.kind == Texture::Kind::Tiled;
    // A tiling starts at half its period with 2 cells; halving the wavelength while doubling the
    // cells keeps each octave repeating over the same length. The 0.999 in the loop keeps an
    // octave that rounding puts just under the finest wavelength.
    double wavelength = tiled ? texture.period / 2.0 : texture.wavelength;
    std::int64_t cells = tiled ? 2 : 0;
    double sum = 0.0, amplitude = 1.0, total = 0.0;
    for (int octave = 0; wavelength >= kFinestWavelength * 0.999; ++octave) {
        const double w = octaveWeight(wavelength, footprint);
        if (w > 0.0)
            sum += amplitude * w * (noise(mix64(key + static_cast<std::uint64_t>(octave + 1) * kStepZ), wavelength, cells) - 0.5);
        // Counted even when the octave is faded out, so lost detail lowers the contrast towards
        // mid grey. With a wavelength of 0.008 and a footprint of 0.002 only the first of four
        // octaves remains: total is 3.187, and brightness stays within 0.5 plus or minus 0.345.
        total += amplitude;
        amplitude *= kOctaveGain;
        wavelength /= 2.0;
        cells *= 2;
    }
    const double brightness = std::clamp(0.5 + kContrast * sum / std::max(total, 1e-12), 0.04, 0.96);
    const double hue = unitFloat(mix64(key ^ kStepX));
    const cv::Vec3f a = hueColour(hue, 0.55, 1.0), b = hueColour(hue + 0.37, 0.45, 0.9);
    // The hues vary more slowly than the brightness. A tiling in 2-D has one cell per period here,
    // so all corners coincide and the blend is constant.
    const double blend = noise(mix64(key ^ kStepY), tiled ? texture.period : 2.0 * texture.wavelength, tiled ? 1 : 0);
    return (a * static_cast<float>(1.0 - blend) + b * static_cast<float>(blend)) * static_cast<float>(brightness);
}

} // namespace

Texture Texture::noise(double wavelength)
{
    // Sets only its own kind's parameter and does not check it; Scene::setTexture is documented to
    // reject non-positive values.
    Texture t;
    t.kind = Kind::Noise;
    t.wavelength = wavelength;
    return t;
}

Texture Texture::tiled(double period)
{
    Texture t;
    t.kind = Kind::Tiled;
    t.period = period;
    return t;
}

Texture Texture::uniform(const cv::Vec3f& bgr)
{
    Texture t;
    t.kind = Kind::Uniform;
    t.colour = bgr;
    return t;
}

cv::Vec3f textureColour(const Texture& texture, std::uint64_t key, const cv::Vec2d& uv, double footprint)
{
    if (texture.kind == Texture::Kind::Uniform)
        return texture.colour;
    // The cell count becomes the wrap: with a period of 0.4, the points 0.05 and 0.45 fall at 0.25
    // and 2.25 in the first octave, and cell 2 wraps to 0.
    return noiseColour(texture, key, footprint, [&](std::uint64_t k, double wavelength, std::int64_t cells) {
        return valueNoise(k, uv[0] / wavelength, uv[1] / wavelength, cells);
    });
}

// The sampler ignores the cell count, so a tiled texture passed here takes its wavelengths from
// the period but does not repeat.
cv::Vec3f textureColour(const Texture& texture, std::uint64_t key, const cv::Vec3d& local, double footprint)
{
    if (texture.kind == Texture::Kind::Uniform)
        return texture.colour;
    // Curved surfaces take the non-repeating noise; a tiling needs a flat face.
    return noiseColour(texture, key, footprint, [&](std::uint64_t k, double wavelength, std::int64_t) {
        return valueNoise(k, local[0] / wavelength, local[1] / wavelength, local[2] / wavelength);
    });
}

} // namespace sim
