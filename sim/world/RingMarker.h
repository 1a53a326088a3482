// Coded ring markers of the simulated world: geometry and code scheme.
//
// Geometry, in units of the centre-dot radius r, from the marker's centre out:
//   0    .. 1.0 r   black centre dot: the blob a detector finds; the ellipse
//                   fitted to its outline gives the image centre and the
//                   marker's affine frame;
//   1.0  .. 1.6 r   white gap ring;
//   1.6  .. 2.6 r   code ring of 16 sectors of 22.5 degrees, black = bit 1,
//                   white = bit 0;
//   2.6  .. 3.2 r   white quiet zone: the printed marker ends at 3.2 r
//                   (kExtentFactor: the marker covers 3.2 times the dot's
//                   ellipse in width and height).
// Sector k covers the angles [k, k + 1) * 22.5 degrees, measured in the
// marker plane from its x axis towards its y axis. The marker frame
// (x, y, z) is right-handed with z pointing into the surface it is printed
// on, like a camera looking at it: a marker facing a camera upright appears
// unmirrored, its x axis to the right and y axis down in the image, so the
// sector angles run clockwise on the screen.
//
// Code: the 16 bits read around the ring from any starting sector, as a
// 16-bit word (first sector read = most significant bit), rotated cyclically
// to its smallest value. That value is the code number. A code is valid when
//   - it is at least kMinCode (1000),
//   - it is its own smallest rotation,
//   - it is aperiodic: no rotation but the full turn gives the same word, so
//     the marker's in-plane orientation is unique,
//   - it has an even number of set bits (a parity check that survives
//     rotation).
//
// Reading (what a detector does):
//   1. find the dark centre dot and fit an ellipse to its outline: centre c,
//      semi-axes a >= b, angle theta; A = Rot(theta) * diag(a, b) maps the unit
//      circle onto it, with the image's orientation (no mirroring);
//   2. sample the code ring at radius 2.1 through the ellipse's frame,
//      p(phi) = c + 2.1 * A * (cos phi, sin phi), at many angles phi; the
//      perspective and the unknown rotation of A only shift the sequence of
//      sectors cyclically;
//   3. threshold midway between the dot's and the gap ring's brightness,
//      find the sector phase whose 16 sector means lie furthest from the
//      threshold and read the 16 bits in increasing phi;
//   4. decodeRingWord gives the code number, or nothing for an invalid word.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

struct RingMarkerGeometry {
    static constexpr int kSectors = 16;
    static constexpr double kDotRadius = 1.0;
    static constexpr double kCodeInner = 1.6;
    static constexpr double kCodeOuter = 2.6;
    static constexpr double kExtentFactor = 3.2;
    static constexpr double kReadRadius = 2.1;
};

constexpr int kMinRingCode = 1000;

// Smallest cyclic rotation of a 16-bit word.
std::uint16_t smallestRotation(std::uint16_t word);
bool isValidRingCode(int code);
// The code of a word read from any starting sector; nothing when invalid.
std::optional<int> decodeRingWord(std::uint16_t word);
// Every valid code in increasing order.
const std::vector<int>& validRingCodes();

// Whether the printed marker is black at marker-plane coordinates (x, y) in
// units of the dot radius. Points beyond kExtentFactor are white (no ink).
// Throws std::invalid_argument for an invalid code.
bool ringMarkerInk(int code, double x, double y);

} // namespace sim
