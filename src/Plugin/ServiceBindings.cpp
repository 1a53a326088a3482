// Hands the lower layers the implementations they call in the layers above
// them, while the library loads (before the library entry and before any
// object of the plug-in runs). Each interface belongs to the layer that calls
// it; the layer named beside it implements it.
#include "src/Base/ServiceSlot.h"
#include "src/DataStructures/FrameImageFilters.h"
#include "src/DataStructures/PropertyDialogs.h"
#include "src/DataStructures/SequenceCapture.h"
#include "src/DataStructures/SequenceProcessing.h"
#include "src/Devices/VgVideoCapture.h"
#include "src/Edges/FrameFilters.h"
#include "src/Plugin/CalibrationDispatchBinding.h"
#include "src/Plugin/FrameProgramBinding.h"
#include "src/Plugin/RegistrationRefreshBinding.h"
#include "src/Plugin/SnapshotCreatorsBinding.h"
#include "src/Plugin/QualityCheckBinding.h"
#include "src/Plugin/VideoCalibrationBinding.h"
#include "src/LiveLoop/CalibrationPlateQuery.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Views/CalibrationDialogs.h"
#include "src/Views/PropertyContainer.h"

namespace {

namespace Tam = Tamv6m2p4i30t0;

[[maybe_unused]] const bool g_bound = [] {
    // Data model: the image-load capture of a sequence (devices), the frame
    // images' options and pre-filters (line features), a sequence scan's
    // process action (processing) and the property dialog (views).
    ServiceSlot<SequenceCapture::Factory>::install(&VgVideoCapture::sequenceCaptureFactory());
    ServiceSlot<Tam::FrameImageFilters>::install(&Kyr::Edges::FrameFilters::instance());
    ServiceSlot<Tam::SequenceProcessing>::install(&KyrCmdTools::pipeline());
    ServiceSlot<Tam::PropertyDialogs>::install(&PropertyContainer::dialogs());
    // Tracking: the snapshots of key frames (processing's scan creators).
    ServiceSlot<Kyr::Programs::SnapshotCreators>::install(&snapshotCreators());
    // Tracking: the marker refresh after a loop-closing pass (marker detection).
    ServiceSlot<Kyr::RegistrationRefresh>::install(&registrationRefresh());
    // Live loop: the per-frame program and the finder's matching (frame tracking).
    ServiceSlot<FrameProgram>::install(&trackingFrameProgram());
    // Live loop: the calibration plate of the board calibrations (views).
    ServiceSlot<CalibrationPlateQuery>::install(&CalibrationPlateDialog::instance());
    // Commands: the video calibration command's interactive calibration (camera calibration).
    ServiceSlot<VideoCalibration>::install(&interactiveVideoCalibration());
    // Commands: the quality check's queued tasks (production quality check).
    ServiceSlot<QualityCheckRuns>::install(&productionQualityCheck());
    // Devices: the scanner's calibration dispatch over the procedures of the
    // factory, in-field and projector calibrations.
    ServiceSlot<CalibrationDispatch>::install(&scannerCalibrationDispatch());
    return true;
}();

} // namespace
