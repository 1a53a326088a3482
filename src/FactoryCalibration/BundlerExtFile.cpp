// The test-file bundle of BundlerExt.
//
// The file is plain text, read line by line (at most 255 characters a line;
// longer lines are read in pieces). Three kinds of line, recognised in this
// order, every other line ignored:
//   camera       " frm%d loc %lf %lf %lf rot r00 r10 r20 r01 r11 r21 r02 r12 r22"
//                (the rotation column by column); the camera's translation
//                is (-x, -y, z) of "loc"
//   target       "3d_trg id %d xyz %lf %lf %lf ctrl %d" (ctrl read, not used)
//   measurement  "2d_fea cam %d fr %d trg_id %d xy_px %lf %lf xy_lin %lf %lf"
//                (the pixel position is skipped)
// The problem: intrinsic set (-100, 0, 0, 1, 0), one extrinsic set per
// camera (camera 0 fixed, the others' v and t adjusted), one frame per frame
// index up to the largest (v and t adjusted, started at t = (0, 0, 1) and
// posed by PnP-RANSAC from camera 0's measurements), the targets fixed
// (control points), one image equation per measurement of value
// 100 * xy_lin.
//
// Rules a file must keep (else kFileMalformed): every recognised line has
// all its fields; camera and target ids run from 0 without gaps, once each;
// measurements name an existing camera and target and a frame from 0 to
// 99999.
#include "src/FactoryCalibration/BundlerExt.h"

#include "src/Base/VgLogging.h"
#include "src/FactoryCalibration/RotationQuaternion.h"
#include "src/ProjectionDerivatives/ParameterLayout.h"

#include <opencv2/calib3d.hpp>

#include <cstdio>
#include <memory>

