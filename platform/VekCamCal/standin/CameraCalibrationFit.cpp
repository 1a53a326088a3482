// The multi-board fit: residuals with their exact Jacobian (chain rule
// through the pinhole model with five distortion coefficients and three
// rigid motions, rotation vectors differentiated through the left Jacobian
// of the rotation group), start values by pose solving, ellipse updates and
// marker identification.
#include "VekCamCal/CameraCalibrationFit.h"

#include "VekCamCal/EllipseDetectionDistortionCorrection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>

namespace Tamv6m2p4i30t0 {

namespace {

using Fit = CameraCalibrationFit;

// Where the blocks of the model objects lie in the parameter vector.
struct Layout {
    // Each map gives the index of a block's first parameter, keyed by camera channel, board or
    // frame. A key with no entry has no parameters and stays constant during a fit.
    std::map<int, int> intrinsics, extrinsics, boards, frames;
    int size = 0;
};

// Lays the blocks out in a fixed order: each camera's nine intrinsics followed by its pose, then
// the free boards, then the frames. With reference channel 0, a second channel 1, one free board
// and two frames, the intrinsics start at 0 and 9, the pose of channel 1 at 18, the board at 24
// and the frames at 30 and 36, so size is 42. toEigen, fromEigen and buildLayout all take their
// offsets from here, so a change of order reaches them together.
Layout layoutOf(const Fit::Cams& cams, const Fit::System& system, const Fit::Boards& boards)
{
    Layout l;
    for (const auto& [channel, camera] : cams->cameras()) {
        l.intrinsics[channel] = l.size;
        l.size += Fit::kIntrinsics;
        // The reference camera gets no pose block. If every camera pose were free, the whole rig
        // could move against the frames without changing a single pixel.
        if (channel != cams->referenceChannel()) {
            l.extrinsics[channel] = l.size;
            l.size += Fit::kPose;
        }
    }
    for (int b : boards->getBoardIDs())
        if (boards->hasPosition(b) && !boards->isFixed(b)) {
            l.boards[b] = l.size;
            l.size += Fit::kPose;
        }
    for (const auto& [f, pose] : system->getAllFrames()) {
        l.frames[f] = l.size;
        l.size += Fit::kPose;
    }
    return l;
}

// Returns -1 for a key without a block. evaluate, df and normalEquations read a negative offset as
// "constant, no columns".
int offsetIn(const std::map<int, int>& m, int key)
{
    const auto it = m.find(key);
    return it == m.end() ? -1 : it->second;
}

void checkModels(const Fit::Cams& cams, const Fit::System& system, const Fit::Boards& boards)
{
    if (!cams || !system || !boards)
        throw std::invalid_argument("calibration fit: a model object is missing");
}

cv::Matx33d skew(const cv::Vec3d& v) { return {0, -v[2], v[1], v[2], 0, -v[0], -v[1], v[0], 0}; }

// Rotation of a rotation vector and its left Jacobian (d(R v) = -[R v]x Jl dw).
struct Rotation {
    cv::Matx33d R, Jl;
};

// Rodrigues' formula, with K the cross-product matrix of w: R = I + aK + bK², and the left
// Jacobian Jl = I + bK + cK². The angle is the length of w, so no separate axis is needed.
Rotation rotationOf(const double* w)
{
    const cv::Vec3d v(w[0], w[1], w[2]);
    const double t2 = v.dot(v), t = std::sqrt(t2);
    double a, b, c; // sin t / t, (1 - cos t) / t^2, (t - sin t) / t^3
    // Near zero the closed forms lose their digits, as t - sin t is only about 1.7e-13 at t =
    // 1e-4, and at t = 0 they divide zero by zero. The series terms left out are of order t^4,
    // below double precision here.
    if (t < 1e-4) {
        a = 1.0 - t2 / 6.0;
        b = 0.5 - t2 / 24.0;
        c = 1.0 / 6.0 - t2 / 120.0;
    } else {
        a = std::sin(t) / t;
        b = (1.0 - std::cos(t)) / t2;
        c = (t - std::sin(t)) / (t2 * t);
    }
    const cv::Matx33d K = skew(v), K2 = K * K, I = cv::Matx33d::eye();
    return {I + a * K + b * K2, I + b * K + c * K2};
}

// Pixel of a camera point under the intrinsics p (fx fy cx cy k1 k2 p1 p2 k3),
// with d(pixel)/d(intrinsics) (2 x 9, row major) and d(pixel)/d(point) (2 x 3).
void project(const double* p, const cv::Vec3d& X, double uv[2], double* jInt, double* jX)
{
    // The order of p is that of intrinsicsOf and fromEigen, and the derivative columns below
    // follow it. The depth X[2] must not be zero, and its sign is not tested here.
    const double fx = p[0], fy = p[1], cx = p[2], cy = p[3], k1 = p[4], k2 = p[5], p1 = p[6], p2 = p[7], k3 = p[8];
    const double iz = 1.0 / X[2], x = X[0] * iz, y = X[1] * iz;
    const double r2 = x * x + y * y, r4 = r2 * r2, r6 = r4 * r2;
    const double radial = 1.0 + k1 * r2 + k2 * r4 + k3 * r6;
    // Derivative of radial with respect to r2, not r. The chain rule then brings in the factors 2x
    // and 2y seen in dxx, dxy and dyy.
    const double dRadial = k1 + 2.0 * k2 * r2 + 3.0 * k3 * r4;
    const double xd = x * radial + 2.0 * p1 * x * y + p2 * (r2 + 2.0 * x * x);
    const double yd = y * radial + p1 * (r2 + 2.0 * y * y) + 2.0 * p2 * x * y;
    uv[0] = fx * xd + cx;
    uv[1] = fy * yd + cy;
    if (jInt) {
        // u and v are the two rows of the intrinsic Jacobian. The pixel is linear in each of the
        // nine parameters while the others are held, so these are exact derivatives.
        const double u[9] = {xd, 0, 1, 0, fx * x * r2, fx * x * r4, fx * 2.0 * x * y, fx * (r2 + 2.0 * x * x), fx * x * r6};
        const double v[9] = {0, yd, 0, 1, fy * y * r2, fy * y * r4, fy * (r2 + 2.0 * y * y), fy * 2.0 * x * y, fy * y * r6};
        std::copy(u, u + 9, jInt);
        std::copy(v, v + 9, jInt + 9);
    }
    if (jX) {
        // Derivatives of the distorted point (xd, yd) by the normalised point (x, y). The 6 p2 x
        // comes from p2 (r2 + 2x²) = p2 (3x² + y²). The two mixed terms are equal, hence dyx =
        // dxy.
        const double dxx = radial + 2.0 * x * x * dRadial + 2.0 * p1 * y + 6.0 * p2 * x;
        const double dxy = 2.0 * x * y * dRadial + 2.0 * p1 * x + 2.0 * p2 * y;
        const double dyx = dxy;
        const double dyy = radial + 2.0 * y * y * dRadial + 6.0 * p1 * y + 2.0 * p2 * x;
        const double dudx = fx * dxx, dudy = fx * dxy, dvdx = fy * dyx, dvdy = fy * dyy;
        jX[0] = dudx * iz;
        jX[1] = dudy * iz;
        // Depth acts through x = X/Z and y = Y/Z, whose derivatives by Z are -x/Z and -y/Z. That
        // is why the third column combines the first two.
        jX[2] = -(dudx * x + dudy * y) * iz;
        jX[3] = dvdx * iz;
        jX[4] = dvdy * iz;
        jX[5] = -(dvdx * x + dvdy * y) * iz;
    }
}

void intrinsicsOf(const CameraSensorSimpleCV& camera, double* p)
{
    const cv::Matx33d& K = camera.cameraMatrix();
    const cv::Vec<double, 5>& D = camera.distortion();
    const double v[9] = {K(0, 0), K(1, 1), K(0, 2), K(1, 2), D[0], D[1], D[2], D[3], D[4]};
    std::copy(v, v + 9, p);
}

// A pose block is the rotation vector first, then the translation. poseFrom reads the same order,
// and evaluate fills its derivative columns to match.
void poseInto(const Trafo& T, double* p)
{
    const cv::Vec3d r = T.rvec();
    const double v[6] = {r[0], r[1], r[2], T.t()[0], T.t()[1], T.t()[2]};
    std::copy(v, v + 6, p);
}

Trafo poseFrom(const double* p) { return Trafo::fromRvec({p[0], p[1], p[2]}, {p[3], p[4], p[5]}); }

Trafo extrinsicsOf(const CameraSensor& camera) { return {camera.rotation(), camera.translation()}; }

// The rig-from-board pose of a frame and board.
Trafo rigFromBoard(const Fit::System& system, int frame, const Fit::Boards& boards, int board)
{
    // The right factor acts first: board coordinates go through the board's position, and the
    // frame pose then takes them to the rig. Callers check placed() beforehand, so that both poses
    // exist.
    return system->getFrame(frame) * boards->getBoardPosition(board);
}

bool placed(const Fit::System& system, int frame, const Fit::Boards& boards, int board)
{
    return system->hasFrame(frame) && boards->hasPosition(board);
}

// Projects with distortion from rig coordinates. The pixel is computed even when the point lies
// behind the camera, so a caller that cares must look at inFront.
cv::Vec2d pixelOf(const CameraSensor& camera, const cv::Vec3d& rigPoint, bool* inFront = nullptr)
{
    const cv::Vec3d c = camera.rotation() * rigPoint + camera.translation();
    if (inFront)
        *inFront = c[2] > 0.0;
    std::vector<cv::Point2d> out;
    camera.projectPoints(std::vector<cv::Point3d>{cv::Point3d(rigPoint[0], rigPoint[1], rigPoint[2])}, out, true, false);
    return {out[0].x, out[0].y};
}

cv::Vec3d toVec(const cv::Point3d& p) { return {p.x, p.y, p.z}; }

} // namespace

CameraCalibrationFit::CameraCalibrationFit(Cams cams, System system, Boards boards, const Observations& observations,
                                           bool)
    : m_cams(std::move(cams)), m_system(std::move(system)), m_boards(std::move(boards)), m_all(observations)
{
    // The members are checked rather than the parameters, which have been moved from by now. The
    // check must come before buildLayout, which dereferences all three.
    checkModels(m_cams, m_system, m_boards);
    buildLayout();
}

// Picks the observations that can give a residual and stores for each its parameter offsets and
// constants. m_used, m_blocks and m_data run in parallel: entry i belongs to residuals 2i and 2i +
// 1. The layout describes the models as they are now, so it has to be rebuilt when frames or
// boards gain or lose a pose.
void CameraCalibrationFit::buildLayout()
{
    const Layout l = layoutOf(m_cams, m_system, m_boards);
    m_inputs = l.size;
    m_used.clear();
    m_blocks.clear();
    m_data.clear();
    for (const auto& o : m_all) {
        if (!o || !o->active())
            continue;
        const auto camera = m_cams->getCalibration(o->CameraID());
        const cv::Point3d* p = m_boards->marker(o->BoardID(), o->MarkerID());
        // An observation needs its camera, its marker on the board and both poses of the chain.
        // Those without are left out rather than given a zero residual, so they do not count in
        // values().
        if (!camera || !p || !placed(m_system, o->FrameID(), m_boards, o->BoardID()))
            continue;
        Blocks b;
        b.intrinsics = offsetIn(l.intrinsics, o->CameraID());
        // This is -1 for the reference camera, as the board offset below is for a fixed board.
        // evaluate then uses the pose stored in UsedData.
        b.camera = offsetIn(l.extrinsics, o->CameraID());
        b.frame = offsetIn(l.frames, o->FrameID());
        b.board = offsetIn(l.boards, o->BoardID());
        m_used.push_back(o);
        m_blocks.push_back(b);
        UsedData& d = m_data.emplace_back();
        d.point = toVec(*p);
        // The centre is taken at this moment. Ellipse corrections made later enter the residuals
        // only after the layout is built again.
        d.measured = o->correctedCenter();
        // Camera and board poses are stored even where they are free parameters; evaluate falls
        // back on them only where the offset is negative.
        poseInto(extrinsicsOf(*camera), d.camera.data());
        poseInto(m_boards->getBoardPosition(o->BoardID()), d.board.data());
    }
}

// Computes one observation's residual and, where asked, its derivative blocks. The point goes from
// board to common frame to rig to camera, and the derivatives are built back from the pixel end,
// reusing the rotated points of the forward pass. The camera and board blocks are left unwritten
// when their offset is negative, so the caller must not read them then.
void CameraCalibrationFit::evaluate(std::size_t i, const Eigen::VectorXd& x, double residual[2], double* jInt,
                                    double* jCam, double* jFrame, double* jBoard) const
{
    const Blocks& b = m_blocks[i];
    const UsedData& d = m_data[i];
    const double* px = x.data();
    const double* pc = b.camera >= 0 ? px + b.camera : d.camera.data();
    const double* pb = b.board >= 0 ? px + b.board : d.board.data();
    // There is no stored alternative for the frame pose: every frame with a pose has a block, and
    // buildLayout admits no observation without one.
    const double* pf = px + b.frame;
    const Rotation rc = rotationOf(pc), rf = rotationOf(pf), rb = rotationOf(pb);
    const cv::Vec3d tc(pc[3], pc[4], pc[5]), tf(pf[3], pf[4], pf[5]), tb(pb[3], pb[4], pb[5]);
    const cv::Vec3d RbP = rb.R * d.point, Xw = RbP + tb;
    const cv::Vec3d RfXw = rf.R * Xw, Xr = RfXw + tf;
    const cv::Vec3d RcXr = rc.R * Xr, Xc = RcXr + tc;
    double uv[2], jX[6];
    project(px + b.intrinsics, Xc, uv, jInt, jX);
    residual[0] = uv[0] - d.measured[0];
    residual[1] = uv[1] - d.measured[1];
    const cv::Matx23d JX(jX);
    // d(pixel) over a pose block = JX * [dXc/dw, dXc/dt].
    auto fill = [](double* out, const cv::Matx23d& rot, const cv::Matx23d& trans) {
        // Each pose block is 2 x 6 and row major, with the rotation in columns 0 to 2 and the
        // translation in columns 3 to 5.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) {
                out[r * 6 + c] = rot(r, c);
                out[r * 6 + 3 + c] = trans(r, c);
            }
    };
    // A change dw of the camera's rotation vector moves Xc by -[Rc Xr]x Jl dw, and a change of its
    // translation moves Xc one to one. So JX alone is the translation part.
    if (jCam && b.camera >= 0)
        fill(jCam, JX * (-skew(RcXr) * rc.Jl), JX);
    // Everything before the camera's rotation is turned by Rc on its way to Xc. The board block
    // needs the further factor Rf for the same reason.
    const cv::Matx23d JXRc = JX * rc.R;
    if (jFrame)
        fill(jFrame, JXRc * (-skew(RfXw) * rf.Jl), JXRc);
    if (jBoard && b.board >= 0) {
        const cv::Matx23d JXRcRf = JXRc * rf.R;
        fill(jBoard, JXRcRf * (-skew(RbP) * rb.Jl), JXRcRf);
    }
}

