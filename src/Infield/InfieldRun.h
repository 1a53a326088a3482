// One in-field calibration run (InfieldCalibrationLoop.h): its options, its
// capture plan, the state every phase hands on, and the phases. Private to
// the in-field loop's sources.
#pragma once

#include "src/Base/VgCalibrationFileBase.h"
#include "src/Devices/VgOrvandine.h"
#include "src/Infield/InFieldCalibrationData.h"
#include "src/Infield/InFieldCalibrationReliability.h"
#include "src/Infield/InfieldBoard.h"
#include "src/Infield/InfieldRunResult.h"
#include "src/Infield/InfieldWhiteBalancing.h"
#include "src/LiveLoop/ProgressOverlayCV.h"
#include "src/Reconstruction/Reconstructor_laserdots_3D.h"

#include "TamLib/AttrContainer.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace KyrInfield {

using Vek_1_1::String;
using Analysis = InFieldCalibrationReliability::AnalysisResults;

// The options of the run (options container, device-type parameters, plug-in options).
struct RunOptions {
    String boardFile;
    bool frameWiseOptim = false;
    bool generateDotInfos = false;
    bool doTransShiftOptimization = true;
    bool doProjectorOptimization = true;
    double distGap = 0.02;
    bool doWhiteBalancing = false;
    bool optimizeYRotXTrans = true;
    bool optimizeXRotYTrans = true;
    int takeEveryXthFrame = 1;
    int numSteps = 0;
    double minDist = 0.0, stepDist = 0.0;
    String configFile;
    bool force = false;
    bool showDeveloperOptions = false;
};

// The target distances and ranges of the guided capture.
struct CapturePlan {
    std::vector<float> targets;
    double minDist = 0.0, maxDist = 0.0;
    double overlayMin = 0.0, overlayMax = 0.0;
    // Infrared exposure (ms) for a target.
    static float exposure(float target) { return 2.5f * target * target; }
    // The plan of n steps; empty targets when n < 2 or a value is not positive.
    static CapturePlan make(int steps, double minDist, double stepDist);
};

// The countdown at a target: -1 idle; the first good pass shows 4, each
// further good pass counts down with a beep, 0 captures the target.
struct Countdown {
    int value = -1;
    // One pass; returns true when the target is captured. `beep` is told
    // for every counted pass after the first.
    template <class Beep>
    bool pass(bool good, Beep&& beep)
    {
        if (!good) {
            value = -1;
            return false;
        }
        if (value < 0) {
            value = 4;
            return false;
        }
        --value;
        beep();
        return value == 0;
    }
};

// The distance bin of a frame: (dist - minDist) / gap, halves away from zero.
int distanceBin(double dist, double minDist, double gap);

// After a saved calibration, on a live stream only: the pattern's wavelength
// scale fitted on `test` with `calibration` and the laser temperature of
// test's last frame (InFieldCalibrationDataAll::temperatureOfLastFrame) written to the device memory
// ("WlTSetPt"); the set point written, none when nothing was written.
std::optional<VgOrvandine::SetPoint> writeWavelengthSetPoint(VgOrvandine& device, const VgCaptureCalibration& calibration,
                                                             const InFieldCalibrationDataAll& test);

class InfieldRun {
public:
    // `whiteBalance` measures the board's white area ("DoWhiteBalancing");
    // null: nothing is measured.
    InfieldRun(VgOrvandine& device, Reconstructor_laserdots_3D& reconstructor, VgOrvandine::VideoPtr video,
               VgCaptureDevice::ConstAttrContainerPtr options, VgCaptureDevice::AttrContainerPtr results,
               const InfieldWhiteBalance* whiteBalance);
    ~InfieldRun();
    InfieldRun(const InfieldRun&) = delete;
    InfieldRun& operator=(const InfieldRun&) = delete;

    InfieldRunResult run();

private:
    // Phases; each returns the run's result, or none to go on.
    [[nodiscard]] std::optional<InfieldRunResult> setUp();
    [[nodiscard]] std::optional<InfieldRunResult> startScreen();
    [[nodiscard]] std::optional<InfieldRunResult> capture();
    void evaluate();
    void cascade();
    void finalTests();