namespace Tamv6m2p4i30t0 {

namespace PD = Kyr::ProjectionDerivatives;

namespace {

enum class LineKind { Other, Camera, Target, Measurement };

LineKind kindOf(const char* line)
{
    int a = 0, b = 0;
    if (std::sscanf(line, " frm%d loc", &a) == 1) return LineKind::Camera;
    if (std::sscanf(line, "3d_trg id %d", &a) == 1) return LineKind::Target;
    if (std::sscanf(line, "2d_fea cam %d fr %d", &a, &b) == 2) return LineKind::Measurement;
    return LineKind::Other;
}

struct CameraLine {
    int id = 0;
    double loc[3] = {};
    double rot[9] = {};
    bool read(const char* line)
    {
        return std::sscanf(line, " frm%d loc %lf %lf %lf rot %lf %lf %lf %lf %lf %lf %lf %lf %lf", &id, &loc[0],
                           &loc[1], &loc[2], &rot[0], &rot[1], &rot[2], &rot[3], &rot[4], &rot[5], &rot[6], &rot[7],
                           &rot[8]) == 13;
    }
};

struct TargetLine {
    int id = 0, ctrl = 0;
    double xyz[3] = {};
    bool read(const char* line)
    {
        return std::sscanf(line, "3d_trg id %d xyz %lf %lf %lf ctrl %d", &id, &xyz[0], &xyz[1], &xyz[2], &ctrl) == 5;
    }
};

struct MeasurementLine {
    int cam = 0, frame = 0, target = 0;
    double lin[2] = {};
    bool read(const char* line)
    {
        return std::sscanf(line, "2d_fea cam %d fr %d trg_id %d xy_px %*f %*f xy_lin %lf %lf", &cam, &frame, &target,
                           &lin[0], &lin[1]) == 5;
    }
};

// Frame indices above this are taken for a broken file rather than sized for.
constexpr int kMaxFrames = 100000;

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

ResultExt malformed(const char* fileName, int lineNumber, const char* why)
{
    KYR_LOG(1, "bundle test file %hs line %d: %hs", fileName, lineNumber, why);
    ResultExt r;
    r.code = BundlerExt::kFileMalformed;
    return r;
}

} // namespace

ResultExt BundlerExt::bundle(const char* fileName, int, VariablesExt* solved)
{
    ResultExt r;
    FilePtr file(fileName ? std::fopen(fileName, "r") : nullptr, &std::fclose);
    if (!file) return r;

    // First pass: counts, field numbers and frame indices.
    char line[256];
    int nE = 0, nT = 0, nM = 0, maxFrame = 0, lineNumber = 0;
    while (std::fgets(line, sizeof line, file.get())) {
        ++lineNumber;
        switch (kindOf(line)) {
        case LineKind::Camera: {
            CameraLine c;
            if (!c.read(line)) return malformed(fileName, lineNumber, "camera line with missing fields");
            ++nE;
            break;
        }
        case LineKind::Target: {
            TargetLine t;
            if (!t.read(line)) return malformed(fileName, lineNumber, "target line with missing fields");
            ++nT;
            break;
        }
        case LineKind::Measurement: {
            MeasurementLine m;
            if (!m.read(line)) return malformed(fileName, lineNumber, "measurement line with missing fields");
            if (m.frame < 0 || m.frame >= kMaxFrames) return malformed(fileName, lineNumber, "frame index out of range");
            maxFrame = std::max(maxFrame, m.frame);
            ++nM;
            break;
        }
        case LineKind::Other: break;
        }
    }
    const int nF = maxFrame + 1;
    KYR_LOG(1000, " start bundlerExt with:\n %d intrisics\n%d cameras\n%d frames\n%d measurements\n%d targets", 1, nE,
            nF, nM, nT);

    VariablesExt vars;
    EquationsExt eqs;
    vars.resize(1, nE, nF, nT);
    eqs.intrinsicIdx = Eigen::VectorXi::Zero(nM);
    eqs.extrinsicIdx.resize(nM);
    eqs.frameIdx.resize(nM);
    eqs.targetIdx.resize(nM);
    eqs.values.resize(2 * nM);
    eqs.weights = Eigen::VectorXd::Ones(2 * nM);

    // Second pass: the blocks and equations, every id checked.
    std::vector<bool> cameraSeen(static_cast<std::size_t>(nE)), targetSeen(static_cast<std::size_t>(nT));
    std::rewind(file.get());
    lineNumber = 0;
    int n = 0;
    while (std::fgets(line, sizeof line, file.get())) {
        ++lineNumber;
        switch (kindOf(line)) {
        case LineKind::Camera: {
            CameraLine c;
            c.read(line);
            if (c.id < 0 || c.id >= nE || cameraSeen[c.id])
                return malformed(fileName, lineNumber, "camera id out of range or repeated");
            cameraSeen[c.id] = true;
            Eigen::Matrix3d R;
            R << c.rot[0], c.rot[3], c.rot[6], c.rot[1], c.rot[4], c.rot[7], c.rot[2], c.rot[5], c.rot[8];
            const Eigen::Vector4d q = unitQuaternionOf(R);
            KYR_LOG(1000, "file cam%d : %f %f %f  quat %f %f %f %f", c.id, c.loc[0], c.loc[1], c.loc[2], q[1], q[2],
                    q[3], q[0]);
            const int first = vars.idxExtrinsic(c.id);
            vars.params.segment<3>(first + PD::kPoseIncrement).setZero();
            vars.params.segment<3>(first + PD::kPoseTranslation) << -c.loc[0], -c.loc[1], c.loc[2];
            vars.params.segment<4>(first + PD::kPoseReference) = q;
            if (c.id >= 1)
                for (int i = 0; i < 6; ++i) vars.activeIndex[first + i] = 6 * (c.id - 1) + i;
            break;
        }
        case LineKind::Target: {
            TargetLine t;
            t.read(line);
            if (t.id < 0 || t.id >= nT || targetSeen[t.id])
                return malformed(fileName, lineNumber, "target id out of range or repeated");
            targetSeen[t.id] = true;
            vars.params.segment<3>(vars.idxTarget(t.id)) << t.xyz[0], t.xyz[1], t.xyz[2];
            break;
        }
        case LineKind::Measurement: {
            MeasurementLine m;
            m.read(line);
            if (m.cam < 0 || m.cam >= nE) return malformed(fileName, lineNumber, "measurement of an unknown camera");
            if (m.target < 0 || m.target >= nT)
                return malformed(fileName, lineNumber, "measurement of an unknown target");
            eqs.extrinsicIdx[n] = m.cam;
            eqs.frameIdx[n] = m.frame;
            eqs.targetIdx[n] = m.target;
            eqs.values[2 * n] = 100.0 * m.lin[0];
            eqs.values[2 * n + 1] = 100.0 * m.lin[1];
            ++n;
            break;
        }
        case LineKind::Other: break;
        }
    }
    file.reset();

    // Frames: start values, active positions after the cameras', PnP pose.
    const int frameBase = 6 * std::max(nE - 1, 0);
    for (int f = 0; f < nF; ++f) {
        const int first = vars.idxFrame(f);
        vars.params.segment<3>(first + PD::kPoseIncrement).setZero();
        vars.params.segment<3>(first + PD::kPoseTranslation) << 0.0, 0.0, 1.0;
        vars.params.segment<4>(first + PD::kPoseReference) << 1.0, 0.0, 0.0, 0.0;
        for (int i = 0; i < 6; ++i) vars.activeIndex[first + i] = frameBase + 6 * f + i;
        estimate(vars, eqs, f);
    }
    vars.params.segment<5>(vars.idxIntrinsic(0)) << -100.0, 0.0, 0.0, 1.0, 0.0;

    r = bundle(vars, eqs);
    for (int e = 0; e < std::min(nE, 3); ++e) {
        const int first = vars.idxExtrinsic(e);
        const Eigen::Matrix3d R = vars.poseRotation(first);
        const Eigen::Vector3d t = vars.poseTranslation(first);
        KYR_LOG(1000, " cam%d: loc %f %f %f rot %f %f %f %f %f %f  %f %f %f ", e, t[0], t[1], t[2], R(0, 0), R(1, 0),
                R(2, 0), R(0, 1), R(1, 1), R(2, 1), R(0, 2), R(1, 2), R(2, 2));
    }
    if (solved) *solved = std::move(vars);
    return r;
}

void BundlerExt::estimate(VariablesExt& vars, const EquationsExt& eqs, int frame)
{
    std::vector<cv::Point2f> image;
    std::vector<cv::Point3f> object;
    for (int n = 0; n < eqs.numMeasurements(); ++n) {
        if (eqs.intrinsicIdx[n] != 0 || eqs.extrinsicIdx[n] != 0 || eqs.frameIdx[n] != frame) continue;
        image.emplace_back(static_cast<float>(0.01 * eqs.values[2 * n]), static_cast<float>(0.01 * eqs.values[2 * n + 1]));
        const Eigen::Vector3d P = vars.params.segment<3>(vars.idxTarget(eqs.targetIdx[n]));
        object.emplace_back(static_cast<float>(P.x()), static_cast<float>(P.y()), static_cast<float>(P.z()));
    }
    if (image.size() < 5) return;
    const int first = vars.idxFrame(frame);
    cv::Matx33d K = cv::Matx33d::eye();
    K(0, 0) = K(1, 1) = -1.0;
    cv::Mat rvec = cv::Mat::zeros(3, 1, CV_64F);
    cv::Mat tvec(3, 1, CV_64F);
    for (int i = 0; i < 3; ++i) tvec.at<double>(i) = vars.params[first + PD::kPoseTranslation + i];
    std::vector<int> inliers;
    cv::solvePnPRansac(object, image, K, cv::Mat::zeros(5, 1, CV_64F), rvec, tvec, true, 100, 0.01f, 0.99, inliers,
                       cv::SOLVEPNP_ITERATIVE);
    if (inliers.size() < 5) return;
    cv::Mat Rm;
    cv::Rodrigues(rvec, Rm);
    Eigen::Matrix3d R;
    cv::cv2eigen(Rm, R);
    vars.params.segment<3>(first + PD::kPoseTranslation) << tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2);
    vars.params.segment<4>(first + PD::kPoseReference) = unitQuaternionOf(R);
}

} // namespace Tamv6m2p4i30t0