// Follows Eigen's functor convention, where 0 means success and a negative value would stop the
// solver. Residuals are projected minus measured, u before v for each observation.
int CameraCalibrationFit::operator()(const Eigen::VectorXd& x, Eigen::VectorXd& residuals) const
{
    if (x.size() != m_inputs)
        throw std::invalid_argument("calibration fit: the parameter vector does not fit the model");
    residuals.resize(values());
    for (std::size_t i = 0; i < m_used.size(); ++i)
        evaluate(i, x, residuals.data() + 2 * i, nullptr, nullptr, nullptr, nullptr);
    return 0;
}

int CameraCalibrationFit::operator()(const Eigen::VectorXd& x, Eigen::VectorXd& residuals, void*) const
{
    return (*this)(x, residuals);
}

// Fills the dense Jacobian, with two rows for each used observation. Clearing it first matters,
// because a row touches at most 27 columns and the rest must be zero.
int CameraCalibrationFit::df(const Eigen::VectorXd& x, Eigen::MatrixXd& jacobian) const
{
    if (x.size() != m_inputs)
        throw std::invalid_argument("calibration fit: the parameter vector does not fit the model");
    jacobian.setZero(values(), m_inputs);
    double r[2], jI[18], jC[12], jF[12], jB[12];
    for (std::size_t i = 0; i < m_used.size(); ++i) {
        evaluate(i, x, r, jI, jC, jF, jB);
        const Blocks& b = m_blocks[i];
        const std::pair<int, const double*> parts[4] = {{b.intrinsics, jI}, {b.camera, jC}, {b.frame, jF}, {b.board, jB}};
        for (int p = 0; p < 4; ++p) {
            // This skip also keeps jC and jB from being read when evaluate did not write them, in
            // which case they still hold an earlier observation's values.
            if (parts[p].first < 0)
                continue;
            const int n = p == 0 ? kIntrinsics : kPose;
            for (int row = 0; row < 2; ++row)
                for (int c = 0; c < n; ++c)
                    jacobian(2 * static_cast<Eigen::Index>(i) + row, parts[p].first + c) = parts[p].second[row * n + c];
        }
    }
    return 0;
}

