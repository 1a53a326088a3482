// One projector calibration run: sorts the triangulated laser dots of many
// frames into the beams of the projector's diffractive pattern, finds the
// projector's position and the central (zero-order) beam, matches the
// measured beams to the DOE design pattern and measures every beam. Results:
// the projector's camera sensor and the laser-dot matrix ("laser_beams").
//
// Runs: the factory calibration (steps 1 to 4, then 5 = finished) and the
// field recalibration (step 101, then 102 = finished); -1 before the start.
//   1  bright dots (capture mode 4): projector position from the beam lines
//   2  bright dots: central beam, projector re-aimed along it
//   3  bright dots: cross of the bright lattice, design pattern fitted
//   4  every dot (capture mode 2): every beam measured; ends on request
//   101 scanning (capture mode 0): beam positions and projector position
//
// Units and frames: 3-D dots in metres in the scanner calibration's common
// frame; projector image positions in pixels relative to the projector's
// principal point (x right, y down), as the projector's sensor projects them
// (it must have its principal point at (0, 0)). The projector pose maps a
// common-frame point X to R X + t in the projector's frame. The feedback and
// debug images (1600 x 1200, BGR) draw the position (x, y) at (x + 800, y + 600).
//
// The laser-dot matrix: CV_64F, one row per design beam, at least four
// columns: bright mark (> 0.5 bright), x, y, and with x and y the design
// point (x, y, column 3) in the projector's frame.
//
// Ownership: the run keeps its own duplicate of the sensor handed to the
// constructor and shares the option store. getProjCal hands out the run's
// own sensor (changing it changes the run); getResult hands out copies.
//
// Threads: none of its own and no locks; one thread (the calibration loop's)
// calls it, one call at a time. Nothing throws on bad input: it is logged
// and set aside.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "TamLib/AttrContainer.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"
#include "VekCamCal/CameraSensor.h"

#include "src/Reconstruction/PatternRotationDetector.h"

namespace Kyr::Projector {

class VgProjector {
public:
    using SensorPtr = std::shared_ptr<Tamv6m2p4i30t0::CameraSensor>;
    using ConstSensorPtr = std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor>;
    using OptionsPtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer>;

    // The run's steps, by the numbers the run reports (calibrationStep) and
    // logs; the factory steps follow each other in this order.
    enum class Step : int {
        NotStarted = -1,
        BeamLines = 1,       // projector position from the bright beam lines
        CentralBeam = 2,     // central beam found, projector re-aimed along it
        PatternFit = 3,      // bright lattice's cross, design pattern fitted
        EveryBeam = 4,       // every beam measured
        Finished = 5,
        Recalibration = 101, // scanning: beam positions and projector position
        RecalibrationFinished = 102,
    };

    // The record that travels with every 3-D dot.
    struct DotInfoType {
        int beamIndex = -1;      // factory: -1; recalibration: the laser-dot matrix row
        float weight = 1.0f;     // not read
        float brightness = 1.0f; // mean of the dot's values in the two infrared images
    };

    struct LaserBeam {
        float x = 0.0f, y = 0.0f; // running mean of the projections of its points
        int useCount = 0;
        float minZ = 3.4028235e38f, maxZ = 0.0f;
        bool isLong = false;
        std::vector<cv::Point3f> points;
        std::vector<DotInfoType> dotInfos;
    };

    // How a dot finds its beam: a grid over the beam positions, or the plain
    // scan of the list. Both give the first beam in list order within the
    // search radius; the scan is kept to check and measure the grid.
    enum class BeamSearch { Grid, Linear };
    // (candidate, value) lists of the central-beam search.
    using Ranked = std::pair<int, double>;

    // `sensor` (the projector's, channel 31) must not be null; the run works
    // on a duplicate. Settings come from `options` (may be null: defaults).
    VgProjector(const ConstSensorPtr& sensor, const OptionsPtr& options);
    VgProjector(const VgProjector&) = default;
    VgProjector& operator=(const VgProjector&) = delete;
    virtual ~VgProjector() = default;

    // Set-up.
    void DoeYmlPath(const Vek_1_1::String& path) { doeYmlPath = path; }
    void setOutputPath(const Vek_1_1::String& path) { outputPath = path; }
    void setBeamSearch(BeamSearch search) { beamSearch = search; }
    // Folder of the symmetry test's debug images ("proj%06d.jpg", option
    // "showSymmetryProjection"); empty (the default) writes none.
    void setDebugImageFolder(const Vek_1_1::String& folder) { debugImageFolder = folder; }

    // Step machine.
    void initCalibration();
    // Starts a field run on a copy of the device's laser-dot matrix.
    void initRecalibration(const cv::Mat& laserDots);
    void checkCalibrationStep();
    void forceNextCalibrationStep() { forceNextStep = true; }

    // One frame's dots with one record each (lists of equal length).
    void addPoints3d(const std::vector<cv::Point3f>& points, const std::vector<DotInfoType>& dotInfos);

    // Accessors.
    int calibrationStep() const { return static_cast<int>(step); }
    int getCaptureMode() const { return captureMode; }
    int getUseCount(int beam) const;
    int step1PointsNumber() const { return pointsNumber; }
    int step4PointsNumber() const { return pointsNumber; }
    int getMinDotNumberToFinish() const;
    SensorPtr getProjCal() const { return projectorSensor; }
    cv::Mat Img() const { return crossImg; }
    bool centralBeamWasFilled() const { return centralBeamFilled != 0; }
    // The beam list in use: the recalibration's in step 101, else the factory one.
    const std::vector<LaserBeam>& usedBeams() const { return step == Step::Recalibration ? recalibrationBeams : beams; }
    const std::vector<int>& longBeams() const { return longBeamIndices; }

