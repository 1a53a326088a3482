// The scanner's projector pattern calibration (calibration type 1) and the
// field recalibration of its beams (type 3), on the live device or on a
// recording the device replays; the frames come through the device's grab
// and retrieve either way.
//
// The calibration: per frame the board plane from the colour camera, the
// laser dots of both infrared images on the board, paired through the board
// plane, triangulated, kept near the plane and handed to the step machine
// (VgProjector.h); when it is complete, or a replay ends or is stopped in its
// last step with enough beams, the results are saved (run folder, device
// calibration file, the running reconstructor), the report is written and the
// run folder moved to the network storage. Results (PatternRunResult.h):
// Finished; RecordingEnded, a replay ended in the last step; SavedAfterFault,
// finished but the cameras folder is missing, a live grab failed or the
// report could not be made (its style sheet missing, the transformation or
// the PDF failed; told to the user, the output's "reportPdf" then unset);
// NoResult, cancelled, failed preparation or no result; NoProjectorCamera;
// NoBoardFile, the board file cannot be read.
//
// The recalibration: per frame the dots triangulated with the device's own
// calibration, each point with its beam, go to the step machine's
// recalibration step; at the end (stop, finished, or the frames run out) the
// step is completed (projector position, beam positions), the beams seen more
// than five times are written into "laser_beams", the projector camera is
// replaced and the device's calibration file saved. Results: Finished,
// SavedAfterFault (live grab failed), RecordingEnded, NoProjectorCamera.
//
// Threads: the calling (calibration) thread, blocked until the run ends; the
// device's stop, snapshot and use-frame requests are set by other threads
// and read once per pass. Message boxes wait for the user's answer.
#pragma once

#include "src/DataStructures/Video.h"
#include "src/Devices/VgOrvandine.h"
#include "src/Projector/PatternRunResult.h"

namespace Kyr::Projector {

PatternRunResult calibratePattern(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                                  VgCaptureDevice::ConstAttrContainerPtr input,
                                  VgCaptureDevice::AttrContainerPtr output);
PatternRunResult recalibratePattern(VgOrvandine& device, const VgOrvandine::VideoPtr& video);

} // namespace Kyr::Projector