// Gathers J^T J and J^T r one observation at a time, without ever storing J, so memory grows with
// the number of parameters and not with that of observations. The return value is the plain sum of
// squared residuals, without a factor of one half. Jtr is the gradient of half that sum; a descent
// step needs its negative.
double CameraCalibrationFit::normalEquations(const Eigen::VectorXd& x, Eigen::MatrixXd& JtJ, Eigen::VectorXd& Jtr) const
{
    if (x.size() != m_inputs)
        throw std::invalid_argument("calibration fit: the parameter vector does not fit the model");
    JtJ.setZero(m_inputs, m_inputs);
    Jtr.setZero(m_inputs);
    double sum = 0.0;
    // One row pair of the Jacobian, compressed: at most 9 + 3 * 6 columns.
    constexpr int kMax = kIntrinsics + 3 * kPose;
    double r[2], jI[18], jC[12], jF[12], jB[12];
    int cols[kMax];
    double rows[2][kMax];
    for (std::size_t i = 0; i < m_used.size(); ++i) {
        evaluate(i, x, r, jI, jC, jF, jB);
        const Blocks& b = m_blocks[i];
        const std::pair<int, const double*> parts[4] = {{b.intrinsics, jI}, {b.camera, jC}, {b.frame, jF}, {b.board, jB}};
        int n = 0;
        for (int p = 0; p < 4; ++p) {
            if (parts[p].first < 0)
                continue;
            const int w = p == 0 ? kIntrinsics : kPose;
            // n keeps counting across the blocks, so cols and rows end up holding just the columns
            // this observation touches, packed without gaps.
            for (int c = 0; c < w; ++c, ++n) {
                cols[n] = parts[p].first + c;
                rows[0][n] = parts[p].second[c];
                rows[1][n] = parts[p].second[w + c];
            }
        }
        sum += r[0] * r[0] + r[1] * r[1];
        for (int a = 0; a < n; ++a) {
            Jtr[cols[a]] += rows[0][a] * r[0] + rows[1][a] * r[1];
            // Starting at c = a adds each product once. Frames come before boards in parts but
            // after them in the vector: with a board at 24 and a frame at 30, their product lands
            // at (30, 24), below the diagonal.
            for (int c = a; c < n; ++c)
                JtJ(cols[a], cols[c]) += rows[0][a] * rows[0][c] + rows[1][a] * rows[1][c];
        }
    }
    // Only one triangle per pair of blocks was filled (column order may run
    // either way): fold both into a symmetric matrix, in place.
    for (Eigen::Index c = 0; c < m_inputs; ++c)
        for (Eigen::Index r = c + 1; r < m_inputs; ++r) {
            // For any pair one of the two entries is still zero, so the sum does not double
            // anything. The diagonal is left out of the loop because it is already complete.
            const double v = JtJ(r, c) + JtJ(c, r);
            JtJ(r, c) = JtJ(c, r) = v;
        }
    return sum;
}

