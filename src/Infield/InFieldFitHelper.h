// The in-field fit's shared vocabulary: the correction parameters it knows,
// the per-frame record its fit functors work on, and the conversions between
// OpenCV board poses and 4x4 transforms.
#pragma once

#include "src/Infield/InFieldCalibrationData.h"

#include "VekBase/Vec.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

class InFieldFitHelper {
public:
    // The correction parameters. Each value is the token under which an
    // optimisation step record stores the parameter of the same name
    // (InfieldCalibrationOptimizationStep); 0 is not used. Angles are
    // radians, translations metres.
    enum FitParameters : std::int32_t {
        ySymmRotation = 1,   // the infrared cameras turned by +p (20) and -p (21) about their y axes
        yAsymmRotation = 2,
        xSymmRotation = 3,   // the same about their x axes
        xAsymmRotation = 4,
        zSymmRotation = 5,
        zAsymmRotation = 6,
        xTranslationRel = 7, // change of the cameras' relative translation along x
        yTranslationRel = 8,
        zTranslationRel = 9,
        xTranslationAbs = 10,
        yTranslationAbs = 11,
        zTranslationAbs = 12,
        xProjTranslation = 13,
        yProjTranslation = 14,
        zProjTranslation = 15,
        xProjRotation = 16,
        yProjRotation = 17,
        zProjRotation = 18,
    };

    using Vec3 = Vek_1_1::Vec3d<double>;
    using Vec2 = Vek_1_1::SVec2d<double>;
    using Mat4 = Vek_1_1::Mat4d<double>;

    // One frame of a fit. The ray lists hold one unit direction per dot, in
    // the order of the frame record's dot lists (camera 20, camera 21 and
    // projector coordinates each); the result lists are filled by the
    // plane-based fit at its last evaluation. A plain value.
    struct FrameFitData {
        Mat4 trafo = Mat4::identity(); // scanner (device) frame to board frame: the inverse board pose
        std::vector<Vec3> rays0;
        std::vector<Vec3> rays1;
        std::vector<Vec3> raysProj;
        InFieldCalibrationDataFrame frame;
        std::vector<Vec2> errors0;      // camera-20 image-plane error per dot
        std::vector<Vec2> errors1;      // camera-21 image-plane error per dot
        std::vector<Vec3> points;       // the analyser's 3-D point per dot, board frame
        std::int32_t frameIndex = -1;
        double wavelengthScale = 0.0;
        double poseRMS = 0.0;

        int dotCount() const { return static_cast<int>(rays0.size()); }
    };

    // An OpenCV pose (rotation vector 3x1 or rotation matrix 3x3, translation
    // 3x1, doubles) as the transform p -> R p + t. A one-column rotation that
    // cv::Rodrigues rejects raises OpenCV's error.
    static Mat4 cvTrafoToQuarnTrafo(const cv::Mat& rotation, const cv::Mat& translation);
    // The transform's rotation as a 3x3 and its translation as a 3x1 matrix
    // (CV_64F; outputs of another size or type are reallocated).
    static void quarnTrafoTocvTrafo(const Mat4& transform, cv::Mat& rotation, cv::Mat& translation);
};
