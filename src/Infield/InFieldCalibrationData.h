// The in-memory records of an in-field calibration capture: one captured frame
// (board pose, board markers found in the colour image, the laser dots of the
// two infrared cameras with their six dot values and projector coordinates,
// and a few measured values) and the whole capture (the board's marker
// positions and the frames by key). Both are plain copyable values; a copy
// owns all of its data, matrices included, so copies may be changed on other
// threads without touching their source.
//
// Each record converts itself into its container of the project tree
// (InfieldContainers.h) and back; the containers' keys are the stored format.
// Units: metres for the pose and poseQuality; pixels for image coordinates.
#pragma once

#include "src/Infield/InfieldContainers.h"
#include "src/Reconstruction/WavelengthCompensationFit.h"

#include "VekBase/SmartPtr.h"
#include "VekBase/Vec.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class InFieldCalibrationDataFrame {
public:
    using Point = cv::Vec2f;
    using DotValues = cv::Vec<float, 6>;
    using Points3 = std::vector<Vek_1_1::Vec3d<double>>;

    InFieldCalibrationDataFrame() = default;
    // Copies clone the matrices (rvec, tvec, image): nothing is shared.
    InFieldCalibrationDataFrame(const InFieldCalibrationDataFrame& other);
    InFieldCalibrationDataFrame& operator=(const InFieldCalibrationDataFrame& other);
    InFieldCalibrationDataFrame(InFieldCalibrationDataFrame&&) noexcept = default;
    InFieldCalibrationDataFrame& operator=(InFieldCalibrationDataFrame&&) noexcept = default;
    ~InFieldCalibrationDataFrame() = default;

    // Board pose, board to scanner coordinates: rotation vector (OpenCV's
    // convention; a 3x3 rotation matrix is taken as well) and translation,
    // 3x1 64-bit floats once set.
    cv::Mat rvec;
    cv::Mat tvec;
    // Board markers found in the colour image and their ids (parallel lists).
    std::vector<Point> detectedMarkerCoords;
    std::vector<int> detectedMarkerCoordIDs;
    // Laser dots of infrared cameras 0 and 1 and their projector coordinates;
    // entry i of the three lists is one dot (the record does not check that
    // they have equal length).
    std::vector<Point> dots0;
    std::vector<Point> dots1;
    std::vector<Point> dotsProj;
    // The dot finder's six values per dot of dots0 and dots1 (value 4 tells
    // bright dots apart).
    std::vector<DotValues> dotsInfos0;
    std::vector<DotValues> dotsInfos1;
    // The frame's camera image; kept in memory only.
    cv::Mat image;
    std::int32_t mappedKey = -1;   // the key the capture files the frame under
    std::int32_t frameIndex = -1;  // index of the frame in the recording
    // Projector compensation state at capture time; only its scale is stored.
    WavelengthCompensationFit::WavelengthCompInfo wavelengthCompInfo;
    Vek_1_1::SVec2d<double> translation;
    double rotation = 0.0;
    double poseRMS = -1.0;      // residual of the board detection
    double poseQuality = -1.0;  // metres, smaller is better
    double temperature = 25.0;  // device temperature at capture time

    // A new, initialised frame container filled from the record; the dots and
    // their values only when `withDots` is set. A pose matrix that is neither
    // three values nor a 3x3 rotation is written as the zero vector.
    Vek_1_1::SmartPtr<InfieldCalibrationDataFrameCont> getAttrContainer(bool withDots) const;
    // A frame read from a container: missing attributes give empty lists, zero
    // vectors and 0; rvec and tvec are new 3x1 matrices, image stays empty,
    // the compensation state is the default with the stored scale. The
    // halves of a dot-value pair of unequal length give as many entries as
    // the shorter one (logged). A null container gives the default frame.
    static InFieldCalibrationDataFrame fromAttrContainer(Vek_1_1::SmartPtr<const InfieldCalibrationDataFrameCont> container);

    // Entry i of the result is (first[i], second[i]) as six floats; as many
    // entries as the shorter list.
    static std::vector<DotValues> mergeTo6DArray(const Points3& first, const Points3& second);
    // Values 0 to 2 and values 3 to 5 of each entry, as doubles.
    static std::pair<Points3, Points3> split6DArray(std::vector<DotValues> values);
};

class InFieldCalibrationDataAll {
public:
    bool brightOnly = false;  // the record of the bright dots only
    // The board's marker positions by marker id, in board coordinates.
    std::map<int, Vek_1_1::Vec3d<double>> boardMarkers;
    // The captured frames by their mappedKey.
    std::map<int, InFieldCalibrationDataFrame> frames;

    // A new, initialised run container: "brightOnly", the board markers in
    // ascending id ("boardMarkerIDs" and "boardMarkers" parallel) and the
    // "frames" array, one frame container per frame in ascending key (each
    // converted with `withDots`). "deviceId", "date" and "steps" are left as
    // init made them.
    Vek_1_1::SmartPtr<InFieldCalibrationDataAllCont> getAttrContainer(bool withDots) const;
    // Fills the record from a run container: the flag; the board markers of
    // the container (pairing id i with position i, as many as the shorter
    // list; markers the container does not name stay); the frames, emptied
    // first, one per frame container of "frames" filed under its
    // "mappedKey" (a later one with the same key wins; a field of another
    // class is skipped with a trace line). A null container changes nothing.
    void fromAttrContainer(Vek_1_1::SmartPtr<const InFieldCalibrationDataAllCont> container);

    // The temperature of the frame with the largest key (0 when no key is
    // larger); the default frame's 25.0 when there is no such frame. Adds
    // nothing to the record.
    double temperatureOfLastFrame() const;
};

// Sets the list "PoseQualities" of `results` (created when missing): per frame
// of `capture` in ascending key, (length of tvec, poseQuality). Nothing for a
// null container.
void addPoseQualities(Tam::AttrContainer* results, const InFieldCalibrationDataAll& capture);
