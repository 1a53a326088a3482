// The persistent containers of in-field calibration data in the host's object
// model: the run (board markers, bright-only flag, device id, date and the two
// arrays "frames" and "steps"), one captured frame, one optimisation step, one
// reliability analysis and one x/y shift optimisation result.
//
// Each class registers under its name (the stored key) and declares one
// attribute per row of its table, all with the definition flags 16; the rows'
// names, tokens and type codes are the stored format. Each attribute has a
// getter and a setter of its own name: a getter of an attribute the container
// does not hold (not yet initialised) answers the type's zero, a setter then
// does nothing; setters hold the model's allocation lock.
//
// init without a source (CreateType::Default without a source, or NoSource)
// names the container after its class and sets every attribute to the default
// of its row; the run container also gets its two empty arrays. With a source,
// or when built to be read (CreateType::Read), the values and fields come from
// the source or the file.
#pragma once

#include "TamLib/ArrayContainer.h"
#include "TamLib/AttrContainer.h"
#include "VekBase/Vec.h"

#include <cstdint>
#include <vector>

namespace Tam = Tamv6m2p4i30t0;

namespace KyrInfield {
using Doubles = std::vector<double>;
using Ints = std::vector<std::int32_t>;
using Points3 = std::vector<Vek_1_1::Vec3d<double>>;
using Points2 = std::vector<Vek_1_1::SVec2d<double>>;
using Vec3 = Vek_1_1::Vec3d<double>;
using Vec2 = Vek_1_1::SVec2d<double>;
using Text = Vek_1_1::String;
using Real = double;
using Int = int;
using Flag = bool;
} // namespace KyrInfield

// X(token, name, value type, type code, default after init)
#define KYR_RELIABILITY_ANALYSIS(X)                      \
    X(1, distances, Doubles, 26, {})                     \
    X(2, planeRMS, Doubles, 26, {})                      \
    X(3, normalizedRMS, Real, 9, {})                     \
    X(4, meanDistToPlane, Real, 9, {})                   \
    X(5, outliers, Ints, 33, {})                         \
    X(6, markerStatsIDs1, Ints, 33, {})                  \
    X(7, markerStatsIDs2, Ints, 33, {})                  \
    X(8, markerStatsDistances, Points3, 27, {})          \
    X(9, meanProjRMS, Doubles, 26, {})                   \
    X(10, controlMarkerDistanceTrue, Real, 9, {-1.0})    \
    X(11, controlMarkerDistanceMea, Real, 9, {-1.0})     \
    X(12, controlMarkerDistanceRMS, Real, 9, {-1.0})

#define KYR_TRANS_SHIFT_OPTIMIZATION(X)  \
    X(1, directions, Points2, 31, {})    \
    X(2, pointsOnLines, Points2, 31, {}) \
    X(3, distances, Doubles, 26, {})     \
    X(4, errors, Doubles, 26, {})        \
    X(5, weights, Doubles, 26, {})       \
    X(6, fitnesses, Doubles, 26, {})     \
    X(7, translation, Real, 9, {})       \
    X(8, rotation, Real, 9, {})

#define KYR_DATA_ALL(X)                 \
    X(1, boardMarkers, Points3, 27, {}) \
    X(2, boardMarkerIDs, Ints, 33, {})  \
    X(3, brightOnly, Flag, 11, {})      \
    X(4, deviceId, Text, 10, {})        \
    X(5, date, Text, 10, {})

#define KYR_DATA_FRAME(X)                         \
    X(1, detectedMarkerCoords, Points2, 31, {})   \
    X(2, detectedMarkerCoordIDs, Ints, 33, {})    \
    X(3, dots0, Points2, 31, {})                  \
    X(4, dots1, Points2, 31, {})                  \
    X(5, dotsInfos0_1, Points3, 27, {})           \
    X(6, dotsInfos0_2, Points3, 27, {})           \
    X(7, dotsInfos1_0, Points3, 27, {})           \
    X(8, dotsInfos1_2, Points3, 27, {})           \
    X(9, dotsProj, Points2, 31, {})               \
    X(10, rvec, Vec3, 12, {})                     \
    X(11, tvec, Vec3, 12, {})                     \
    X(12, mappedKey, Int, 0, {})                  \
    X(13, frameIndex, Int, 0, {})                 \
    X(14, wavelengthScale, Real, 9, {})           \
    X(15, rotation, Real, 9, {})                  \
    X(16, translation, Vec2, 17, {})              \
    X(17, poseRMS, Real, 9, {})                   \
    X(18, poseQuality, Real, 9, {})               \
    X(19, temperature, Real, 9, {})