    // The cascade's passes on the working calibration, in their order; each
    // files its statistics and adds its corrections to the sums.
    using CompInfo = WavelengthCompensationFit::WavelengthCompInfo;
    // The projector's image points and the board points they triangulate to.
    struct ProjectorDots {
        std::vector<cv::Point2f> image;
        std::vector<cv::Point3f> object;
    };
    // The bright dots (optimised when asked); the pattern compensation fitted after them.
    CompInfo brightDotsPass();
    // Every dot with the bright result; the compensation accumulated from `brightCompensation`.
    void allDotsWithBrightResult(const CompInfo& brightCompensation);
    void allDotsPass(const String& id);
    void shiftPasses(const String& id);
    void compensateAgain();
    void projectorPass();
    void prepareProjectorTriangulation();
    // Keeps, per frame with 10 or more, the dots within 2 cm of the board as the working frames.
    ProjectorDots projectorDotsOnBoard();
    // The projector's pose from its dots (more than 1000) into the working calibration; true when solved.
    bool solveProjectorPose(const ProjectorDots& dots);
    // The summed corrections into the results; the reconstructor back to the neutral compensation.
    void recordCorrections();
    // `after` and the summed corrections as the result text shows them.
    String correctionsText(const wchar_t* after, bool withYTrans) const;

    // Helpers.
    void show(const cv::Mat& image) const;
    void fail(const String& text) const; // log (1) and a message box
    void backToAllDots();
    void setViewLens();
    // Shows the board from the colour camera's pose: the board picture in its
    // outline and the overlay's 3-D view; R, t the board's pose in the device frame.
    void showBoardView(cv::Mat& shown, const cv::Matx33d& R, const cv::Mat& tvec,
                       const Tamv6m2p4i30t0::CameraSensor& colour, const std::vector<cv::Point2f>& outline) const;
    Analysis analyse(const InFieldCalibrationDataAll& data, const VgCaptureCalibration& calibration) const;
    void file(const Analysis& a, const wchar_t* label) const;
    void fileCalibration(const VgCaptureCalibration& c, const wchar_t* label) const;
    void saveXml(const VgCaptureCalibration& c, int (VgCalibrationFileBase::*getter)(String&) const) const;
    void retriangulate(const VgCaptureCalibration& calibration, InFieldCalibrationDataAll& target);
    void perFrameLines(const Analysis& a, const wchar_t* prefix, bool withProjector) const;
    // One in-field optimiser run: the working calibration becomes the one the
    // optimiser holds, also when it did not fit; its step record's corrections
    // are added to the sums.
    void optimise(const InFieldCalibrationDataAll& data, int (VgCalibrationFileBase::*logGetter)(String&) const,
                  const wchar_t* what);
    bool storeFrame(const cv::Mat& colour, const cv::Mat& ir0, const cv::Mat& ir1, double dist,
                    const cv::Vec3d& planePoint, const cv::Vec3d& planeNormal, const std::vector<cv::Point>& outline,
                    cv::Mat& shown, int frameCounter);

    VgOrvandine& m_device;
    Reconstructor_laserdots_3D& m_reconstructor;
    VgOrvandine::VideoPtr m_video;
    VgCaptureDevice::ConstAttrContainerPtr m_options;
    VgCaptureDevice::AttrContainerPtr m_results;
    const InfieldWhiteBalance* m_whiteBalanceService;

    RunOptions m_opt;
    CapturePlan m_plan;
    Vek_1_1::SmartPtr<VgCalibrationFileBase> m_files;
    std::unique_ptr<InfieldBoard> m_board;
    std::unique_ptr<ProgressOverlayCV> m_overlay;
    cv::Mat m_boardPicture, m_targetPicture; // "Kyr/OVboardImgOhne.png", "Kyr/target_small.png"
    InFieldCalibrationDataAll m_bright, m_all, m_working;
    WavelengthCompensationFit::WavelengthCompInfo m_startComp, m_accumulatedComp;
    cv::Mat m_previousPose = cv::Mat::eye(4, 4, CV_64F);
    std::unique_ptr<InfieldWhiteBalancing> m_whiteBalance;

    // What the run puts back at its end.
    bool m_rgbSaved = false;
    double m_rgbMaxGain = 0.0;
    VgOrvandine::CaptureMode m_captureMode = VgOrvandineCaptureSettings::Standard;
    bool m_stopHandler = false;
    bool m_allDotsOnExit = false;
    bool m_autoSaved = false;
    int m_autoCompensation = 0;

    // Evaluation and cascade.
    VgCaptureCalibration m_deviceStart; // the device's calibration when the evaluation began
    VgCaptureCalibration m_workingCalib;
    std::vector<std::pair<int, cv::Point3f>> m_controlMarkers;
    bool m_consistency = true;
    Analysis m_reference, m_beforeProjector;
    bool m_needsOptimisation = false, m_optimisationRan = false;
    String m_unjudged; // why the reference analysis cannot judge the device's calibration; empty when it can
    double m_x = 0, m_y = 0, m_xTrans = 0, m_yTrans = 0;
    String m_resultText = String(L"In-Field calibration result:\n");
};

} // namespace KyrInfield
