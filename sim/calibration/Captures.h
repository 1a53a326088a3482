// The captures of the calibration world, made on demand and deterministic
// from their seeds: each writes into a folder a scanner recording (the
// scanner's own format, CaptureRecorder.h) with its truth file beside it
// (CaptureTruth.h), the calibration the scanner holds (the rig's truth with
// the plan's perturbations, Perturbation.h), the true calibration, and the
// input files the system's calibration runs read, under the names the
// system gives them. Every plan's defaults are small enough for tests;
// `full()` gives the size of a real run.
//
// World frames (metres, y down): the boards stand at fixed places or move
// in front of a fixed scanner as told per kind; the truth file holds the rig
// pose and every board pose of every frame.
//
// Kinds, their files and frame labels:
//   single-board   "camCalib.qvr", "calibParams.yml" (circle-grid board
//                  coordinate file with its creation date). The scanner
//                  stands at the world origin; per view the board is held in
//                  a new pose where all three cameras see every circle:
//                  frame "view" (capture mode 3, projector off, snapshot),
//                  then "laser" (mode 0, every beam, snapshot, same pose).
//   multi-board    "camCalib.qvr", "Boards/board_01.cpd" ... "board_05.cpd"
//                  (coded boards 1 to 5, board 2 with the 4 x 5 circle
//                  grid). Boards 1 to 3 side by side on the wall z = 1,
//                  boards 4 and 5 above each other on the wall x = 0.7 at 90
//                  degrees; per scanner position (0.8 to 1.2 m from the
//                  point it aims at, every camera sees at least two boards)
//                  frame "off" (mode 3, snapshot) then "on" (mode 8, every
//                  beam, snapshot), each image with the sensor noise of the
//                  mean of `averagedGrabs` grabs, as the run records them.
//   infield        "InfieldCalib.qvr", "InfieldBoard.cpd" (the A4 board with
//                  its frame markers). The board lies in the plane z = 0,
//                  print towards -z; per target distance (0.25 m + 0.02 m
//                  steps, from the colour camera to the board plane) frames
//                  "transit" (moving in), "steady" (jittered by 0.3 mm and
//                  0.1 degrees, board normal within 5 degrees of the optical
//                  axis) and "blurred" (steady but smeared, a poor pose); mode
//                  7, every beam lit, the dots through the true calibration
//                  while the scanner holds the perturbed one (default the
//                  "infield" set). Tags: target, distance.
//   projector      "projCalib.qvr", "calibParams.yml" (the 1.4 x 1.0 m coded
//                  board), "doe.yml" (the DOE design). The board on the wall
//                  z = 0; frames "bright" (mode 4, bright beams only; a depth
//                  sweep 0.35 -> 1.25 -> 0.35 m with lateral moves), then
//                  "all" (mode 2, every beam; a sideways sweep at 0.6 to 0.9
//                  m). Default pattern: the reduced DOE. Tag: distance.
//   test-scene     "testScene.qvr", "testScene.scene": a wall at z = 0.6 and
//                  two spheres of 7 cm radius at (+-0.15, 0, 0.55) before a
//                  fixed scanner; the spheres drift along z (0.5 mm over the
//                  run); a span of frames in the laser's double mode
//                  (wavelength scale 1.0015, every dot split in two). Mode 0.
//                  Optionally the projected pattern shifted per frame (the
//                  dots move; the calibration stays) and the wall alone. Labels "normal",
//                  "doubleMode"; tags sphere0Z, sphere1Z, wavelengthScale,
//                  patternShiftX, patternShiftY.
//   quality-room   "qualityRoom.qvr", "qualityRoom.scene", "<dev>.mdf",
//                  "<dev>.tol", "<dev>.fqc" (<dev> "ORVANDINE_0" for the
//                  default serial, QualityRoom.h): four walls of a room with
//                  ring markers at the corners of their test areas; a
//                  closed hand-held path through the room. Mode 0.
//                  Label "scan". The plan's faults move or leave out one
//                  printed marker while the files keep the nominal room.
// With `settings.images` false a capture writes no recording: the truth file
// then holds the exact observations alone (every mark centre and dot each
// camera sees), the second, observation-level mode of the world.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sim/calibration/BoardLayout.h"
#include "sim/calibration/CaptureRecorder.h"
#include "sim/calibration/QualityRoom.h"

