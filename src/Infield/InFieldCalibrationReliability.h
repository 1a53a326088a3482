// How well one scanner calibration explains an in-field capture: per frame
// the laser dots triangulated with the two infrared cameras are projected
// into the projector (projector error, projector pixels) and taken into the
// board frame of the frame's pose (signed distance from the board plane
// z = 0), and the board's control markers are located on the dots (a ray of
// the colour camera through the marker's image centre meets a plane fitted
// to the dots around it) to compare their distances with the nominal ones.
//
// Units: the calibration's (metres) for points, distances and poses; pixels
// for image points. Board poses (rvec, tvec) map board to device (scanner)
// coordinates; the device frame is the one the sensors' extrinsics start from.
//
// Everything here is stateless and only reads its inputs: callable from any
// thread. Errors: frames whose dot lists differ in length, a calibration
// without sensors 10, 20, 21 or 31 and a board pose at the device origin
// throw std::invalid_argument (nothing is returned then).
#pragma once

#include "src/Infield/InFieldCalibrationData.h"
#include "src/Infield/InfieldContainers.h"

#include "KyrDevice/VgCaptureCalibration.h"
#include "TamLib/StatisticVal.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/Vec.h"
#include "VekCamCal/CircularMarker.h"

#include <opencv2/core.hpp>

#include <map>
#include <utility>
#include <vector>

class InFieldCalibrationReliability {
public:
    using Vec3 = Vek_1_1::Vec3d<double>;
    using Points3 = std::vector<Vec3>;
    using Statistic = Tamv6m2p4i30t0::StatisticVal<double>;
    using SensorPtr = VgCaptureCalibration::SensorPtr;
    // A control marker: its id and its position on the board (board frame).
    using ControlMarkers = std::vector<std::pair<int, cv::Point3f>>;
    using MarkerMap = std::map<int, Tamv6m2p4i30t0::CircularMarker>;

    // Neighbours of a marker's seed dot lie within this distance (squared,
    // strictly below); fewer than kMinMarkerNeighbours give no position.
    static constexpr double kNeighbourhood = 0.05 * 0.05;
    static constexpr int kMinMarkerNeighbours = 7;
    // A frame whose mean projector error is below this is logged as strange.
    static constexpr double kStrangeProjectorError = 0.0001;

    struct AnalysisResults {
        // Per frame key: (board distance d, statistic). planeStats holds the
        // signed board-plane distances of the frame's triangulated dots,
        // projStats their projector errors.
        std::map<int, std::pair<double, Statistic>> planeStats;
        std::map<int, std::pair<double, Statistic>> projStats;
        // One value per frame: plane deviation / d^2, and the mean plane distance.
        Statistic normalizedRMSStats;
        Statistic meanDistToPlaneStats;
        // (frame key, d) of frames whose mean plane distance lies outside
        // two standard deviations of meanDistToPlaneStats (or is not a number).
        std::vector<std::pair<int, double>> outliers;
        // Per control-marker pair (id 1, id 2): the measured distances and the nominal one.
        std::map<std::pair<int, int>, std::pair<Statistic, double>> markerStats;
        // The entry of the last pair of the control list (the control distance).
        std::pair<Statistic, double> controlMarkerStats{Statistic(), 0.0};

        // A new reliability container filled from the record: per-frame lists
        // in ascending frame key, marker pairs ascending by (id 1, id 2),
        // marker distances as (mean - nominal, nominal, deviation).
        Vek_1_1::SmartPtr<InfieldCalibrationReliabilityAnalysis> getAttrContainer() const;
    };

    // The analysis of `data` under `calibration`. Marker pairs are every
    // (i, j > i) of `controlMarkers` in list order; the last one is the control
    // pair. A frame without dots gets empty statistics; a dot pair whose rays
    // are parallel (no finite point) is left out of the statistics.
    static AnalysisResults analyseRMS(const InFieldCalibrationDataAll& data, const VgCaptureCalibration& calibration,
                                      const ControlMarkers& controlMarkers);

    // One point per dot pair of the frame (dots0 by camera 20 with dots1 by
    // camera 21), device frame, in list order; non-finite for parallel rays.
    static Points3 triangulatePoints(const InFieldCalibrationDataFrame& frame, const VgCaptureCalibration& calibration);

    // Both markers located on `points` (through getMarkerPosition and the
    // colour camera `sensor`): true with the positions and their distance.
    // False, outputs untouched, when an id is not in `markers`; false when a
    // marker cannot be located (the position output may then be written).
    static bool getMarkerDistances(const MarkerMap& markers, const Points3& points, int id1, int id2,
                                   const SensorPtr& sensor, Vec3& position1, Vec3& position2, double& distance);

    // Where the colour camera's ray through `imagePoint` meets the plane
    // fitted to the dots around the dot nearest to it in the image (the seed;
    // ties keep the points' order): the dots within kNeighbourhood of the
    // seed, at least kMinMarkerNeighbours of them. The ray is refined once
    // with the first hit as its depth. The zero vector when there are too few
    // dots, no plane, or the ray runs parallel to the plane.
    static Vec3 getMarkerPosition(const Points3& points, const SensorPtr& sensor, cv::Point2f imagePoint);
};
