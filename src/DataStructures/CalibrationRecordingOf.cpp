/*
 * Finds the recording file of a sequence and combines that file's directory with the sequence's
 * sensor name, giving up with an empty result at the first link that is missing.
 */
#include "src/DataStructures/CalibrationRecordingOf.h"

#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/SequenceConstants.h"
#include "src/DataStructures/Videogrammetry.h"

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

std::optional<CalibrationRecording> calibrationRecordingOf(const SmartPtr<Tam::Sequence>& sequence)
{
    if (!sequence) return std::nullopt;
    const SmartPtr<Tam::RecordingFile> recording =
        Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(sequence.get()));
    if (!recording) return std::nullopt;
    const String path = recording->getFileInfo().dataPath;
    if (path.isEmpty()) return std::nullopt;
    const auto* sensor = sequence->findAttr<Tam::Attr<String>>(String(Tam::kSensorIdKey));
    // Only the directory part of the path is handed on, not the name of the recording file.
    return CalibrationRecording{Vek_1_1::File::fromString(path).getDirectory(),
                                sensor ? sensor->value() : String(Tam::kUnknownSensor)};
}
