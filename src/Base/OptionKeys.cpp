#include "src/Base/OptionKeys.h"

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <string>

namespace OptionKeys {

namespace {

// The keys of the named options: every key some part of the system reads or
// writes through the option accessors, in the order of their lower-case forms.
constexpr const wchar_t* kNamedOptions[] = {
    L"AllowChangeLaserPower", L"AlternativeSaveCalibrations", L"AskForCalibration", L"AsyncLocalBundler",
    L"AsyncLocalBundlerMode", L"autoIRExposureUseFixMode", L"AutoPowerIncrease", L"AutoPowerIncreaseDelaySec",
    L"AutoSave", L"AutoScreenshot", L"BlackCircleID", L"BlobDist", L"BlobDistCamCal", L"BlobRepeat", L"BlueGain",
    L"BrightOnly", L"bundleLoopMaxTries", L"ButtonPressedAfterSeconds", L"CalcSparseNormals", L"calib-maxFrames",
    L"calib-maxPatternMovement", L"calib-minPatternDistance", L"calib-numCalibrationImages",
    L"CalibrateFilterByRMS", L"CalibrationDataConfigFile", L"CalibrationPath", L"CalibrationPath2",
    L"calNumAvgImgs", L"CameraCalibrationFile", L"CameraCalibrationTableCorrectionPtsPerRow", L"CameraFarPlane",
    L"CameraNearPlane", L"CameraSensorType", L"changeColorizationMode", L"ColorAveragingCacheSize",
    L"ColorAveragingSlidingWindowSize", L"ColorCamUseAlternativeShutterTiming", L"ColorizationMode",
    L"ColorizationModeFile", L"ColorizationModeLive", L"colorizeDepthThreshold", L"colorizeDepthThresholdDefault",
    L"colorizeDepthThresholdOVO", L"CompensateExposureTime", L"CurrentImage", L"CurrentLaserPower",
    L"DebugOutAllErrors", L"DefaultMaxSmoothHistory", L"DevconParams", L"DevconProg", L"DevTestLoop",
    L"DonotShowCalibManualDialog", L"DotBlurrSigma", L"DotBlurrSize", L"DotMean", L"DotMin", L"DotNeighb",
    L"DotRingInner", L"DotRingOuter", L"DotScale", L"DotSubpixelPatchSize", L"DotUseAllCandidates",
    L"DoubleModeDetection", L"DynamicExposureMidSync", L"edgesAccuracyThresh", L"edgesAdaptCptDist",
    L"edgesBadLines", L"edgesCannyLow", L"edgesCannyRatio", L"edgesColorDetected", L"edgesCutoffMean",
    L"edgesCutoffMedian", L"edgesDetectionInterval", L"edgesDoGWeight", L"edgesDoNonlin", L"edgesExtSubpix",
    L"edgesFitline2dMaxd", L"edgesFitline2dWeight", L"edgesKLTMinEig", L"edgesKLTWinsize", L"edgesLinesegInliers",
    L"edgesLineWidth", L"edgesLineWidthCV", L"edgesLinMethod", L"edgesMaxCurvature", L"edgesMaxDistance",
    L"edgesMaxLines", L"edgesMaxReprojError", L"edgesMinInlierRatio", L"edgesMinInliers",
    L"edgesMinInliers_bundled", L"edgesMinLines", L"edgesMinPlaneAngle", L"edgesMinRayAngle",
    L"edgesNonlinMaxIterLive", L"edgesNonlinMaxIterPost", L"edgesNonlinMedian", L"edgesNonlinRobust",
    L"edgesOnlyBundled", L"edgesParallelization", L"edgesPrediction", L"edgesRefineInClahe",
    L"edgesShortenQuantile", L"edgesShowCtrlPts", L"edgesShowLines", L"edgesShowMoreLines", L"edgesShowOptflow",
    L"edgesShowPrediction", L"edgesShowTargetNumbers", L"edgesSquareOnceMore", L"edgesSubpix",
    L"edgesSValueStrictness", L"edgesTrack", L"edgesTrackFile", L"edgesTrackLive", L"edgesTukeyLengths",
    L"edgesVerifAngle", L"edgesVerifMagn", L"EllipseCorrectionMode", L"ExpectedAccuracy",
    L"ExposureCompensationGamma", L"ExposureCompensationOversatToWhite", L"ExposureCompExpandDarkAreas",
    L"F200Support", L"FactoryCalDistForced", L"FactoryCalType", L"FactoryCalTypeForced", L"FeatureSearchLevel",
    L"FeatureTrackLevel", L"FeatureTrackLevel0", L"FinderThresh", L"FlashMinBrightness",
    L"FollowCameraDecreaseSpeed", L"FollowCameraIncreaseMaxDist", L"FollowCameraIncreaseMinDist",
    L"FollowCameraIncreaseSpeed", L"FollowCameraIncrement", L"FollowCameraPaused", L"ForceAsyncIO",
    L"ForceDeepProjectorCompensation", L"ForceInfieldCalibration", L"ForceOrvandineMinDist", L"ForceSyncIO",
    L"FQCAskForStore", L"FQCCopyVideo", L"FQCPrefix", L"FQCWithProjectorCalibration", L"GlobalColorAveraging",
    L"GreenGain", L"HDRMaxExposureTime", L"HDRMinExposureTime", L"HDRSteps", L"hideTrajectory",
    L"InFIeldWhiteBalancing", L"inputReplayFromFile", L"InterpolationMode", L"InvertQVR",
    L"IrAutoExposureReferenceVal", L"IrExposureTime", L"IrExposureTimeBrightOnly", L"IrExposureTimeCamCalLaserOn",
    L"IrExposureTimeCameraCalibration", L"IrExposureTimeCentralOnly", L"IrExposureTimeInfield",
    L"IrExposureTimePatternAll", L"IRLogMode", L"IRLogModeGain", L"IRLogModeValue", L"IRProjector",
    L"IRStereoMethod", L"KeepBestPointLongRadius1m", L"KeepBestPointMaxOrthoRadius1m", L"KeepBestPointPtDistance1m",
    L"KeepBestPointPtDistance1mDefault", L"KeepBestPointPtDistance1mOV", L"KeepBestPointPtDistance1mOVO",
    L"KeepBestPointValidDistanceFactor", L"KeepBestPointValidDistanceFactorDefault",
    L"KeepBestPointValidDistanceFactorOV", L"KeepBestPointValidDistanceFactorOVO", L"KeyIndexDist",
    L"KeyMotionThresh", L"KeyRotateThresh", L"KeyScaleThresh", L"KyrStereoMethod", L"LEDState", L"Local3DFilter",
    L"localBundler", L"LocalBundlerReduce", L"LoopBoxTest", L"loopDepthShape", L"loopDrawScale",
    L"LoopFrustumCheck", L"loopMarkerDetectStep", L"LoopMarkerMasking", L"LoopMarkerRadius", L"LoopMaxFrameAngle",
    L"LoopMaxFrameDistance", L"loopMaxTargetAge", L"loopMinFps", L"LoopsExtractor", L"LoopShowOverlaps",
    L"LoopsNFeatures", L"LoopsNLevels", L"LoopsPatchSize", L"LoopsScaleFactor", L"LoopStepping",
    L"LoopStraypointFilter", L"LoopStraypointFilterLength", L"LoopUpdateUndistortion", L"LoopWithOverlaps",
    L"MarkNoNeighborPoints", L"MarkUnsafeBright", L"MarkUnsafeCredibility", L"MarkUnsafePatch", L"MarkUnsafePeak",
    L"MarkUnsafeProjectionError", L"MarkUnsafeProjectionErrorCams", L"MarkUnsafeProjectionErrorProj",
    L"MarkUnsafeRadius", L"MatcherFundamentalAccuracy", L"MatcherMotionAccuracy", L"MatcherSearchLevel",
    L"maxBackTime", L"maxBackTrack", L"MaxGreyImageIntensity", L"MaxInterpolationAngle",
    L"MaxInterpolationDistance", L"MaxIRExposureTime", L"maxNoMovementSpeedToFixMode", L"MaxRecordingRestarts",
    L"MaxSmoothHistory", L"MemMinScans", L"MemUnloadStep", L"MinAgeOfTarget", L"MinDotsOnMarker",
    L"minFeaturesForRefind", L"MinFeaturesPerTarget", L"MinFreeMem", L"MinInitMotion", L"MinIRExposureTime",
    L"MinProcessors", L"NoCalibrationResultDlg", L"NumCalibrationImages", L"OctreeColorBalancing",
    L"OctreeHomogenizeLeafDensity", L"OctreeKeepBestPointsOnly", L"OctreeLogging", L"OctreeStrayPoint",
    L"opencv-windows", L"OpenNI2Support", L"OpenNISupport", L"OrvandineCalibrationMode", L"OrvandineCompress",
    L"OrvandineDenseStep", L"OrvandineFormat", L"OrvandineFPSIR", L"OrvandineFPSRGB", L"OrvandineGuessSize",
    L"OrvandineJpegQ", L"OrvandineMaxOctreeCellSizeWS", L"OrvandineMaxOperationTemp", L"OrvandineMinOperationTemp",
    L"OrvandineSave", L"OrvandineSaveMode", L"OrvandineSupport", L"OverrideFactoryCalibrationBoards",
    L"PixelClockColor20", L"PixelClockColor30", L"PixelClockIR20", L"PixelClockIR30", L"PlaneDensifyRasterSize",
    L"PlaneFitHeight", L"PlaneFitOffX", L"PlaneFitOffY", L"PlaneFitWidth", L"PlaySnapshotsOnly",
    L"PointDensityAlpha", L"PointGridCircleRadius", L"processCompactProject", L"processExit", L"processFQC",
    L"processRepeat", L"ProgressFont", L"ProgressFontHeight", L"ProjectorAutoCompensation",
    L"ProjectorAutoCompensationFile", L"ProjectorAutoCompensationLimit", L"ProjectorAutoCompensationLive",
    L"ProjectorCalCenterBeamUseWindowCenter", L"ProjectorNeighborDistance", L"ProjectorRadiusFactor",
    L"ProjectorUncertaintyFactor", L"QUARNDisplay", L"QUARNDisplayUpdate", L"R200Support", L"RecordCalibration",
    L"RecordingMode", L"RedGain", L"ReduceKeyframes", L"ReduceSparseframes", L"RenderModelsIntoVideo",
    L"RepeatFile", L"ReplayMode", L"ResetSensorOnBroken", L"ResetSensorOnBrokenWait", L"ResolveAmbiguities",
    L"RestartOnBroken", L"RestartOnBrokenLimit", L"RgbAutoExposure", L"RgbAutoExposureReferenceVal",
    L"RgbExposureTime", L"RgbExposureTimeCamCal", L"RgbExposureTimeInfield", L"RGBGamma", L"RgbMaxGain",
    L"SaveCalibrations", L"SaveMergedScan", L"SaveOptions", L"ScanForDoubleModes", L"SearchBendedProjector",
    L"SearchWaveLength", L"ShowAllFeatures", L"ShowAllFrames", L"ShowDeveloperOptions", L"ShowDots",
    L"ShowFeatures", L"ShowFPS", L"ShowIRExposureStats", L"ShowManufacturingOptions", L"ShowMessageOnDoubleMode",
    L"ShowOpenCV", L"ShowOpenCVWait", L"showSymmetryProjection", L"ShowTargetIds", L"ShowTargets",
    L"ShowToolbarText", L"SimpleAutoIR", L"Smooth3dAfterExposureComp", L"SmoothRadius", L"SR300Support",
    L"StereocalibrateFilterByRMS", L"StereoMaxFrameDist", L"StereoMinFrameDist", L"StopOnBroken",
    L"StopOnBrokenInitLimit", L"StopOnBrokenInitLimitLive", L"StopOnBrokenLimit", L"StrayPointNumber",
    L"StrayPointRadius", L"StrayPointRadius1m", L"TableBasedCalibration", L"TargetPtDistance", L"TargetPtIntensity",
    L"TestDevIrExp", L"TestloopFile", L"TestLoopFPS", L"timeRemainingToShowExact", L"timeRemainingToWarn",
    L"TooFastThresh", L"trackingFeatureLostRate", L"trackingFeatureLostRate3D", L"trackingFeatureRate",
    L"trackingFinderLostRate", L"trackingFrameEstimatorFallback", L"trackingNumFeaturesFull",
    L"trackingNumFeaturesLow", L"trackingNumFeaturesModerate", L"trackingRepetitiveCheck",
    L"trackingRepetitiveRadius", L"trackingTimeStampDamping", L"trackingUse3DPrediction",
    L"TriangulateMaxReprojectionError", L"TriangulateWithProjector", L"Uncertainty", L"UnitTests",
    L"UseAutoIRExposure", L"UseAutoIRInDevLoop", L"UseBrightBeams", L"UseStereoIntrinsics", L"VideoEnhancement",
    L"VideoSupport", L"VRMLModel", L"WaveLengthCompensationMinPts", L"WhiteCircleID", L"WLClevmar", L"WLCmaxFev",
    L"WLCnumDiffDelta", L"wlCompOn", L"WLCxtol",
};

std::wstring lowered(std::wstring_view text)
{
    std::wstring out(text);
    for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

} // namespace

bool isNamedOption(const Vek_1_1::String& name)
{
    const std::wstring key = lowered(name.view());
    return std::any_of(std::begin(kNamedOptions), std::end(kNamedOptions),
                       [&](const wchar_t* known) { return lowered(known) == key; });
}

} // namespace OptionKeys
