// Checks of an in-field capture before it is optimised: the consistency of the
// frames' board poses, and the board's control markers that the reliability
// analysis measures. Stateless; callable from any thread.
#pragma once

#include "src/Infield/InFieldCalibrationData.h"

#include "TamLib/AttrContainer.h"
#include "VekBase/SmartPtr.h"

#include <opencv2/core.hpp>

#include <set>
#include <utility>
#include <vector>

class InfieldChecks {
public:
    // Mean pose quality a capture must stay below (metres) and the share of
    // its frames that must be kept.
    static constexpr double kQualityLimit = 0.0005;
    static constexpr double kMinKeptShare = 0.7;

    // A board marker: its id and its position on the board.
    using ControlMarker = std::pair<int, cv::Point3f>;

    // Drops the frame with the worst poseQuality (> 0; the smaller key on a
    // tie) one at a time until the mean quality of the rest is below
    // kQualityLimit; `excluded` (emptied first) gets the dropped keys. Passes
    // when at least kMinKeptShare of the frames are kept and their mean is
    // within the limit; a capture without frames fails. When `results` is set
    // it gets "NumFramesBeforeColorSystemCheck" and
    // "NumFramesAfterColorSystemCheck" (unsigned 64-bit) and
    // "MeanQualityColorSystemCheck" (the last mean).
    static bool colorBoardConsistency(Vek_1_1::SmartPtr<Tam::AttrContainer> results,
                                      const InFieldCalibrationDataAll& capture, std::set<int>& excluded);

    // The board detector's origin, x and y markers, then the coded marker
    // whose id is the y marker's minus 5 when the board has it (three or four
    // entries). `Detector` offers getOrigin(), getX(), getY() (each a pair of
    // id and board position as three floats) and
    // bool getCodedMarker(int id, Vek_1_1::Vec3d<double>& position).
    template <class Detector>
    static std::vector<ControlMarker> getControlMarkers(const Detector& detector)
    {
        std::vector<ControlMarker> markers{asControlMarker(detector.getOrigin()), asControlMarker(detector.getX()),
                                           asControlMarker(detector.getY())};
        const int coded = markers.back().first - 5;
        Vek_1_1::Vec3d<double> position;
        if (detector.getCodedMarker(coded, position))
            markers.emplace_back(coded, cv::Point3f(static_cast<float>(position.x), static_cast<float>(position.y),
                                                    static_cast<float>(position.z)));
        return markers;
    }

private:
    template <class Pair>
    static ControlMarker asControlMarker(const Pair& p)
    {
        return {p.first, cv::Point3f(p.second)};
    }
};
