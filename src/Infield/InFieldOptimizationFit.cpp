/*
 * Computes the residuals that the solver minimises, in one functor for the infrared cameras and
 * one for the projector. Each call asks the modifier for the sensors at the parameters x, then
 * handles the frames in parallel. Prefix sums built in the constructors give each frame its own
 * stretch of the residual vector, so the workers share no output element. The camera functor also
 * leaves errors and points for each dot in its frames, so one functor object must not be evaluated
 * by two threads at once.
 */
#include "src/Infield/InFieldOptimizationFit.h"

#include "src/Base/ParallelLoop.h"
#include "src/Infield/InfieldGeometry.h"

#include <stdexcept>
#include <string>

using Vec3 = InFieldFitHelper::Vec3;
using Mat4 = InFieldFitHelper::Mat4;

namespace {

// Applies only the 3x3 part, as suits directions; the translation must not be added to a ray.
inline Vec3 rotate(const Mat4& m, const Vec3& v)
{
    return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z, m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z,
            m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z};
}

Vec3 translationOf(const Mat4& m)
{
    return {m(0, 3), m(1, 3), m(2, 3)};
}

// The reference points to a sensor held by the map, so the caller keeps the map for the whole
// evaluation. A missing key and a null entry both end in std::out_of_range.
const Tamv6m2p4i30t0::CameraSensor& sensorOf(const ParameterToModifiedCalib::SensorMap& sensors, int channel)
{
    const auto& s = sensors.at(channel);
    if (!s) throw std::out_of_range("the modified calibration has no sensor " + std::to_string(channel));
    return *s;
}

// Running sums with one extra element: dot counts 3, 0 and 2 with 4 per dot give 0, 12, 12, 20.
// The last element is the total, and it exists, as 0, even without frames.
std::vector<int> offsets(const std::vector<InFieldFitHelper::FrameFitData>& frames, int perDot)
{
    std::vector<int> out(frames.size() + 1, 0);
    for (std::size_t f = 0; f < frames.size(); ++f) out[f + 1] = out[f] + perDot * frames[f].dotCount();
    return out;
}

} // namespace

InFieldOptimPlaneBasedFit::InFieldOptimPlaneBasedFit(const Frames& frames,
                                                     Vek_1_1::SmartPtr<ParameterToModifiedCalib> modifier,
                                                     const std::vector<int>& ignoredResiduals)
    : m_frames(frames), m_modifier(std::move(modifier)), m_ignoredResiduals(ignoredResiduals)
{
    if (!m_modifier) throw std::invalid_argument("Error starting fit.");
    m_inputs = m_modifier->getNumParameters();
    // Reserves four residuals per dot and modifier, whether or not an evaluation fills them all.
    m_residualOffsets = offsets(m_frames, 4 * m_modifier->getNumModifiers());
    m_values = m_residualOffsets.back();
}

// Counts for a single modifier, so 3 dots give 12; the constructor takes its total from the
// offsets, which include the number of modifiers.
int InFieldOptimPlaneBasedFit::countResiduals(const Frames& frames)
{
    int n = 0;
    for (const auto& f : frames) n += 4 * f.dotCount();
    return n;
}

// Excludes nothing, so the list that step extends with this result stays as it was.
std::vector<int> InFieldOptimPlaneBasedFit::getResidualsToIgnore(const Eigen::VectorXd&) const
{
    return {};
}

int InFieldOptimPlaneBasedFit::operator()(const Eigen::VectorXd& x, Eigen::VectorXd& fvec) const
{
    const ParameterToModifiedCalib::SensorMap sensors = m_modifier->getModifiedCalibs(x);
    const Mat4 a = sensorOf(sensors, VgCaptureCalibration::kIr0).getTrafo().affineInverse();
    const Mat4 b = sensorOf(sensors, VgCaptureCalibration::kIr1).getTrafo().affineInverse();
    // Sizes and clears the vector. Dots that are skipped below, and slots that a dot leaves
    // unused, count as zero error because of this.
    fvec.setZero(m_values);
    const int c = m_modifier->getNumModifiers();
    const bool imageResiduals = m_modifier->imageResidualFlag();
    const ErrorAnalyzer& analyser = *m_modifier->errorAnalyzer();

    Kyr::Tools::forEachIndex(
        m_frames.size(),
        [&](std::size_t f) {
            InFieldFitHelper::FrameFitData& frame = m_frames[f];
            const std::size_t n = frame.rays0.size();
            frame.errors0.resize(n);
            frame.errors1.resize(n);
            frame.points.resize(n);
            // Leads from camera coordinates through the common system to the board, so both rays
            // and both centres are compared in board coordinates. The inverses bring a board point
            // back into each camera.
            const Mat4 p0 = frame.trafo * a, p1 = frame.trafo * b;
            const Mat4 q0 = p0.affineInverse(), q1 = p1.affineInverse();
            const Vec3 o0 = translationOf(p0), o1 = translationOf(p1);
            std::vector<double> errors;
            std::vector<Vec3> points;
            std::vector<bool> flags;
            for (std::size_t k = 0; k < n; ++k) {
                const Vec3& ray0 = frame.rays0[k];
                const Vec3& ray1 = frame.rays1[k];
                errors.clear(), points.clear(), flags.clear();
                // A dot the analyser cannot evaluate keeps its zeros and does not pull on the fit.
                if (!analyser.evaluate(o0, rotate(p0, ray0), o1, rotate(p1, ray1), errors, points, flags) ||
                    errors.empty())
                    continue;
                for (std::size_t j = 0; j < errors.size() && j < static_cast<std::size_t>(c); ++j) {
                    // Position of the four slots for dot k and modifier j: with offset 12, c = 2,
                    // k = 2 and j = 1 it is 12 + 4 * 5 = 32.
                    const int s = m_residualOffsets[f] + 4 * (static_cast<int>(k) * c + static_cast<int>(j));
                    // A flagged error is used as it is, in the first slot only, and leaves the
                    // dot's drawn errors and point alone.
                    if (flags[j]) {
                        fvec[s] = errors[j];
                        continue;
                    }
                    const Vec3& point = points[j];
                    const Vec3 u0 = rotate(q0, point - o0), u1 = rotate(q1, point - o1);
                    // Scales the point to the depth of the measured ray before subtracting, so the
                    // z difference vanishes. The point (1.6, 0, 2) against the ray (0.6, 0, 0.8)
                    // becomes (0.64, 0, 0.8), an error of (0.04, 0).
                    const Vec3 e0 = u0 * (ray0.z / u0.z) - ray0;
                    const Vec3 e1 = u1 * (ray1.z / u1.z) - ray1;
                    frame.errors0[k] = {e0.x, e0.y};
                    frame.errors1[k] = {e1.x, e1.y};
                    frame.points[k] = point;
                    if (!imageResiduals) {
                        fvec[s] = errors[j];
                    } else {
                        // Each camera's error length fills two slots, so all four are used and
                        // both cameras weigh the same.
                        fvec[s] = fvec[s + 1] = e0.length();
                        fvec[s + 2] = fvec[s + 3] = e1.length();
                    }
                }
            }
        },
        1);

    // Runs after the loop, which would otherwise overwrite the zeros. Ignored residuals still
    // count in the number of values.
    for (int i : m_ignoredResiduals)
        if (i >= 0 && i < m_values) fvec[i] = 0.0;
    return 0;
}

