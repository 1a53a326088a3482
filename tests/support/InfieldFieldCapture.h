// The simulated in-field capture (the calibration world's "infield" kind,
// sim/calibration/Captures.h) at observation level, as the in-field loop's
// capture records would hold it: per frame the board pose (board to device),
// the board's markers as the colour camera sees them and the laser dots on
// the board's paper as both infrared cameras see them (the truth's exact
// images plus Gaussian pixel noise), each with the projector coordinates of
// its beam in the scanner's own beam table. The in-field capture's beam
// tables hold the central beam (the world's middle beam) in their first row,
// where the scanner keeps its pattern centre: rows 0 and centre are swapped. The scanner's calibration (the
// truth with the plan's perturbations) is what a run sees; the truth is for
// scoring.
#pragma once

#include "src/Infield/InFieldCalibrationData.h"

#include "KyrDevice/VgCaptureCalibration.h"
#include "sim/calibration/BoardLayout.h"
#include "sim/calibration/CaptureTruth.h"
#include "sim/calibration/Captures.h"
#include "sim/calibration/RigTruth.h"

#include <opencv2/calib3d.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace infield_test {

struct FieldCapture {
    VgCaptureCalibration device; // what the scanner holds
    VgCaptureCalibration truth;  // scoring only
    InFieldCalibrationDataAll record;
    std::vector<std::string> labels;        // per frame key: "transit", "steady", "blurred"
    std::vector<double> planeDistances;     // per frame key: colour camera to board plane (m)
    std::vector<std::pair<int, cv::Point3f>> controlMarkers; // origin, x, y, and the coded y - 5 marker
};

inline Vek_1_1::Vec3d<double> vec3(const cv::Vec3d& v) { return {v[0], v[1], v[2]}; }

// Writes the capture into `folder` (no images) and reads it back. Only
// frames whose label is in `labels` (all when empty) are kept, filed under
// keys 0, 1, ...
inline FieldCapture makeFieldCapture(sim::InfieldPlan plan, const std::filesystem::path& folder, double pixelNoise = 0.05,
                                     const std::vector<std::string>& labels = {})
{
    plan.settings.images = false;
    const sim::CaptureFiles files = sim::writeInfieldCapture(plan, folder);
    FieldCapture c;
    if (!c.device.loadFile(Vek_1_1::String(files.deviceCalibration.wstring())) ||
        !c.truth.loadFile(Vek_1_1::String(files.trueCalibration.wstring())))
        throw std::runtime_error("the in-field capture's calibrations do not load");
    const sim::CaptureTruth truth = sim::readCaptureTruth(files.truth.string());
    const sim::RigTruth rig = sim::makeRigTruth(plan.settings.rig);
    const sim::Pose rigToDevice = rig.rigToDevice();
    const sim::BoardLayout board = sim::infieldBoard(1);
    const cv::Mat beams = c.device.getCustomMatrix(Vek_1_1::String(L"laser_beams")).clone();
    const int centre = (beams.rows - 1) / 2;
    const auto rowOf = [centre](int beam) { return beam == centre ? 0 : beam == 0 ? centre : beam; };

    for (const sim::BoardMark& m : board.marks()) c.record.boardMarkers[m.id] = {m.centre.x, m.centre.y, 0.0};
    const sim::InfieldCodes codes = sim::infieldCodes();
    for (int id : {codes.origin, codes.x, codes.y, codes.control}) {
        const auto& p = c.record.boardMarkers.at(id);
        c.controlMarkers.emplace_back(id, cv::Point3f(static_cast<float>(p.x), static_cast<float>(p.y), 0.0f));
    }

    cv::RNG rng(plan.settings.seed * 104729 + 11);
    int key = 0;
    for (const sim::FrameTruth& ft : truth.frames) {
        if (!labels.empty() && std::find(labels.begin(), labels.end(), ft.label) == labels.end()) continue;
        const sim::Pose& boardToWorld = ft.boards.front().second;
        // board -> world -> rig -> device
        const sim::Pose toRig{ft.worldToRig.R * boardToWorld.R, ft.worldToRig.R * boardToWorld.t + ft.worldToRig.t};
        const sim::Pose boardToDevice{rigToDevice.R * toRig.R, rigToDevice.R * toRig.t + rigToDevice.t};
        const sim::Pose worldToBoard = boardToWorld.inverse();

        InFieldCalibrationDataFrame r;
        cv::Vec3d rvec;
        cv::Rodrigues(boardToDevice.R, rvec);
        r.rvec = cv::Mat(rvec).clone();
        r.tvec = cv::Mat(boardToDevice.t).clone();
        for (const sim::MarkTruth& m : ft.marks) {
            if (m.channel != VgCaptureCalibration::kColor) continue;
            r.detectedMarkerCoords.emplace_back(static_cast<float>(m.pixel.x + rng.gaussian(pixelNoise)),
                                                static_cast<float>(m.pixel.y + rng.gaussian(pixelNoise)));
            r.detectedMarkerCoordIDs.push_back(m.id);
        }
        for (const sim::DotPairTruth& d : ft.dots) {
            if (!d.seenBy(20) || !d.seenBy(21)) continue;
            const cv::Vec3d b = worldToBoard.apply(cv::Vec3d(d.world.x, d.world.y, d.world.z));
            if (std::abs(b[2]) > 1e-4 || !board.outline.contains(cv::Point2d(b[0], b[1]))) continue; // off the board
            r.dots0.emplace_back(static_cast<float>(d.ir0.x + rng.gaussian(pixelNoise)),
                                 static_cast<float>(d.ir0.y + rng.gaussian(pixelNoise)));
            r.dots1.emplace_back(static_cast<float>(d.ir1.x + rng.gaussian(pixelNoise)),
                                 static_cast<float>(d.ir1.y + rng.gaussian(pixelNoise)));
            r.dotsProj.emplace_back(static_cast<float>(beams.at<double>(rowOf(d.beam), 1)),
                                    static_cast<float>(beams.at<double>(rowOf(d.beam), 2)));
        }
        r.mappedKey = key;
        r.frameIndex = ft.index;
        r.wavelengthCompInfo.scale = 1.0;
        r.poseRMS = 0.05;
        r.poseQuality = ft.label == "blurred" ? 0.003 : 0.0002;
        c.labels.push_back(ft.label);
        c.planeDistances.push_back(ft.tag("planeDistance"));
        c.record.frames.emplace(key++, std::move(r));
    }
    return c;
}

} // namespace infield_test