namespace sim {

struct SingleBoardPlan {
    CaptureSettings settings;
    GridBoardConfig board;
    int views = 12;
    bool duplicatePose = false; // the last view repeats the first view's board pose
    double nearest = 0.4, farthest = 0.65; // metres from the scanner
    double maxTiltDeg = 45.0;
    static SingleBoardPlan full(); // 32 views
};

struct MultiBoardPlan {
    CaptureSettings settings;
    int positions = 8;
    int averagedGrabs = 6; // grabs each recorded image is the mean of (the run's "calNumAvgImgs")
    static MultiBoardPlan full(); // 32 positions
};

struct InfieldPlan {
    InfieldPlan();
    CaptureSettings settings; // perturbations: the "infield" set
    int targets = 4;
    double firstDistance = 0.25, step = 0.02;
    int transitFrames = 1, steadyFrames = 3, blurredFrames = 0;
    double jitterMm = 0.3, jitterDeg = 0.1, maxTiltDeg = 5.0;
    static InfieldPlan full(); // 10 targets, 2 transit and 6 steady frames each, 2 blurred frames
};

struct ProjectorPlan {
    ProjectorPlan();
    CaptureSettings settings; // the reduced DOE
    int brightFrames = 16, allFrames = 12;
    double nearest = 0.35, farthest = 1.25;
    static ProjectorPlan full(); // 40 bright and 30 full frames, the full DOE
};

struct TestScenePlan {
    CaptureSettings settings;
    int frames = 24;
    int doubleModeFirst = 8, doubleModeLast = 16; // inclusive; none when first > last
    double doubleModeScale = 1.0015;
    double driftMm = 0.5;
    // Shift of the projected pattern per frame (projector pixels, x right, y
    // down; the calibration keeps the design); empty: none, else one per frame.
    std::vector<cv::Vec2d> patternShift;
    bool spheres = true; // false: the wall alone
    static TestScenePlan full(); // 60 frames, double mode in frames 20 to 40
};

struct QualityRoomPlan {
    CaptureSettings settings;
    int frames = 48;
    QualityRoomFaults faults; // a marker moved or missing in the print; the files stay nominal
    static QualityRoomPlan full(); // 180 frames
};

// Each throws std::invalid_argument for a bad plan and std::runtime_error
// when a file cannot be written.
CaptureFiles writeSingleBoardCapture(const SingleBoardPlan& plan, const std::filesystem::path& folder);
CaptureFiles writeMultiBoardCapture(const MultiBoardPlan& plan, const std::filesystem::path& folder);
CaptureFiles writeInfieldCapture(const InfieldPlan& plan, const std::filesystem::path& folder);
CaptureFiles writeProjectorCapture(const ProjectorPlan& plan, const std::filesystem::path& folder);
CaptureFiles writeTestSceneCapture(const TestScenePlan& plan, const std::filesystem::path& folder);
CaptureFiles writeQualityRoomCapture(const QualityRoomPlan& plan, const std::filesystem::path& folder);

// The rig alone: the scanner's calibration ("ORVANDINE_<serial>.xml", the
// truth with the perturbations), the true calibration ("rig.truth.xml") and
// the DOE design ("doe.yml") of the settings' pattern size.
CaptureFiles writeRigFiles(const CaptureSettings& settings, const std::filesystem::path& folder);

// The board poses of a single-board plan (board to world; the scanner at the
// origin) and the five boards of the multi-board capture with their poses.
std::vector<Pose> singleBoardPoses(const SingleBoardPlan& plan, const RigTruth& truth, const BoardLayout& board);
std::vector<BoardLayout> multiBoardLayouts();
std::vector<Pose> multiBoardPlacement();

} // namespace sim