    // Results. getResult: a new copy of the run's sensor, 1 when finished.
    int getResult(SensorPtr& sensor) const;
    // A copy of the laser-dot matrix; its row count.
    int getLaserDotMatrix(cv::Mat& out) const;
    // Writes the positions of the recalibrated beams with more than 5 points
    // into columns 1 and 2 of `m` (one row per recalibration beam, at least
    // three columns); the number of rows written, 0 (logged) on a size mismatch.
    int updateLaserDotMatrix(cv::Mat& m) const;
    // Redraws the feedback image and returns it (shared pixels).
    cv::Mat getFeedbackImg();

    // Geometry (public for the loops and for checks).
    // The point nearest all beam lines (beams with 3 points or more), refitted
    // over the lines within 1.5 RMS; `position` gets the projector translation
    // that puts the optical centre there. False, position untouched, when no
    // point is determined (no line, parallel lines, no inlier).
    bool calcPosition(cv::Point3f& position, const std::vector<LaserBeam>& list) const;
    // Re-projects every beam's points: x, y = their mean, useCount = their number.
    void updateProjections(std::vector<LaserBeam>& list, const SensorPtr& sensor) const;
    // Re-aims `sensor` (null: the run's own) so that the image point becomes
    // its optical axis; the translation stays. Always 0.
    int rotateProjectorToCenter(const cv::Point2f& point, const SensorPtr& sensor);
    // Point-symmetry test about an image point with a re-aimed duplicate of
    // `sensor`: the RMS distance of the mirror partners found (matches set to
    // their number), or -1.0 with matches unchanged (fewer than 100 long beams
    // or no partner). Sets pointsNumber to the number of long beams.
    double getPointSymmetryRmsByCoordinate(const SensorPtr& sensor, cv::Point2f point, int& matches);
    double getPointSymmetryRmsByBeam(const SensorPtr& sensor, const LaserBeam& beam, int& matches);
    // Projector translation from a track of central-beam points at the depth
    // center.z; 0, or -1 (center unchanged) with fewer than two points or a
    // track without depth extent.
    int estimateCenterByCentralBeam(cv::Point3f& center, const std::vector<cv::Point3f>& points) const;
    // Pairs the measured bright positions with the bright design rows where
    // unambiguous and compensates the matrix (shares its data).
    void getUndistortDOE(cv::Mat laserDots, const std::vector<cv::Point2f>& measured);
    // Fits a paraboloid in x and y to the displacements measured[i] - design
    // row rows[i] and moves every row by it. Rows outside the matrix are left out.
    void applyParaboloidCompensation(cv::Mat& laserDots, const std::vector<cv::Point2f>& measured,
                                     const std::vector<int>& rows);

private:
    std::vector<LaserBeam>& getUsedBeams() { return step == Step::Recalibration ? recalibrationBeams : beams; }

    bool initStep1();
    bool initStep2();
    bool initStep3();
    bool initStep4();
    bool step1Done();
    bool step2Done();
    bool step3Done();
    bool step4Done();
    bool step101Done();
    // Enters `next` with its initialiser (none for the finished steps).
    void enterStep(Step next);
    void writeMeanBeamPositions();

    void addPoints3dRecalibration(const std::vector<cv::Point3f>& points, const std::vector<DotInfoType>& dotInfos);
    void addPointsToBeams(const std::vector<cv::Point3f>& points, const std::vector<DotInfoType>& dotInfos,
                          std::vector<LaserBeam>& list, const SensorPtr& sensor);
    void addPoint3d(const cv::Point3f& point, const DotInfoType& info, const cv::Point2f& imagePos,
                    std::vector<LaserBeam>& list, int index);
    void updateProjectionsAndBeams(std::vector<LaserBeam>& list);
    // The central-beam search: the candidates in the centre window and the
    // picks in their order (each the candidate's index, -1 for none).
    bool rotateProjectorToBeamAndProject();
    void collectCandidates(std::vector<cv::Point2f>& candidates, std::vector<Ranked>& brightness,
                           std::vector<Ranked>& occurrence) const;
    int pickNearestWindowCentre(const std::vector<cv::Point2f>& candidates, int measured);
    int pickByScore(const std::vector<cv::Point2f>& candidates, const std::vector<Ranked>& brightness,
                    const std::vector<Ranked>& occurrence, const SensorPtr& prototype);
    int pickBySymmetry(const std::vector<cv::Point2f>& candidates, int measured, const SensorPtr& prototype);
    void drawSymmetryImage(const std::vector<LaserBeam>& list, double rms, int matches) const;

    int centerBeamWindowX = 0, centerBeamWindowY = -160;
    int centerBeamWindowWidth = 200, centerBeamWindowHeight = 200;
    double minBeamLength = 0.7;
    int minBrightBeams = 900;
    Vek_1_1::String outputPath{L""};
    SensorPtr projectorSensor;
    Step step = Step::NotStarted;
    bool forceNextStep = false;
    Vek_1_1::String doeYmlPath{L""};
    bool finished = false;
    std::vector<LaserBeam> beams;
    std::vector<LaserBeam> recalibrationBeams;
    int pointsNumber = 0;
    Kyr::Tools::PatternRotationDetector patternDetector;
    cv::Mat feedbackImg;
    int captureMode = 0;
    double beamSearchRadius = 3.0;
    std::vector<int> longBeamIndices;
    cv::Mat laserDotMatrix;
    int beamListFrozen = 0;
    cv::Mat crossImg;
    int centralBeamFilled = 0;
    OptionsPtr options;
    BeamSearch beamSearch = BeamSearch::Grid;
    Vek_1_1::String debugImageFolder{L""};
};

} // namespace Kyr::Projector
