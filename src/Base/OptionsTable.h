// The declared options of Options: token, name, value type, type code,
// definition flags and default. One row per option, in token order; the
// default is an expression evaluated each time an Options object is
// initialised (OptionDefaults names the ones computed at run time).
#pragma once

#define KYR_DECLARED_OPTIONS(X)                                                                            \
    X(5, id, Tam::Uuid, Uuid, 16, OptionDefaults::newId())                                                 \
    X(6, UIStyle, Vek_1_1::String, String, 16, Vek_1_1::String(L"KyrCmd:TolvaneUI"))                       \
    X(7, filterMaxDistance, double, Double, 16, 5.0)                                                       \
    X(8, filterRangeMin, double, Double, 16, 0.1)                                                          \
    X(9, filterRangeMax, double, Double, 16, 50.0)                                                         \
    X(10, filterRangeDef, double, Double, 16, 5.0)                                                         \
    X(11, filterRangeStep, double, Double, 16, 0.1)                                                        \
    X(12, processReplay, bool, Bool, 16, true)                                                             \
    X(13, processMarker, bool, Bool, 16, false)                                                            \
    X(14, processCoarse, bool, Bool, 16, true)                                                             \
    X(15, processColor, bool, Bool, 16, true)                                                              \
    X(16, processStray, bool, Bool, 16, true)                                                              \
    X(17, processCloud, bool, Bool, 16, true)                                                              \
    X(18, FollowCamera, bool, Bool, 16, true)                                                              \
    X(19, loopMarkerDetection, bool, Bool, 16, false)                                                      \
    X(20, loopInitMode, int, Int32, 16, 0)                                                                 \
    X(21, interpolateSparse, int, Int32, 16, 0)                                                            \
    X(22, scanColor, int, Int32, 16, 0x410)                                                                \
    X(23, bundleMaxIt, int, Int32, 32, 100)                                                                \
    X(24, bundleLoopMaxIt, int, Int32, 32, 400)                                                            \
    X(25, trackingMaxFeatures, int, Int32, 32, 200)                                                        \
    X(26, trackingMinFeatures, int, Int32, 32, 60)                                                         \
    X(27, trackingFeatureQualityLevel, double, Double, 32, 0.25)                                           \
    X(28, trackingFeatureQualityLevelInit, double, Double, 32, 0.01)                                       \
    X(29, trackingMinAnchors, int, Int32, 32, 30)                                                          \
    X(30, trackingMinAge3d, double, Double, 32, 20.0)                                                      \
    X(31, trackingMaxTrackError, double, Double, 32, 17.0)                                                 \
    X(32, trackingBackwardsCheckDist, double, Double, 32, 0.3)                                             \
    X(33, trackingMaxFps, double, Double, 32, 10.0)                                                        \
    X(34, trackingMaxSpeed, double, Double, 32, 0.5)                                                       \
    X(35, trackingMinMatches, int, Int32, 32, 30)                                                          \
    X(36, trackingMinGoodMatches, int, Int32, 32, 10)                                                      \
    X(37, trackingMaxIndexDist, int, Int32, 32, 10)                                                        \
    X(38, trackingMinInit2DPoints, int, Int32, 32, 60)                                                     \
    X(39, trackingMinInit3DPoints, int, Int32, 32, 30)                                                     \
    X(40, trackingEnhancement, int, Int32, 32, 0x13C6D)                                                    \
    X(41, trackingKLTWinSize, int, Int32, 32, 27)                                                          \
    X(42, trackingKLTPyramids, int, Int32, 32, 4)                                                          \
    X(43, trackingKeysAdjust, int, Int32, 32, 4)                                                           \
    X(44, trackingKeysMaxIt, int, Int32, 32, 100)                                                          \
    X(45, trackingWindowLayout, int, Int32, 32, 0)                                                         \
    X(46, trackingWindowLayoutLive, int, Int32, 16, 3)                                                     \
    X(47, trackingWindowLayoutFile, int, Int32, 16, 2)                                                     \
    X(48, trackingFlashMode, int, Int32, 16, 0)                                                            \
    X(49, filterCriticalColor, int, Int32, 32, 5)                                                          \
    X(50, filterCropFrame, int, Int32, 32, 20)                                                             \
    X(51, sequenceName, Vek_1_1::String, String, 32, Vek_1_1::String(L"Scan"))                             \
    X(52, ratioWidth3dView, double, Double, 16, 0.33)                                                      \
    X(53, saveToSDCARD, bool, Bool, 16, true)                                                              \
    X(54, projectsLocation, Vek_1_1::String, String, 16, Vek_1_1::String(L""))                             \
    X(55, projectsBaseName, Vek_1_1::String, String, 16, OptionDefaults::projectsBaseName())               \
    X(56, calibrationPlateNumber, int, Int32, 16, 0)
