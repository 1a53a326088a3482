// The scanner's set-up views and test loops, which the scanner's calibration
// dispatch runs: the focus adjustment view (calibration type 5), the hardware
// white balance (type 10) and the device test loop (type 999 and every type
// without a case of its own), with the laser power view, the dot-movement loop
// and the double-mode detection loop it hands over to. Results are the
// loops' own: 1 or 2 stopped or finished, 0 a grab of the live device failed,
// 7 a replayed recording ended; the white balance adds 8 (no plug-in) and 10
// (no options or board file), the laser power view 8 (potentiometer values
// differ) and 2 (warning declined).
//
// Log lines name the source "VgOrvandineSetupLoops" (the white balance
// "WhiteBalanceHardware") and the device operation they belong to.
// Threads: the calling (calibration) thread, blocked until the loop ends; the
// device's stop request and the options are read once per pass. Message boxes
// wait for the user's answer.
#pragma once

#include "src/DataStructures/Video.h"
#include "src/Devices/DeviceSetupHooks.h"
#include "src/Devices/VgOrvandine.h"

class Reconstructor_laserdots_3D;

namespace Kyr::Projector {

// String-table text of the loops' progress: "Test loop...".
inline constexpr unsigned kTestLoopText = 53028; // IDS_PROGRESS_CALIB_TEST_LOOP

// Projector off, both infrared images stretched, circular targets outlined
// and numbered; targets of the same number (> 1) in both images triangulated
// and logged (" out3d: %f %f %f "). 1 stopped, 0 / 7 a grab failed.
int focusAdjustmentView(VgOrvandine& device, const VgOrvandine::VideoPtr& video);

// The laser power of "CurrentLaserPower" applied to the laser power
// potentiometer while the live images are shown; every write is clamped to
// the limits potentiometer's range. 0 not live (or a live grab failed), 8 the
// stored values differ, 2 warning declined, 1 stopped, 7 a grab failed.
int laserPowerAdjustmentView(VgOrvandine& device, const VgOrvandine::VideoPtr& video);

// The colour camera's gains from the white area of the in-field board, 20
// gain steps, stored in the device memory at the end (restored on a cancel).
int whiteBalanceHardware(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                         VgCaptureDevice::ConstAttrContainerPtr options, VgCaptureDevice::AttrContainerPtr result,
                         const DeviceSetupHooks& hooks);

// Hands over to the views, the dot-movement loop ("DevTestLoop" "DotMovement")
// or the double-mode loop by option, else measures
// every frame (dots, points, reprojection errors, beam-window plane). 2
// stopped, 0 / 7 a grab failed.
int testLoop(VgOrvandine& device, const VgOrvandine::VideoPtr& video, const DeviceSetupHooks& hooks);

// The measurement of the test loop with the zero-order dot of the laser
// pattern followed in both infrared cameras: logged with the frame's time
// ("zero order pos time: ..."), from the dots of the beams near the pattern's
// centre that are point-symmetric about it. 2 stopped, 0 / 7 a grab failed.
int testLoopDotMovement(VgOrvandine& device, const VgOrvandine::VideoPtr& video, const DeviceSetupHooks& hooks);

// The measurement with the double-mode detector, the laser power sweep and
// the "log.csv" table; 2 stopped (or declined), 0 / 7 a grab failed.
int testLoopDoubleModeDetection(VgOrvandine& device, const VgOrvandine::VideoPtr& video, const DeviceSetupHooks& hooks);

// The device's reconstructor set up for a test loop on the calibration (bright
// beams only when asked); the reconstructor logs the pattern's size.
void prepareTestLoopReconstructor(Reconstructor_laserdots_3D& reconstructor, const VgCaptureCalibration& calibration,
                                  bool brightOnly);

} // namespace Kyr::Projector