// Writes the current models into a vector that operator() accepts, provided the fit's own layout
// was built from the same set of cameras, boards and frames.
Eigen::VectorXd CameraCalibrationFit::toEigen(const Cams& cams, const System& system, const Boards& boards)
{
    checkModels(cams, system, boards);
    const Layout l = layoutOf(cams, system, boards);
    Eigen::VectorXd x(l.size);
    for (const auto& [channel, camera] : cams->cameras()) {
        intrinsicsOf(*camera, x.data() + l.intrinsics.at(channel));
        const int e = offsetIn(l.extrinsics, channel);
        if (e >= 0)
            poseInto(extrinsicsOf(*camera), x.data() + e);
    }
    for (const auto& [b, offset] : l.boards)
        poseInto(boards->getBoardPosition(b), x.data() + offset);
    for (const auto& [f, offset] : l.frames)
        poseInto(system->getFrame(f), x.data() + offset);
    return x;
}

// The inverse of toEigen. The offsets are worked out again from the models, so these must hold the
// same cameras, free boards and placed frames as when x was made; the size check compares only the
// total.
void CameraCalibrationFit::fromEigen(const Eigen::VectorXd& x, const Cams& cams, const System& system,
                                     const Boards& boards)
{
    checkModels(cams, system, boards);
    const Layout l = layoutOf(cams, system, boards);
    if (x.size() != l.size)
        throw std::invalid_argument("calibration fit: the parameter vector does not fit the model");
    // Iterates over a copy of the map, because setCamera changes the one inside cams during the
    // loop.
    for (const auto& [channel, camera] : std::map<int, CamsModifier::Camera>(cams->cameras())) {
        const double* p = x.data() + l.intrinsics.at(channel);
        // Only fx, fy, cx and cy are parameters, so the matrix is rebuilt with zero skew.
        const cv::Matx33d K(p[0], 0, p[2], 0, p[1], p[3], 0, 0, 1);
        const cv::Vec<double, 5> D(p[4], p[5], p[6], p[7], p[8]);
        const int e = offsetIn(l.extrinsics, channel);
        // The reference camera has no pose in x and keeps the one it has.
        const Trafo pose = e >= 0 ? poseFrom(x.data() + e) : extrinsicsOf(*camera);
        cams->setCamera(channel, std::make_shared<CameraSensorSimpleCV>(cv::Mat(K), cv::Mat(D), cv::Mat(pose.R()),
                                                                        cv::Mat(pose.t()), camera->imageSize()));
    }
    for (const auto& [b, offset] : l.boards)
        boards->setBoardPosition(b, poseFrom(x.data() + offset));
    for (const auto& [f, offset] : l.frames)
        system->setFrame(f, poseFrom(x.data() + offset));
}

