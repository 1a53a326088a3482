// The correction parameters the in-field calibration knows. Each value is the
// token under which an optimisation step record stores the parameter of the
// same name (InfieldCalibrationOptimizationStep); 0 is not used. Angles are
// radians, translations metres.
#pragma once

#include <cstdint>

class InFieldFitHelper {
public:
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
};
