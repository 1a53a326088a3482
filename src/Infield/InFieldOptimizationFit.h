// The residual functions of the in-field optimisation, in the form Eigen's
// Levenberg-Marquardt solver (unsupported NonLinearOptimization) expects:
// inputs(), values() and a call that fills the residuals for a parameter
// vector. The driver wraps them in NumericalDiff (InFieldOptimization.h).
//
// InFieldOptimPlaneBasedFit measures a camera correction: per dot of every
// frame the two viewing rays, turned by the modifier's cameras into the
// board frame, go to the modifier's error analyser; the residual block of
// error j of dot k of frame f is the four values from
// offset(f) + 4 (k C + j), C the modifier's getNumModifiers(). An error
// whose analyser flag is set is its own residual (first entry of the block);
// otherwise the block holds the camera-20 and camera-21 image-plane error
// lengths of the analyser's point (each twice) when the modifier asks for
// image residuals, else the error value. Entries nothing writes are 0, and
// the ignored residuals are set to 0 after each evaluation.
//
// ProjectorOptimization measures a projector pose: every dot is triangulated
// from the unchanged cameras (midpoint of the two rays) and projected into
// the modified projector; the residuals are the x and y differences to the
// dot's projector coordinates, two per dot.
//
// Both copy the frames they are given. An evaluation runs over the frames in
// parallel (each frame writes only its own residuals and results); two
// evaluations of one functor must not run at the same time.
#pragma once

#include "src/Infield/CalibrationModifiers.h"
#include "src/Infield/InFieldFitHelper.h"

#include "VekBase/SmartPtr.h"

#include <Eigen/Core>

#include <vector>

// The types Eigen's solver and NumericalDiff look for in a functor.
struct InfieldFitFunctorTypes {
    using Scalar = double;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
    using InputType = Eigen::VectorXd;
    using ValueType = Eigen::VectorXd;
    using JacobianType = Eigen::MatrixXd;
    using Frames = std::vector<InFieldFitHelper::FrameFitData>;
};

class InFieldOptimPlaneBasedFit : public InfieldFitFunctorTypes {
public:

    // Throws std::invalid_argument "Error starting fit." without a modifier.
    InFieldOptimPlaneBasedFit(const Frames& frames, Vek_1_1::SmartPtr<ParameterToModifiedCalib> modifier,
                              const std::vector<int>& ignoredResiduals);

    int inputs() const { return m_inputs; }
    int values() const { return m_values; }
    // Fills fvec (length values()) for x; returns 0. Updates the per-dot
    // results (errors0, errors1, points) of the functor's frames.
    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& fvec) const;

    // The frames as the last evaluation left them.
    Frames getFitData() const { return m_frames; }
    // Residuals the next step is to ignore: none.
    std::vector<int> getResidualsToIgnore(const Eigen::VectorXd& x) const;
    // 4 times the number of dots over the frames.
    static int countResiduals(const Frames& frames);

private:
    int m_inputs = 0;
    int m_values = 0;
    mutable Frames m_frames;
    Vek_1_1::SmartPtr<ParameterToModifiedCalib> m_modifier;
    std::vector<int> m_residualOffsets;
    std::vector<int> m_ignoredResiduals;
};

class ProjectorOptimization : public InfieldFitFunctorTypes {
public:

    // Throws std::invalid_argument "Error starting fit." without a modifier.
    ProjectorOptimization(const Frames& frames, Vek_1_1::SmartPtr<ParameterToModifiedCalib> modifier);

    int inputs() const { return m_inputs; }
    int values() const { return m_values; }
    // Fills fvec for x; returns 0. Throws std::out_of_range when the
    // modifier's sensors lack the projector (31) or its base calibration a
    // camera.
    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& fvec) const;
    // 2 times the number of dots over the frames.
    static int countResiduals(const Frames& frames);

private:
    int m_inputs = 0;
    int m_values = 0;
    Frames m_frames;
    Vek_1_1::SmartPtr<ParameterToModifiedCalib> m_modifier;
    std::vector<int> m_residualOffsets;
};