// Builds start values in three stages: a board pose from each camera view, the best view for each
// frame and board, then a chain that spreads poses outward from the boards already placed. It
// replaces the frame poses and board positions in the shared models, not just in the returned
// vector. Frames the chain cannot reach stay without a pose, and their observations drop out of
// the fit.
Eigen::VectorXd CameraCalibrationFit::getInitialParameters()
{
    // One pose per frame, camera and board with four active markers or more: rig from board.
    struct Edge {
        Trafo rigFromBoard;
        // Zero marks an edge whose pose was never solved; the chain passes over it.
        std::size_t points = 0;
    };
    std::map<std::tuple<int, int, int>, std::pair<std::vector<cv::Point3d>, std::vector<cv::Point2d>>> groups;
    for (const auto& o : m_all) {
        // The negative test comes before the cast, which would turn -1 into a huge unsigned
        // number. The frame needs no pose yet, since finding one is the purpose here.
        if (!o || !o->active() || o->FrameID() < 0 || static_cast<std::uint64_t>(o->FrameID()) >= m_system->count())
            continue;
        const cv::Point3d* p = m_boards->marker(o->BoardID(), o->MarkerID());
        if (!p || !m_cams->getCalibration(o->CameraID()))
            continue;
        auto& g = groups[{o->FrameID(), o->BoardID(), o->CameraID()}];
        g.first.push_back(*p);
        const cv::Vec2d c = o->correctedCenter();
        g.second.emplace_back(c[0], c[1]);
    }
    std::map<std::pair<int, int>, Edge> edges; // (frame, board): the camera with the most markers
    for (const auto& [key, g] : groups) {
        const auto [frame, board, channel] = key;
        if (g.first.size() < 4)
            continue;
        Edge& e = edges[{frame, board}];
        // Only a larger view replaces the stored one. If channels 0, 1 and 2 see 6, 9 and 9
        // markers and all solve, channel 1 is kept, as the tie does not displace it.
        if (g.first.size() <= e.points)
            continue;
        cv::Mat rvec, tvec;
        if (!m_cams->getCalibration(channel)->solvePnP(g.first, g.second, rvec, tvec, false, 0))
            continue;
        e = {Trafo::fromRvec(cv::Vec3d(rvec), cv::Vec3d(tvec)), g.first.size()};
    }
    // Old poses go first, so that the chain does not mix them with new ones. It can start only
    // from a board that still has a position after this; with none, no frame is placed.
    m_system->clearFrames();
    m_boards->clearPositions();
    // Chain: frames from placed boards, boards from placed frames, until nothing changes.
    for (bool changed = true; changed;) {
        changed = false;
        std::map<int, std::pair<std::size_t, Trafo>> frames, boards;
        for (const auto& [key, e] : edges) {
            const auto [frame, board] = key;
            if (e.points == 0)
                continue;
            // The comparison with frames[frame] comes last because it creates the entry. By then
            // the edge has points, so it beats the initial zero and every new entry receives a
            // pose.
            if (!m_system->hasFrame(frame) && m_boards->hasPosition(board) && e.points > frames[frame].first)
                frames[frame] = {e.points, e.rigFromBoard * m_boards->getBoardPosition(board).inverse()};
        }
        for (const auto& [frame, best] : frames)
            changed = m_system->setFrame(frame, best.second) || changed;
        for (const auto& [key, e] : edges) {
            const auto [frame, board] = key;
            if (e.points > 0 && m_system->hasFrame(frame) && !m_boards->hasPosition(board) && e.points > boards[board].first)
                boards[board] = {e.points, m_system->getFrame(frame).inverse() * e.rigFromBoard};
        }
        for (const auto& [board, best] : boards) {
            m_boards->setBoardPosition(board, best.second);
            changed = true;
        }
    }
    // The constructor's layout was built on the poses just replaced. Without this, the returned
    // vector could differ in size from m_inputs and the stored fixed poses could be out of date.
    buildLayout();
    return toEigen(m_cams, m_system, m_boards);
}