// Tokens 1 to 18 are the fit parameters (the optimisation adds them token by
// token), in this order.
#define KYR_OPTIMIZATION_STEP(X)                    \
    X(1, ySymmRotation, Real, 9, {})                \
    X(2, yAsymmRotation, Real, 9, {})               \
    X(3, xSymmRotation, Real, 9, {})                \
    X(4, xAsymmRotation, Real, 9, {})               \
    X(5, zSymmRotation, Real, 9, {})                \
    X(6, zAsymmRotation, Real, 9, {})               \
    X(7, xTranslationRel, Real, 9, {})              \
    X(8, yTranslationRel, Real, 9, {})              \
    X(9, zTranslationRel, Real, 9, {})              \
    X(10, xTranslationAbs, Real, 9, {})             \
    X(11, yTranslationAbs, Real, 9, {})             \
    X(12, zTranslationAbs, Real, 9, {})             \
    X(13, xProjTranslation, Real, 9, {})            \
    X(14, yProjTranslation, Real, 9, {})            \
    X(15, zProjTranslation, Real, 9, {})            \
    X(16, xProjRotation, Real, 9, {})               \
    X(17, yProjRotation, Real, 9, {})               \
    X(18, zProjRotation, Real, 9, {})               \
    X(19, totalNumberTriangulatedPts, Int, 0, {})   \
    X(20, numberTriangulatedPts, Points2, 31, {})   \
    X(21, rmsBefore, Doubles, 26, {})               \
    X(22, rmsAfter, Doubles, 26, {})                \
    X(23, distance, Doubles, 26, {})                \
    X(24, frameIndices, Ints, 33, {})               \
    X(25, wavelengthScales, Doubles, 26, {})        \
    X(26, poseRMS, Doubles, 26, {})

#define KYR_INFIELD_ACCESSORS(token, name, Type, code, init) \
    KyrInfield::Type name() const;                           \
    void name(const KyrInfield::Type& value);

#define KYR_INFIELD_CLASS_BODY(LIST, LastToken)                                  \
public:                                                                          \
    static Vek_1_1::TamClass* Class();                                           \
    const Vek_1_1::TamClass* getClassType() const override;                      \
    static const Tam::AttrTable& attrTable();                                    \
    void init(int createType = Tam::CreateType::Default,                         \
              const Tam::AttrContainer* source = nullptr) override;              \
    std::uint32_t getLastAttrToken() const override { return LastToken; }        \
    LIST(KYR_INFIELD_ACCESSORS)                                                  \
                                                                                 \
private:                                                                         \
    void setInitDefaults();

#define KYR_INFIELD_CONTAINER(Type, LIST, LastToken)  \
    class Type : public Tam::AttrContainer {          \
        KYR_INFIELD_CLASS_BODY(LIST, LastToken)       \
    };

KYR_INFIELD_CONTAINER(InfieldCalibrationReliabilityAnalysis, KYR_RELIABILITY_ANALYSIS, 12)
KYR_INFIELD_CONTAINER(InfieldCalibrationTransShiftOptimization, KYR_TRANS_SHIFT_OPTIMIZATION, 8)
KYR_INFIELD_CONTAINER(InfieldCalibrationDataFrameCont, KYR_DATA_FRAME, 19)
KYR_INFIELD_CONTAINER(InfieldCalibrationOptimizationStep, KYR_OPTIMIZATION_STEP, 26)

// The container of one run. Its fields by token: 0 "frames" (one
// InfieldCalibrationDataFrameCont per captured frame) and 1 "steps" (one
// InfieldCalibrationOptimizationStep per optimisation step), both
// ArrayContainers whose elements are unnamed fields.
class InFieldCalibrationDataAllCont : public Tam::AttrContainer {
    KYR_INFIELD_CLASS_BODY(KYR_DATA_ALL, 5)

public:
    static constexpr std::uint32_t kFramesField = 0;
    static constexpr std::uint32_t kStepsField = 1;
    static constexpr std::uint32_t kNoField = 0xFFFFFFFFu;

    struct FieldRow {
        std::uint32_t token;
        const wchar_t* name;
        const wchar_t* className;
    };
    // The field table, ended by {2, "", ""}.
    static const std::vector<FieldRow>& fieldTable();
    // Highest field token of the class.
    static std::uint32_t getLastFieldToken() { return kStepsField; }

    // The field of a token (frames() token 0, steps() token 1) when it is an
    // ArrayContainer; null otherwise.
    Tam::ArrayContainer* getArrayField(std::uint32_t token) const;
    Tam::ArrayContainer* frames() const { return getArrayField(kFramesField); }
    Tam::ArrayContainer* steps() const { return getArrayField(kStepsField); }
    // Replaces the field of a token by `child` (false for a token without a
    // field or a null child).
    bool setField(std::uint32_t token, Vek_1_1::SmartPtr<Tam::AttrContainer> child);

    // The field table's lookups: the empty text and kNoField for what it lacks.
    static Vek_1_1::String getFieldName(std::uint32_t token);
    static std::uint32_t getFieldToken(const Vek_1_1::String& name);
    // The registered class name of a field's container; empty without one.
    static Vek_1_1::String getFieldRegistryPrefix(const Tam::AttrContainer* field);
};

#undef KYR_INFIELD_CONTAINER
#undef KYR_INFIELD_CLASS_BODY
#undef KYR_INFIELD_ACCESSORS
