// The scanner's recording file (reader and writer), set up from the options
// that choose how recordings are played and stored.
#pragma once

#include "KyrFile/KyrQvr.h"
#include "TamLib/AttrContainer.h"
#include "VekBase/SmartPtr.h"

class VgOrvandinePersistency : public KyrQvr {
public:
    // Reads "PlaySnapshotsOnly", "RepeatFile", "InvertQVR", "OrvandineJpegQ",
    // "OrvandineGuessSize", "OrvandineFormat" and "OrvandineCompress"; the
    // defaults when options is null. With the default format ".TJG" the
    // 8-bit images are stored as JPEG, the colour image at "OrvandineJpegQ",
    // the infrared images halfway from it to 100 (95 for the default 90); the
    // calibration runs set ".RAW", which stores them losslessly (see KyrQvr).
    explicit VgOrvandinePersistency(const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer>& options);
    ~VgOrvandinePersistency() override = default;

    static Settings settingsFrom(Tamv6m2p4i30t0::AttrContainer* options);
};
