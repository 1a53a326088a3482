// The room of the final quality check: four walls (back, left, right,
// floor) with a test area each, a coded ring marker at every corner of
// every area, the marker pairs with their known distances, and the check's
// input files. The room is sized for the simulated scanner: from 1.0 to
// 1.3 m before it (the distances of its working range) four views, turned
// by about 45 degrees from one to the next, see every marker.
//
// World frame: metres, y down; the back wall is the plane z = 0.6, the side
// walls x = -0.6 and x = 0.6, the floor y = 0.5; the corner markers lie at
// x = +-0.35, y = +-0.25 on the back wall, y = +-0.25 and z = 0.15 or 0.5 on
// the side walls, x = +-0.35 and z = 0.15 or 0.5 on the floor; the room is
// open towards -z, where the scanner stands. Marker names are the system's names of ring
// markers: "Marker_" and the code's six digits ("Marker_001234").
//
// Files (`writeQualityCheckFiles`), named for the device as the quality
// check looks for them beside the recording:
//   "<dev>.mdf"  the marker-distance file: "# Marker definition file",
//                "# Date: YYYY-MM-DD", "# Sensor: <ident>",
//                "# Marker;Marker;Nominal[m];Actual[m]", then one row
//                "name;name;%.5f;%.5f" per pair (the actual distance 0: not
//                measured yet);
//   "<dev>.tol"  the tolerance file: an attribute-container file (KyrFile)
//                whose root holds "maxDistErrorCertificate" 0.0015,
//                "maxDistErrorOVXCertificate" 0.001, "maxDistError" 0.0012,
//                "maxDistErrorOVX" 0.0005, "markerMaxAccuracy" 0.002,
//                "maxRMSPlane" 0.001 (doubles, metres) and "minFrames" 160,
//                "maxFrames" 220, "pointsCountMin" 1000 (ints);
//   "<dev>.fqc"  the plane file: an attribute-container file whose root holds
//                one child container per wall ("Wall_1" back, "Wall_2" left,
//                "Wall_3" right, "Wall_4" floor) with "polygon" (the corner
//                markers' names in polygon order, a list of texts), "brush"
//                0.07 and "border" 0.1 (doubles, metres).
// <dev> is "ORVANDINE_0" or "ORVANDINE_1" for idents starting with them,
// else empty, and the marker file then "FQC markers.mdf" (the check's own rule).
//
// Faults (`QualityRoomFaults`) make a room whose print differs from its
// files: the files (the pairs' distances, the polygons) always describe the
// nominal room, the scene holds what is printed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/world/Scene.h"

namespace sim {

struct QualityRoom {
    struct Wall {
        std::string name;
        std::vector<int> corners; // marker codes in polygon order
    };
    struct Pair {
        int from, to;
        double distance; // metres, between the markers' centres
    };
    Scene scene;
    std::vector<Wall> walls;
    std::vector<Pair> pairs; // six pairs, 0.5 to 2.0 m apart (nominal distances), spread over that range

    // The printed marker's centre; throws std::out_of_range for a code not printed in the room.
    cv::Vec3d markerCentre(int code) const;
};

constexpr double kQualityRoomDotRadius = 0.012; // metres

// Corner markers are counted wall by wall in polygon order (0 to 15).
struct QualityRoomFaults {
    int movedMarker = -1;     // printed `markerShift` off its nominal place; -1 none
    cv::Vec3d markerShift{};  // metres, within the marker's wall
    int missingMarker = -1;   // not printed at all (its files still name it); -1 none
};

// Throws std::invalid_argument for a dot radius outside 2 to 30 mm, or a
// fault naming no corner marker or a shift off the wall or above 0.1 m.
QualityRoom makeQualityRoom(std::uint64_t textureSeed = 1, double dotRadius = kQualityRoomDotRadius,
                            const QualityRoomFaults& faults = {});

// "I:DX,DY,DZ": corner marker I moved by DX, DY, DZ millimetres, into
// `faults`; throws std::invalid_argument (naming `option`) for another form.
// makeQualityRoom checks that the shift stays on the marker's wall.
void parseMovedMarker(const std::string& text, const std::string& option, QualityRoomFaults& faults);

std::string markerName(int code);
std::string qualityCheckDeviceName(const std::string& ident);

struct QualityToleranceValues {
    double maxDistErrorCertificate = 0.0015, maxDistErrorOVXCertificate = 0.001;
    double maxDistError = 0.0012, maxDistErrorOVX = 0.0005, markerMaxAccuracy = 0.002, maxRMSPlane = 0.001;
    int minFrames = 160, maxFrames = 220, pointsCountMin = 1000;
};

// Writes the three files into `folder`; returns their paths (mdf, tol, fqc).
// Throws std::runtime_error when a file cannot be written.
std::vector<std::filesystem::path> writeQualityCheckFiles(const std::filesystem::path& folder, const std::string& ident,
                                                          const QualityRoom& room, const std::string& isoDate,
                                                          const QualityToleranceValues& tolerances = {});

} // namespace sim