// The parameter count is read before std::move empties modifier, which relies on the members being
// initialised in this order. A null modifier gives 0 there and is refused in the body.
ProjectorOptimization::ProjectorOptimization(const Frames& frames, Vek_1_1::SmartPtr<ParameterToModifiedCalib> modifier)
    : m_inputs(modifier ? modifier->getNumParameters() : 0), m_values(countResiduals(frames)), m_frames(frames),
      m_modifier(std::move(modifier)), m_residualOffsets(offsets(m_frames, 2))
{
    if (!m_modifier) throw std::invalid_argument("Error starting fit.");
    // The evaluation indexes the three ray lists and dotsProj with one dot number, so unequal
    // lengths would read past an end.
    for (std::size_t f = 0; f < m_frames.size(); ++f) {
        const auto& frame = m_frames[f];
        if (frame.rays1.size() != frame.rays0.size() || frame.raysProj.size() != frame.rays0.size() ||
            frame.frame.dotsProj.size() != frame.rays0.size())
            throw std::invalid_argument("projector fit: frame " + std::to_string(f) +
                                        " has ray and projector lists of different lengths");
    }
}

int ProjectorOptimization::countResiduals(const Frames& frames)
{
    int n = 0;
    for (const auto& f : frames) n += 2 * f.dotCount();
    return n;
}

int ProjectorOptimization::operator()(const Eigen::VectorXd& x, Eigen::VectorXd& fvec) const
{
    const ParameterToModifiedCalib::SensorMap sensors = m_modifier->getModifiedCalibs(x);
    const VgCaptureCalibration& base = m_modifier->baseCalibration();
    // The cameras come from the base calibration and not from the modified sensors, so the
    // triangulated points are the same for every x and only the projector moves.
    const auto cam0 = base.calibration(VgCaptureCalibration::kIr0);
    const auto cam1 = base.calibration(VgCaptureCalibration::kIr1);
    if (!cam0 || !cam1) throw std::out_of_range("the projector fit's calibration lacks an infrared camera");
    const Mat4 a = cam0->getTrafo().affineInverse(), b = cam1->getTrafo().affineInverse();
    const Tamv6m2p4i30t0::CameraSensor& projector = sensorOf(sensors, VgCaptureCalibration::kProjector);
    const Vec3 o0 = translationOf(a), o1 = translationOf(b);
    // No clearing is needed here, because each dot writes both of its residuals.
    fvec.resize(m_values);

    Kyr::Tools::forEachIndex(
        m_frames.size(),
        [&](std::size_t f) {
            const InFieldFitHelper::FrameFitData& frame = m_frames[f];
            const std::size_t n = frame.raysProj.size();
            std::vector<cv::Point3d> points(n);
            for (std::size_t k = 0; k < n; ++k) {
                Vec3 mid;
                const Vec3 d0 = rotate(a, frame.rays0[k]);
                // In the fallback, a centre o0 at the origin, d0 = (0, 0, 1) and o1 = (0.2, 0,
                // 0.1) give the point (0, 0, 0.1).
                if (!KyrInfield::midpointOfLines(o0, d0, o1, rotate(b, frame.rays1[k]), mid))
                    // Parallel rays meet nowhere: the point of ray 0 nearest to camera 21's centre,
                    // which the parameters do not change either.
                    mid = o0 + d0 * ((o1 - o0).dot(d0) / d0.dot(d0));
                points[k] = cv::Point3d(mid.x, mid.y, mid.z);
            }
            std::vector<cv::Point2d> q;
            projector.projectPoints(points, q, true, false);
            for (std::size_t m = 0; m < n; ++m) {
                const int s = m_residualOffsets[f] + 2 * static_cast<int>(m);
                // Signed difference, projected minus measured, for each axis: a projection at
                // 101.5 against a measured 100 gives 1.5.
                fvec[s] = q[m].x - static_cast<double>(frame.frame.dotsProj[m][0]);
                fvec[s + 1] = q[m].y - static_cast<double>(frame.frame.dotsProj[m][1]);
            }
        },
        1);
    return 0;
}
