// The multi-board factory camera calibration as the scanner's calibration
// dispatch runs it, followed by its PDF report.
#include "src/Base/VgLogging.h"
#include "src/FactoryCalibration/FactoryCalReportCreator.h"
#include "src/FactoryCalibration/MultiBoardCalibration.h"
#include "src/FactoryCalibration/MultiBoardRun.h"

namespace FactoryCalib {

MultiBoardResult calibrateCamerasMultiBoard(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                                            VgCaptureDevice::ConstAttrContainerPtr parameters,
                                            VgCaptureDevice::AttrContainerPtr results, MarkerFinder finder)
{
    MultiBoardRun run(device, video, std::move(parameters), std::move(results), std::move(finder));
    return run.run();
}

MultiBoardResult calibrateCameras2(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                                   VgCaptureDevice::ConstAttrContainerPtr parameters,
                                   VgCaptureDevice::AttrContainerPtr results)
{
    if (!results) {
        results = VgCaptureDevice::AttrContainerPtr(new Tamv6m2p4i30t0::AttrContainer());
        results->init();
    }
    const MultiBoardResult result = calibrateCamerasMultiBoard(device, video, std::move(parameters), results);
    // The report whatever the run's outcome, when the run named one; its failure leaves the result as it is.
    if (const int failed = FactoryCalReportCreator::createReport(results); failed != 0)
        KYR_LOG(1, L"The factory calibration report could not be created (%d).", failed);
    return result;
}

} // namespace FactoryCalib