// Recomputes the shift of each ellipse centre from the current poses, and with a positive
// threshold marks outliers by the remaining pixel error. Observations that are unassigned,
// deactivated or lack a camera, pose or marker keep their previous correction.
void CameraCalibrationFit::updateEllipseCorrections(Observations& observations, const Cams& cams,
                                                    const System& system, const Boards& boards, double threshold)
{
    checkModels(cams, system, boards);
    // One correction object per frame, camera and board.
    std::map<std::tuple<int, int, int>, std::vector<Observation*>> groups;
    for (const auto& o : observations)
        if (o && o->assigned() && !o->Deactivated())
            groups[{o->FrameID(), o->CameraID(), o->BoardID()}].push_back(o.get());
    for (const auto& [key, list] : groups) {
        const auto [frame, channel, board] = key;
        const auto camera = cams->getCalibration(channel);
        if (!camera || !placed(system, frame, boards, board))
            continue;
        const Trafo pose = rigFromBoard(system, frame, boards, board);
        const EllipseDetectionDistortionCorrection correction(cv::Mat(pose.R()), cv::Mat(pose.t()), camera);
        std::vector<EllipseDetectionDistortionCorrection::Circle> circles;
        std::vector<Observation*> corrected;
        std::vector<cv::RotatedRect> ellipses;
        std::vector<cv::Vec3d> points;
        for (Observation* o : list) {
            const cv::Point3d* p = boards->marker(board, o->MarkerID());
            if (!p)
                continue;
            corrected.push_back(o);
            ellipses.push_back(o->ellipse());
            points.push_back(toVec(*p));
        }
        const std::vector<double> diameters = correction.getNormedRealWorldDiameters(ellipses);
        for (std::size_t i = 0; i < corrected.size(); ++i) {
            const cv::Vec3d c = camera->rotation() * pose.apply(points[i]) + camera->translation();
            EllipseDetectionDistortionCorrection::Circle circle;
            circle.centre = points[i];
            // The normed diameter belongs to depth 1, so multiplying by the depth gives the real
            // size. A diameter of 0.01 at depth 500 gives a radius of 2.5 in board units.
            circle.radius = static_cast<float>(0.5 * diameters[i] * c[2]);
            circles.push_back(circle);
        }
        const std::vector<cv::Vec2d> shifts = correction.getCorrections(circles, nullptr, nullptr);
        for (std::size_t i = 0; i < corrected.size(); ++i) {
            Observation& o = *corrected[i];
            // The perspective bias of a circle is a small part of its image;
            // a longer shift means the ellipse is not that circle's image (a
            // sliver, a wrong assignment), which the shift would only worsen.
            const double limit = 0.5 * std::min(o.ellipse().size.width, o.ellipse().size.height);
            o.RawEllipseDistortionCorrection(cv::norm(shifts[i]) <= limit ? shifts[i] : cv::Vec2d(0, 0));
            if (threshold > 0.0) {
                // This must follow the assignment above, because correctedCenter() has to include
                // the new shift.
                const cv::Vec2d e = pixelOf(*camera, pose.apply(points[i])) - o.correctedCenter();
                // The negated comparison marks an error that is not a number as an outlier too.
                o.Outlier(!(cv::norm(e) <= threshold));
            }
        }
    }
    // A threshold of zero or less turns the outlier test off and clears the mark on every
    // observation, including those no group contained.
    if (threshold <= 0.0)
        for (const auto& o : observations)
            if (o)
                o->Outlier(false);
}

