// What the quality-check file search of the calibration files
// (VgCalibrationFileBase::getFQCMarkerFile and its siblings) needs of a
// sequence: the folder of its recording file and its "SensorID".
#pragma once

#include "src/Base/VgCalibrationFileBase.h"
#include "src/DataStructures/Sequence.h"

#include "VekBase/SmartPtr.h"

#include <optional>

// Empty without a sequence, without a recording file or without a path of it.
// The sensor is "unknown" when the sequence has no "SensorID" text.
std::optional<CalibrationRecording> calibrationRecordingOf(const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>& sequence);
