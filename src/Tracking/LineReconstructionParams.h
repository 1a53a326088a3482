// Settings and records of the 3-D line reconstruction: the settings read from
// the options when a record is built, the infinite and the bounded 3-D line,
// and the status bits that grade a reconstructed line target.
#pragma once

#include <array>
#include <cstdint>

namespace Kyr::Edges {

// Status bits of a line target (bits 4 to 11 of its flags).
namespace LineStatus {
constexpr unsigned FewLongInliers = 0x10;  // O
constexpr unsigned ReprojError = 0x20;     // R
constexpr unsigned TooFar = 0x40;          // F
constexpr unsigned Behind = 0x80;          // B
constexpr unsigned Inaccurate = 0x100;     // f
constexpr unsigned SmallRayAngle = 0x200;  // A
constexpr unsigned SingularValues = 0x400; // S
// The letters of the set bits, in bit order ("RS" for 0x420).
std::array<char, 8> letters(unsigned status);
} // namespace LineStatus

// Filled from the options by its constructor; option changes take effect with
// the next record.
struct ReconstructionParams {
    ReconstructionParams();

    bool showBadLines;         // "edgesBadLines", false
    int linMethod;             // "edgesLinMethod", 1 (kept; planes are the only method)
    double minPlaneAngle;      // "edgesMinPlaneAngle" 2 degrees, in radians
    double sValueStrictness;   // "edgesSValueStrictness", 0.5
    bool nonlinEnable;         // "edgesDoNonlin", true
    bool nonlinRobust;         // "edgesNonlinRobust", true
    bool robustMedian;         // "edgesNonlinMedian", true
    bool tukeyLengths;         // "edgesTukeyLengths", true
    bool squareOnceMore;       // "edgesSquareOnceMore", true
    int nonlinMaxIterLive;     // "edgesNonlinMaxIterLive", 30
    int nonlinMaxIterPost;     // "edgesNonlinMaxIterPost", 500
    double weightsCutoff;      // "edgesCutoffMedian" 200 with the median, else "edgesCutoffMean" 2
    double minWeightScale = 1e-8;
    double minInlierWeight = 1e-6;
    double maxAvgReprojError;  // "edgesMaxReprojError", -1 (off)
    bool onlyBundled;          // "edgesOnlyBundled", true
    int minNumInliers;         // "edgesMinInliers", 10
    int minInliersBundled;     // "edgesMinInliers_bundled", 3
    double minLongSegmentLength = 30.0; // pixels
    double minRayAngle;        // "edgesMinRayAngle", 25 degrees
    double maxDistance;        // "edgesMaxDistance", 10 global units
    double accuracyThreshSq;   // "edgesAccuracyThresh" 0.01, squared
    double shortenQuantile;    // "edgesShortenQuantile" 0.125, limited to [0, 0.4]
};

// An infinite line: a point and a (unit) direction.
struct Line3d {
    std::array<double, 3> point{};
    std::array<double, 3> direction{};
};

// A bounded segment; the first end point has the smaller line parameter.
struct LineSeg3d {
    std::array<double, 3> p1{};
    std::array<double, 3> p2{};
};

} // namespace Kyr::Edges