// Projects the markers of all placed boards into each image and gives unassigned ellipses the
// nearest one, if it is close enough and clearly nearer than the runner-up. It returns the number
// of ellipses assigned.
int CameraCalibrationFit::identifyUncodedMarker(Observations& observations, const Cams& cams, const System& system,
                                                const Boards& boards, const MarkerIdentificationParams& params)
{
    checkModels(cams, system, boards);
    struct Candidate {
        int board, marker;
        cv::Vec2d pixel;
    };
    std::map<std::pair<int, int>, std::vector<Observation*>> images; // (frame, camera)
    for (const auto& o : observations)
        if (o && !o->assigned())
            images[{o->FrameID(), o->CameraID()}].push_back(o.get());
    int count = 0;
    for (const auto& [key, list] : images) {
        const auto [frame, channel] = key;
        const auto camera = cams->getCalibration(channel);
        if (!camera || !system->hasFrame(frame))
            continue;
        std::vector<Candidate> candidates;
        for (int b : boards->getBoardIDs()) {
            if (!boards->hasPosition(b))
                continue;
            const Trafo pose = rigFromBoard(system, frame, boards, b);
            for (const auto& [id, p] : boards->getBoard(b)) {
                bool inFront = false;
                const cv::Vec2d px = pixelOf(*camera, pose.apply(toVec(p)), &inFront);
                if (inFront && px[0] >= 0 && px[1] >= 0 && px[0] < params.imageWidth && px[1] < params.imageHeight)
                    candidates.push_back({b, id, px});
            }
        }
        // Best claim per candidate: (distance, observation).
        std::map<std::size_t, std::pair<double, Observation*>> claims;
        for (Observation* o : list) {
            // Width and height are full axes, so a quarter of their sum is the mean radius: 12 by
            // 8 gives 5. The lower limit is a fraction of the image width, while the reach is a
            // multiple of the radius, taken as at least one pixel.
            const double radius = 0.25 * (o->ellipse().size.width + o->ellipse().size.height);
            if (radius < params.minRadius * params.imageWidth)
                continue;
            const double reach = params.searchRadii * std::max(1.0, radius);
            double best = std::numeric_limits<double>::infinity(), second = best;
            std::size_t bestIndex = 0;
            for (std::size_t c = 0; c < candidates.size(); ++c) {
                // From 1000 upward the code has to equal the marker number, on whichever board;
                // smaller codes do not restrict the search.
                if (o->code() >= 1000 && candidates[c].marker != o->code())
                    continue;
                const double d = cv::norm(candidates[c].pixel - o->RawEllipseCenter());
                if (d < best) {
                    second = best;
                    best = d;
                    bestIndex = c;
                } else if (d < second) {
                    second = d;
                }
            }
            // With uniqueness 0.5, distances 2 and 5 pass because 2 < 2.5, while 2 and 3 fail
            // because 2 is not below 1.5. A lone candidate has an infinite runner-up and passes
            // for any positive uniqueness. With no candidates best is infinite and fails a finite
            // reach, so bestIndex is not used.
            if (!(best <= reach) || !(best < params.uniqueness * second))
                continue;
            auto it = claims.find(bestIndex);
            // Two ellipses may want the same marker. The nearer one gets it, and the other stays
            // unassigned rather than falling back on its second choice.
            if (it == claims.end() || best < it->second.first)
                claims[bestIndex] = {best, o};
        }
        for (const auto& [c, claim] : claims) {
            claim.second->BoardID(candidates[c].board);
            claim.second->MarkerID(candidates[c].marker);
            ++count;
        }
    }
    return count;
}

