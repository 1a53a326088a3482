// The camera-calibration library's multi-board fit: the reprojection
// errors of board markers seen by the rig's cameras in many frames, as a
// residual function of one parameter vector, with its exact Jacobian, its
// start values and the steps around it (ellipse-centre corrections, outlier
// marking, identification of markers without a code).
//
// Model (CalibrationFitModels.h): a board marker P (board coordinates) lies
// at X_world = R_b P + t_b (board pose), X_rig = R_f X_world + t_f (frame
// pose), X_cam = R_c X_rig + t_c (camera extrinsics), and is imaged by the
// camera's pinhole model with OpenCV's five distortion coefficients. The
// residual of an observation is the projected marker minus the measured
// centre (raw ellipse centre plus its correction), x then y, in pixels.
//
// Parameter vector (getInitialParameters, fromEigen): per camera, ascending
// by channel, 9 intrinsics (fx, fy, cx, cy, k1, k2, p1, p2, k3) and, but for
// the reference camera, 6 extrinsics (rotation vector, translation); per
// board that has a pose and is not fixed, ascending by id, 6 (rotation
// vector, translation of board to world); per frame with a pose, ascending
// by id, 6 (world to rig). Rotations are rotation vectors (radians),
// lengths in the board unit.
//
// Used observations (values(), two residuals each): assigned to a marker
// of a board that has a pose, neither deactivated nor an outlier, of a
// camera the modifier holds, in a frame that has a pose; in the order of the
// observation list.
//
// Marker identification (identifyUncodedMarker) with its five values:
//   searchRadii 2.0: an observation takes a board marker whose projection
//     lies within this many ellipse radii (mean semi-axis, at least 1 px)
//     of its raw centre;
//   minRadius 0.0015: ellipses whose radius is below this share of the
//     image width are not identified (too small to place);
//   uniqueness 0.9: the nearest projected marker must be nearer than this
//     share of the second nearest one;
//   imageWidth, imageHeight: projected markers outside the image are no
//     candidates.
// Coded observations (code >= 1000) take only the marker of their code;
// every other observation takes the nearest projected marker; two
// observations of one marker in one image leave it to the nearer one.
//
// Ellipse corrections (updateEllipseCorrections): per assigned observation
// that is not deactivated, the circle's radius is measured from its ellipse
// at the marker's depth under the current model, and the correction that
// takes the ellipse centre to the image of the circle's centre is computed
// (EllipseDetectionDistortionCorrection.h). A threshold > 0 then marks the
// observations whose error is above it as outliers and clears the mark of
// the others; a threshold <= 0 (-1.0) clears every outlier mark.
//
// Threads: a fit reads the shared model objects; no locks (one thread).
// Errors: std::invalid_argument for null model objects or a parameter
// vector of the wrong length.
#pragma once

#include <array>

#include "VekCamCal/CalibrationFitModels.h"

#include <utility>
#include <vector>

#include <Eigen/Core>

namespace Tamv6m2p4i30t0 {

class CameraCalibrationFit {
public:
    // For Eigen's non-linear optimisation (NumericalDiff, LevenbergMarquardt).
    using Scalar = double;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
    using InputType = Eigen::VectorXd;
    using ValueType = Eigen::VectorXd;
    using JacobianType = Eigen::MatrixXd;

    using Observations = std::vector<Vek_1_1::SmartPtr<Observation>>;
    using Cams = Vek_1_1::SmartPtr<CamsModifier>;
    using System = Vek_1_1::SmartPtr<CamSystemPositioner>;
    using Boards = Vek_1_1::SmartPtr<BoardsPositioner>;

    struct MarkerIdentificationParams {
        double searchRadii = 2.0;
        double minRadius = 0.0015;
        double uniqueness = 0.9;
        double imageWidth = 1280.0;
        double imageHeight = 1024.0;
    };

    static constexpr int kIntrinsics = 9;
    static constexpr int kPose = 6;

    // Where the parameters of one used observation lie in the vector: the
    // first index of each block, -1 for a block held fixed (the reference
    // camera's extrinsics, a fixed board).
    struct Blocks {
        int intrinsics = -1, camera = -1, frame = -1, board = -1;
    };

