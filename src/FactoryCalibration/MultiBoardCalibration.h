// The multi-board factory camera calibration of the scanner's three cameras
// (channels 10 colour, 20 right infrared, 21 left infrared) before the
// station's coded boards ("board_01.cpd" ... "board_98.cpd", at most one with
// the 4 x 5 circle grid).
//
// At each charted position the run takes two averaged picture sets
// ("calNumAvgImgs" grabs each; projector off in capture mode 3, on in mode 8)
// and records both, finds the circular markers in the three images (7 x 7
// Gaussian blur, the circle blob detector, the grid numbering 101 to 120),
// identifies the boards and keeps every identified marker as an observation;
// plain dark circles (code 1) are observations of no board. On a played-back
// recording no key is awaited: frames whose right infrared image shows more
// than 500 laser dots (showsLaserDots) are only shown, every other frame is a position (its
// colour image demosaicked as the live device does).
//
// After "FactoryCalNumPositions" (32) positions, a stop or a failed grab the
// multi-camera calculator solves the cameras from the nominal camera
// ("FactoryCalDist", "CameraSensorType"); the run writes
// "Statistics/detailedResults.txt" (with the station's factory report data
// copied beside it), "<channel>/fr_%02d_ch%02d.png" per position and camera,
// and judges each camera's RMS (pixels) against "FactoryCalMaxRMS" (0.1).
// Only a true verdict (every camera observed, every RMS a number below the
// limit, the solve done) saves "<ident>_CameraCalibration.xml" in the run
// folder and the device's calibration file (after the replace question);
// otherwise nothing is saved. Results: "PDFReportFileName",
// "InfieldReportLogoPath", "ColorCameraRMS", "LeftCameraRMS" (21),
// "RightCameraRMS" (20), "FactoryCalMaxRMS", "FactoryCalibrationSuccesful".
//
// Every file operation is a file-system call (no shell); the device ident
// names folders only when it is one plain path level (VgCalibrationFileBase).
//
// Codes: 1 done (positions reached or stopped), 0 a live grab failed, 7 the
// recording ended, -1 no board, 2 no usable configuration or device ident, 10
// the default calibration cannot be loaded; 0, 1 and 7 after the solve ran on
// the positions taken.
// Threads: runs on the calling (device calibration) thread and blocks it.
// The F11 handler ("Kyr:ToggleView") only sets the device's atomic use-frame
// flag, the stop command only its stop request; the run polls both.
#pragma once

#include "src/DataStructures/Video.h"
#include "src/Devices/VgOrvandine.h"
#include "src/FactoryCalibration/MultiBoardResult.h"

#include "VekCamCal/CircularMarker.h"

#include <array>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

namespace FactoryCalib {

// Finds the markers of one camera image (8-bit grey or BGR) at a position
// (0-based) and channel; the list is replaced.
using MarkerFinder = std::function<void(int position, int channel, const cv::Mat& image,
                                        std::vector<Tamv6m2p4i30t0::CircularMarker>& markers)>;

// The run's own finder: blur, blob detector with the factory settings
// (FactoryCalibrationBoards.h), grid numbering.
MarkerFinder blobMarkerFinder();

// The run on `device`, showing its images in `video` (may be null); an empty
// `finder` is the blob finder. No report is made here.
MultiBoardResult calibrateCamerasMultiBoard(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                                            VgCaptureDevice::ConstAttrContainerPtr parameters,
                                            VgCaptureDevice::AttrContainerPtr results, MarkerFinder finder = {});

// The verdict on the RMS values (pixels) of channels 10, 20 and 21: each a
// number below `limit` (a value that is not a number fails).
bool multiBoardVerdict(const std::array<double, 3>& rms, double limit);

// The right infrared image of a frame with the projector on: more than 500
// laser dots, each more than 10 grey levels above its ring background.
bool showsLaserDots(const cv::Mat& rightInfrared);

// The run as the scanner's calibration dispatch runs it for calibration type
// 0 with "FactoryCalType" "CalType_1": the multi-board run followed by its
// PDF report. `parameters` are the device's calibration parameters (only
// read), `results` receives the run's values (created when null).
MultiBoardResult calibrateCameras2(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                                   VgCaptureDevice::ConstAttrContainerPtr parameters,
                                   VgCaptureDevice::AttrContainerPtr results);

} // namespace FactoryCalib