// Returns projected minus measured for one view, using the models passed in and the current
// corrected centres, not the values buildLayout stored. markerIds runs parallel to the errors, and
// both are empty when the camera or a pose is absent.
std::vector<cv::Point2d> CameraCalibrationFit::getProjectionErrors(const System& system, int frame, const Cams& cams,
                                                                   int channel, int board, const Boards& boards,
                                                                   std::vector<int>* markerIds) const
{
    checkModels(cams, system, boards);
    std::vector<cv::Point2d> errors;
    if (markerIds)
        markerIds->clear();
    const auto camera = cams->getCalibration(channel);
    if (!camera || !placed(system, frame, boards, board))
        return errors;
    const Trafo pose = rigFromBoard(system, frame, boards, board);
    for (const auto& o : m_all) {
        if (!o || !o->active() || o->FrameID() != frame || o->CameraID() != channel || o->BoardID() != board)
            continue;
        const cv::Point3d* p = boards->marker(board, o->MarkerID());
        if (!p)
            continue;
        const cv::Vec2d e = pixelOf(*camera, pose.apply(toVec(*p))) - o->correctedCenter();
        errors.emplace_back(e[0], e[1]);
        if (markerIds)
            markerIds->push_back(o->MarkerID());
    }
    return errors;
}

// Lists where a board's markers should appear in one camera, whether or not they were observed.
// The optional outputs share the index of the returned pixels: markers holds ids and board
// coordinates, cameraLocal the same points in the camera's frame. They are cleared before any
// early return, so old content never survives.
std::vector<cv::Point2d> CameraCalibrationFit::projectBoardPts(const System& system, int frame, const Cams& cams,
                                                               int channel, int board, const Boards& boards,
                                                               const void*,
                                                               std::pair<std::vector<int>, std::vector<cv::Point3d>>* markers,
                                                               std::vector<cv::Point3d>* cameraLocal) const
{
    checkModels(cams, system, boards);
    std::vector<cv::Point2d> pixels;
    if (markers) {
        markers->first.clear();
        markers->second.clear();
    }
    if (cameraLocal)
        cameraLocal->clear();
    const auto camera = cams->getCalibration(channel);
    if (!camera || !placed(system, frame, boards, board))
        return pixels;
    const Trafo pose = rigFromBoard(system, frame, boards, board);
    const cv::Size size = camera->imageSize();
    for (const auto& [id, p] : boards->getBoard(board)) {
        const cv::Vec3d rig = pose.apply(toVec(p));
        const cv::Vec3d local = camera->rotation() * rig + camera->translation();
        // Points behind the camera are dropped before projection, since dividing by a negative
        // depth can still give a pixel inside the image.
        if (!(local[2] > 0.0))
            continue;
        const cv::Vec2d px = pixelOf(*camera, rig);
        // An image size of zero means the bounds are unknown, and every point in front of the
        // camera is then kept.
        if (size.area() > 0 && !(px[0] >= 0 && px[1] >= 0 && px[0] < size.width && px[1] < size.height))
            continue;
        pixels.emplace_back(px[0], px[1]);
        if (markers) {
            markers->first.push_back(id);
            markers->second.push_back(p);
        }
        if (cameraLocal)
            cameraLocal->emplace_back(local[0], local[1], local[2]);
    }
    return pixels;
}

// The list and the caller share the same object, so later changes through the returned pointer
// show in the list. No search for an equal observation is made.
Vek_1_1::SmartPtr<Observation> CameraCalibrationFit::addObservation(Observations& observations, int frame, int camera,
                                                                    const CircularMarker& marker, int board,
                                                                    int markerId)
{
    Vek_1_1::SmartPtr<Observation> o(new Observation(frame, camera, marker, board, markerId));
    observations.push_back(o);
    return o;
}

} // namespace Tamv6m2p4i30t0