    // `verbose` is accepted and not used.
    CameraCalibrationFit(Cams cams, System system, Boards boards, const Observations& observations, bool verbose);

    int values() const { return 2 * static_cast<int>(m_used.size()); }
    int inputs() const { return m_inputs; }

    // Residuals at x (values() of them). Returns 0.
    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& residuals) const;
    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& residuals, void* unused) const;
    // The dense Jacobian (values() x inputs()), exact; for small problems.
    int df(const Eigen::VectorXd& x, Eigen::MatrixXd& jacobian) const;
    // J^T J (inputs() x inputs(), both triangles) and J^T r at x, built
    // observation by observation without the Jacobian; returns the sum of
    // the squared residuals.
    double normalEquations(const Eigen::VectorXd& x, Eigen::MatrixXd& JtJ, Eigen::VectorXd& Jtr) const;
    // One used observation's residual (2) and Jacobian blocks, row major:
    // 2 x 9 intrinsics, 2 x 6 camera extrinsics, 2 x 6 frame, 2 x 6 board
    // (null pointers are not filled; blocks held fixed are left untouched).
    void evaluate(std::size_t used, const Eigen::VectorXd& x, double residual[2], double* jIntrinsics,
                  double* jCamera, double* jFrame, double* jBoard) const;
    const std::vector<Blocks>& blocks() const { return m_blocks; }
    const Observations& usedObservations() const { return m_used; }

    // Places every frame and every board but the reference (and fixed ones)
    // anew from the assigned, active observations (a pose per image and
    // board from four markers or more, chained over frames that see several
    // boards), stores them in the model objects and returns the parameter
    // vector of the model. Frames and boards that cannot be placed keep no
    // pose. The fit's layout follows the new poses.
    Eigen::VectorXd getInitialParameters();
    // The parameter vector of the current model objects.
    static Eigen::VectorXd toEigen(const Cams& cams, const System& system, const Boards& boards);
    // Writes x into the model objects (the layout of their current poses).
    static void fromEigen(const Eigen::VectorXd& x, const Cams& cams, const System& system, const Boards& boards);

    static void updateEllipseCorrections(Observations& observations, const Cams& cams, const System& system,
                                         const Boards& boards, double threshold);
    // Returns the number of observations assigned by this call.
    static int identifyUncodedMarker(Observations& observations, const Cams& cams, const System& system,
                                     const Boards& boards, const MarkerIdentificationParams& params);

    // The errors (projected minus measured) of the used observations of one
    // frame, camera and board, in observation order; their marker ids into
    // `markerIds` when given.
    std::vector<cv::Point2d> getProjectionErrors(const System& system, int frame, const Cams& cams, int camera,
                                                 int board, const Boards& boards,
                                                 std::vector<int>* markerIds = nullptr) const;
    // The image of every marker of a board that lies in front of the camera
    // (and inside its image when the camera has an image size), ascending by
    // marker id; their ids and board coordinates into `markers`, their
    // camera-frame points into `cameraLocal`. Empty when the frame or board
    // has no pose or the camera is missing. `unused` is not read.
    std::vector<cv::Point2d> projectBoardPts(const System& system, int frame, const Cams& cams, int camera,
                                             int board, const Boards& boards, const void* unused,
                                             std::pair<std::vector<int>, std::vector<cv::Point3d>>* markers,
                                             std::vector<cv::Point3d>* cameraLocal) const;

    // Appends an observation of a detected marker and returns it.
    static Vek_1_1::SmartPtr<Observation> addObservation(Observations& observations, int frame, int camera,
                                                         const CircularMarker& marker, int board = -1,
                                                         int markerId = -1);

private:
    // What a used observation needs besides the parameter vector.
    struct UsedData {
        cv::Vec3d point;    // board coordinates
        cv::Vec2d measured; // corrected centre, pixels
        // Poses held fixed (used when the block is -1), as rotation vector and translation.
        std::array<double, 6> camera, board;
    };
    void buildLayout();

    Cams m_cams;
    System m_system;
    Boards m_boards;
    Observations m_all;
    Observations m_used;
    std::vector<Blocks> m_blocks;
    std::vector<UsedData> m_data;
    int m_inputs = 0;
};

} // namespace Tamv6m2p4i30t0
