// The multi-board factory camera calibration as the scanner's calibration
// dispatch runs it, followed by its PDF report.
#include "src/FactoryCalibration/FactoryCalReportCreator.h"
#include "src/FactoryCalibration/MultiBoardCalibration.h"
#include "src/FactoryCalibration/MultiBoardRun.h"

namespace FactoryCalib {

int calibrateCamerasMultiBoard(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                               VgCaptureDevice::ConstAttrContainerPtr parameters,
                               VgCaptureDevice::AttrContainerPtr results, MarkerFinder finder)
{
    MultiBoardRun run(device, video, std::move(parameters), std::move(results), std::move(finder));
    return run.run();
}

int calibrateCameras2(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                      VgCaptureDevice::ConstAttrContainerPtr parameters, VgCaptureDevice::AttrContainerPtr results)
{
    if (!results) {
        results = VgCaptureDevice::AttrContainerPtr(new Tamv6m2p4i30t0::AttrContainer());
        results->init();
    }
    const int code = calibrateCamerasMultiBoard(device, video, std::move(parameters), results);
    FactoryCalReportCreator::createReport(results);
    return code;
}

} // namespace FactoryCalib
