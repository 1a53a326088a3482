// The design pattern of the projector's diffractive optical element (DOE):
// where every beam of the laser-dot pattern is meant to appear in the
// projector's image plane, for the calibration world.
//
// Units and frame: projector image pixels relative to the image centre, as a
// camera of focal length 1000 and principal point (0, 0) sees them (x right,
// y down); a beam (x, y) leaves the projector along (x, y, 1000).
//
// Layout, as the projector calibration expects it:
//   - point symmetry: beam k and beam N - 1 - k lie opposite each other about
//     the zero-order beam, the central beam (N - 1) / 2 at (0, 0);
//   - the bright beams form a square lattice of 25 px turned by 6 degrees
//     (axes (1, -tan 6) and (tan 6, 1), diagonals 35 px), the central beam
//     one of them; its middle row and column are the pattern's cross;
//   - every other beam is dim and scattered pseudo-randomly, at least the
//     minimum spacing away from every beam (bright ones included).
// Full: 11665 beams (central beam 5832, about 1100 bright). Reduced: 1225
// beams over the same field (central beam 612, about 100 bright around the
// centre), for tests that must be fast. Deterministic from the seed.
#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

namespace sim {

struct DoeConfig {
    enum class Size { Full, Reduced };
    Size size = Size::Full;
    std::uint64_t seed = 1;
};

struct DoePattern {
    static constexpr int kFullBeams = 11665;
    static constexpr int kReducedBeams = 1225;
    static constexpr double kLatticePitch = 25.0;  // pixels between bright neighbours
    static constexpr double kLatticeTurnDeg = 6.0; // the lattice's axes turned from the image's
    static constexpr double kFocal = 1000.0;       // third coordinate of a beam's design point

    // N x 4, CV_64F: bright flag (1 or 0), x, y, kFocal; row k is beam k.
    cv::Mat design;
    double minSpacing = 0.0; // pixels, between any two beams

    int size() const { return design.rows; }
    int centre() const { return (size() - 1) / 2; }
    int partner(int beam) const { return size() - 1 - beam; }
    bool isBright(int beam) const { return design.at<double>(beam, 0) > 0.5; }
    cv::Point2d position(int beam) const { return {design.at<double>(beam, 1), design.at<double>(beam, 2)}; }
    int brightCount() const;

    // The design file "doe.yml" (OpenCV file storage, node "doe"): N x 4
    // doubles [bright flag, X, Y, W] with (x, y) = (1000 X / W, -1000 Y / W).
    // Throws std::runtime_error when the file cannot be written.
    void writeDoeFile(const std::string& path) const;
};

// Throws std::runtime_error if the field cannot hold the beams at the
// minimum spacing (it always can for the two sizes above).
DoePattern makeDoePattern(const DoeConfig& config = {});

} // namespace sim
