// The conversion of a test recording of the quality-check wall with the
// projector calibration: the recording is opened with the option
// "FQCWithProjectorCalibration" on (the scanner driver then initialises the
// device calibration with the projector calibration), the first and then
// every `stride`-th frame gets its scan and its pose (ring markers against
// the reference object) and is measured against the nominal wall
// (FrameStatistics.h); measured frames move, shown, into a group object of
// the project named "<recording base name>-<device ident>", and each gets a
// line in the table "<group name>.txt" (opened for appending, one header line
// per conversion) in the calibration data root.
//
// The option goes back to its value from before the conversion once the
// recording is open. The group name keeps letters, digits, '-', '_' and '.'
// of the base name and the ident; any other character becomes '_'.
//
// Results: 0; 27 for an empty path, a missing file, no project root or no
// scan-data folder of the project; 0x9808 when the recording cannot be
// opened or lacks the colour or sparse 3-D channel, the group cannot be
// made, or the sequence's camera cannot be set up. `measured` (may be null)
// receives the grab numbers (from 1) of the frames that were tried.
// Threads: worker thread 4; the model lock only while the group is set up.
#pragma once

#include "src/Base/PluginError.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"

#include "VekBase/String.h"

#include <vector>

class VgVideoCapture;

namespace Production {

inline constexpr int kCaptureFileFailed = errorCode(PluginError::NotLoadable);

int convertWithProjectorCalibration(const Vek_1_1::String& recording, unsigned stride,
                                    std::vector<unsigned>* measured = nullptr);

// The steps of one frame.
Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame> createFrameFromCapture(const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>& sequence,
                                                               VgVideoCapture* capture);
bool estimateFramePose(const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>& sequence,
                       const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame>& frame);
void moveFrameToGroup(const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>& sequence,
                      const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame>& frame,
                      const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object>& group);

} // namespace Production
