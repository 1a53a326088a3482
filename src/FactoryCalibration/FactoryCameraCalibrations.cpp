// The factory camera calibrations behind the scanner's calibrate entry
// (FactoryCameraCalibration.h): the single-board run, and the multi-board
// run followed by its PDF report.
#include "src/FactoryCalibration/FactoryCalReportCreator.h"
#include "src/FactoryCalibration/MultiBoardCalibration.h"
#include "src/FactoryCalibration/MultiBoardRun.h"
#include "src/FactoryCalibration/SingleBoardCalibration.h"

namespace FactoryCalib {

namespace {

class FactoryRuns final : public FactoryCameraCalibration {
public:
    int calibrateCameras(VgOrvandine& device, const VgOrvandine::VideoPtr& video) const override
    {
        return FactoryCalib::calibrateCameras(device, video);
    }
    int calibrateCameras2(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                          VgCaptureDevice::ConstAttrContainerPtr parameters,
                          VgCaptureDevice::AttrContainerPtr results) const override
    {
        if (!results) {
            results = VgCaptureDevice::AttrContainerPtr(new Tamv6m2p4i30t0::AttrContainer());
            results->init();
        }
        const int code = calibrateCamerasMultiBoard(device, video, std::move(parameters), results);
        FactoryCalReportCreator::createReport(results);
        return code;
    }
};

} // namespace

int calibrateCamerasMultiBoard(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                               VgCaptureDevice::ConstAttrContainerPtr parameters,
                               VgCaptureDevice::AttrContainerPtr results, MarkerFinder finder)
{
    MultiBoardRun run(device, video, std::move(parameters), std::move(results), std::move(finder));
    return run.run();
}

const FactoryCameraCalibration& factoryCameraCalibration()
{
    static const FactoryRuns instance;
    return instance;
}

} // namespace FactoryCalib
